#include "images/ImageFrames.h"

#include "images/ImageSink.h"

#include <QImage>
#include <QImageReader>

namespace {

// A damaged frame of an animation is skipped; this many in a row mean the rest of the
// file is damaged too (or the reader does not advance past the damage).
constexpr int kMaxFailedReadsInARow = 3;

// Whether a whole picture of `size`, decoded at 32 bits a pixel, stays within what
// QImageReader allows one picture (a limit of 0 allows any).
bool FitsAllocationLimit(QSize size)
{
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    return limit <= 0 || qint64(size.width()) * size.height() * 4 <= limit;
}

struct Pass {
    bool decoded = false; // a frame was decoded and handed to the sink
    int taken = 0;        // frames the sink took
};

// One pass over the file; `scaled`: the frames decoded at the sink's size.
Pass ReadFrames(const QString& path, int maxFrames, int defaultDurationMs, ImageSink& sink, bool scaled)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    Pass pass;
    if (!reader.canRead())
        return pass;
    if (scaled)
        reader.setScaledSize(sink.PreferredSize(reader.size()));

    int failedInARow = 0;
    while (pass.taken < maxFrames && reader.canRead()) {
        QImage image;
        if (!reader.read(&image)) {
            if (++failedInARow >= kMaxFailedReadsInARow)
                break;
            continue;
        }
        failedInARow = 0;
        pass.decoded = true;
        const int delay = reader.nextImageDelay();
        if (!sink.PutFrame(image, delay > 0 ? delay : defaultDurationMs))
            break;
        ++pass.taken;
    }
    return pass;
}

} // namespace

bool ReadImageFrames(const QString& path, int maxFrames, int defaultDurationMs, ImageSink& sink, QString* problem)
{
    QSize size;
    {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            return false;
        size = reader.size();
    }
    // A picture larger than the sink keeps is decoded at the sink's size where the format
    // can do that on its way (so that it is never held whole); a format that cannot is read
    // whole, when a whole picture may be held.
    const bool smaller = size.isValid() && sink.PreferredSize(size) != size;
    if (smaller) {
        const Pass pass = ReadFrames(path, maxFrames, defaultDurationMs, sink, true);
        if (pass.decoded)
            return pass.taken > 0;
    }
    if ((!smaller || FitsAllocationLimit(size)) && ReadFrames(path, maxFrames, defaultDurationMs, sink, false).taken > 0)
        return true;
    if (problem && size.isValid() && !FitsAllocationLimit(size)) {
        *problem = QStringLiteral("the picture is %1 × %2 pixels, more than can be decoded")
                       .arg(size.width())
                       .arg(size.height());
    }
    return false;
}
