#pragma once

#include <QString>

class ImageSink;

// Reads a still or animated picture (any format QImageReader knows, recognised by its
// content) into `sink`: at most `maxFrames` frames, each shown for the picture's own
// delay or, when it has none, `defaultDurationMs`. A frame counts only when the sink
// takes it; a sink's false ends the reading. A frame that fails to decode is skipped;
// reading stops after several failures in a row, so a reader that keeps promising
// frames it cannot deliver does not hold the caller for ever.
//
// The frames are decoded at the size the sink keeps them at (ImageSink::PreferredSize):
// a picture far larger than a decoded whole picture may be (QImageReader's allocation
// limit) is read scaled down on its way, where its format allows; one that can be read
// only whole is read so when it fits the limit.
//
// True when at least one frame was taken; false when the file is not a readable picture,
// and then, for a picture too large to be decoded, `problem` (when given) says so with
// its size. Any thread (QImageReader is reentrant).
bool ReadImageFrames(const QString& path, int maxFrames, int defaultDurationMs, ImageSink& sink,
                     QString* problem = nullptr);
