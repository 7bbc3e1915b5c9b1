#pragma once

#include <QString>

class ContentFolder;
class ContentLibraryRoot;
class IFeedback;

// The package the package benchmarks move in and out and compare with bsdtar: one
// second-family package of kFolders folders (more when its images need them: a folder
// holds at most kImagesPerFolder) sharing `images` full images (kFrames frames, the most an
// image holds, of random palette indices over a random palette, so that gzip has work);
// kImages unless asked otherwise. The same seed makes the same package every time.
namespace SamplePackage {

constexpr int kFolders = 20;
// A folder's images have addresses of their own, 1 to 255; a round number of them.
constexpr int kImagesPerFolder = 250;
constexpr int kImages = 1000;
// As many folders as a package's addresses (41 to 250) give.
constexpr int kMaxImages = 210 * kImagesPerFolder;
constexpr int kFrames = 255;
inline const QString kName = QStringLiteral("Show");

// Makes the package kName in `root`, which must not have one of that name yet, with
// `images` images (1 to kMaxImages) spread evenly over its folders, and answers it; null
// when the library refused a step (the reason went to `feedback`).
ContentFolder* Make(ContentLibraryRoot* root, IFeedback* feedback, int images = kImages);

} // namespace SamplePackage
