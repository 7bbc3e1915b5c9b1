/*
 * Keeps image frames in memory under a byte bound, with the oldest use let go first. A list
 * ordered by use and a hash from each entry to its list node let an entry be moved to the end or
 * removed without a search, and `bytes_` is the sum of the bytes of every record. Loaded records
 * an entry and then trims. Trimming calls DropData, which comes back through Forget and removes
 * the record.
 */
#include "library/common/LoadedFrames.h"

#include "content/ContentMutex.h"
#include "library/common/LibraryImageEntry.h"

LoadedFrames& LoadedFrames::Instance()
{
    // Never destroyed: entries released by exit-time destructors still sign off here.
    static LoadedFrames* const instance = new LoadedFrames;
    return *instance;
}

void LoadedFrames::Loaded(LibraryImageEntry* entry, qint64 bytes)
{
    ContentLocker lock(&ContentMutex);
    // A reload of an entry that is already held replaces its old record, so its bytes are not
    // counted twice.
    Forget(entry);
    where_.insert(entry, order_.insert(order_.end(), Held{entry, bytes}));
    bytes_ += bytes;
    KeepWithinBound(entry);
}

void LoadedFrames::Used(LibraryImageEntry* entry)
{
    ContentLocker lock(&ContentMutex);
    // An entry that holds no frames here is ignored.
    const auto found = where_.constFind(entry);
    if (found != where_.cend())
        order_.splice(order_.end(), order_, found.value());
}

void LoadedFrames::Forget(LibraryImageEntry* entry)
{
    ContentLocker lock(&ContentMutex);
    const auto found = where_.constFind(entry);
    if (found == where_.cend())
        return;
    // The byte count is taken from the record before erasing it, since the iterator is gone after
    // the erase.
    bytes_ -= found.value()->bytes;
    order_.erase(found.value());
    where_.erase(found);
}

qint64 LoadedFrames::Bytes() const
{
    ContentLocker lock(&ContentMutex);
    return bytes_;
}

int LoadedFrames::Count() const
{
    ContentLocker lock(&ContentMutex);
    return int(where_.size());
}

qint64 LoadedFrames::Bound() const
{
    ContentLocker lock(&ContentMutex);
    return bound_;
}

void LoadedFrames::SetBound(qint64 bytes)
{
    ContentLocker lock(&ContentMutex);
    bound_ = bytes;
    // A null entry spares no one, so a smaller bound drops frames at once.
    KeepWithinBound(nullptr);
}

void LoadedFrames::KeepWithinBound(const LibraryImageEntry* spared)
{
    auto it = order_.begin();
    // When the spared entry alone is over the bound, the loop reaches the end with `bytes_` still
    // above it.
    while (bytes_ > bound_ && it != order_.end()) {
        LibraryImageEntry* oldest = it->entry;
        // The iterator moves on before DropData, because Forget erases the list node of `oldest`,
        // and erasing a list node leaves other iterators valid.
        ++it;
        // The frames just read are what their reader is about to copy.
        if (oldest == spared)
            continue;
        // Drops the entry's frames, which signs it off here (Forget).
        oldest->DropData();
    }
}
