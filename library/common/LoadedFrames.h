#pragma once

#include <QHash>
#include <QtGlobal>

#include <list>

class LibraryImageEntry;

// The bound on the frames the libraries keep in memory. A library reads an image's frames
// when something first needs them and keeps them for the next use; without a bound a
// session that exports or previews its whole library would end up holding every image of
// it (17 MiB for every thousand). Beyond the bound the frames used longest ago are let go
// (LibraryImageEntry::DropData) and read again from their file when next asked for.
//
// What is in use is never let go by this: whoever uses frames holds a copy of the image
// (DataCopyOf, a preview's tile, an export's archive being written), which shares them,
// and keeps them for as long as it lives.
//
// Threads: under ContentMutex (every caller holds it; it is taken again here).
class LoadedFrames
{
public:
    // 64 MiB: about 3,800 images, fifteen folders of 255, far more than a preview shows.
    static constexpr qint64 kDefaultBound = qint64(64) << 20;

    static LoadedFrames& Instance();

    // `entry` holds `bytes` of frames now, its use the newest; the oldest others go beyond
    // the bound.
    void Loaded(LibraryImageEntry* entry, qint64 bytes);
    // `entry`'s frames were just used: they go last.
    void Used(LibraryImageEntry* entry);
    // `entry` holds no frames any more (or is going).
    void Forget(LibraryImageEntry* entry);

    qint64 Bytes() const;
    int Count() const;
    qint64 Bound() const;
    // For tests and benchmarks: another bound, applied at once.
    void SetBound(qint64 bytes);

private:
    struct Held
    {
        LibraryImageEntry* entry;
        qint64 bytes;
    };
    void KeepWithinBound(const LibraryImageEntry* spared);

    std::list<Held> order_; // oldest use first
    QHash<const LibraryImageEntry*, std::list<Held>::iterator> where_;
    qint64 bytes_ = 0;
    qint64 bound_ = kDefaultBound;
};
