#include "library/common/LibraryKeys.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "images/ImageFile.h"

#include <QStringList>

#include <future>
#include <utility>

namespace LibraryKeys {
namespace {

// The folders of images at or below `root`, found under ContentMutex.
QList<QPointer<ContentFolder>> SourcesBelow(ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QList<QPointer<ContentFolder>> sources;
    QList<ContentFolder*> pending{root};
    while (!pending.isEmpty()) {
        ContentFolder* folder = pending.takeLast();
        if (dynamic_cast<Source*>(folder))
            sources.append(folder);
        for (int i = folder->ChildCount() - 1; i >= 0; --i) {
            if (auto* sub = qobject_cast<ContentFolder*>(folder->Child(i)))
                pending.append(sub);
        }
    }
    return sources;
}

struct Gathered
{
    QPointer<ContentFolder> folder;
    QList<Request> requests;
};

// Reads the keys of `batch`'s files; touches nothing but the batch (no lock).
void Read(QList<Gathered>& batch)
{
    QStringList paths;
    for (const Gathered& gathered : std::as_const(batch)) {
        for (const Request& request : gathered.requests)
            paths.append(request.Path());
    }
    const std::vector<ImageKeyRead> keys = ReadImageKeyFiles(paths);
    std::size_t next = 0;
    for (Gathered& gathered : batch) {
        for (Request& request : gathered.requests) {
            request.key = keys[next].key;
            request.unreadable = keys[next++].unreadable;
        }
    }
}

// Hands the keys read to their folders, each under ContentMutex on its own.
void Apply(const QList<Gathered>& batch)
{
    for (const Gathered& gathered : batch) {
        ContentLocker lock(&ContentMutex);
        if (auto* source = dynamic_cast<Source*>(gathered.folder.data()))
            source->TakeKeys(gathered.requests);
    }
}

} // namespace

void ReadBelow(ContentFolder* root, const std::atomic<bool>* stop)
{
    if (!root)
        return;
    // Enough files a batch to keep every reader busy, few enough that a stop is heard soon.
    // One batch is read while the calling thread gathers the next and hands back the one
    // read before it, so that the readers do not wait for the lock's work.
    constexpr qsizetype kBatchFiles = 2048;
    std::future<QList<Gathered>> reading;
    QList<Gathered> batch;
    qsizetype files = 0;
    const auto send = [&] {
        std::future<QList<Gathered>> read = std::move(reading);
        reading = std::async(std::launch::async, [sent = std::exchange(batch, {})]() mutable {
            Read(sent);
            return sent;
        });
        files = 0;
        if (read.valid())
            Apply(read.get());
    };
    for (const QPointer<ContentFolder>& folder : SourcesBelow(root)) {
        if (stop && stop->load())
            break;
        Gathered gathered{folder, {}};
        {
            ContentLocker lock(&ContentMutex);
            if (auto* source = dynamic_cast<Source*>(folder.data()))
                source->GatherUnreadKeys(gathered.requests);
        }
        if (gathered.requests.isEmpty())
            continue;
        files += gathered.requests.size();
        batch.append(std::move(gathered));
        if (files >= kBatchFiles)
            send();
    }
    if (!batch.isEmpty())
        send();
    if (reading.valid())
        Apply(reading.get());
}

} // namespace LibraryKeys
