#pragma once

#include <QString>

class ContentFolder;
class ContentLibraryRoot;
class IFeedback;

// The package the package benchmarks move in and out and compare with bsdtar: one
// second-family package of kFolders folders sharing `images` full images (kFrames frames,
// the most an image holds, of random palette indices over a random palette, so that gzip
// has work); kImages unless asked otherwise. The same seed makes the same package every time.
namespace SamplePackage {

constexpr int kFolders = 20;
constexpr int kImages = 1000;
constexpr int kMaxImages = 5000;
constexpr int kFrames = 255;
inline const QString kName = QStringLiteral("Show");

// Makes the package kName in `root`, which must not have one of that name yet, with
// `images` images (1 to kMaxImages) spread evenly over its folders, and answers it; null
// when the library refused a step (the reason went to `feedback`).
ContentFolder* Make(ContentLibraryRoot* root, IFeedback* feedback, int images = kImages);

} // namespace SamplePackage
