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
QList<LiveNode<ContentFolder>> SourcesBelow(ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QList<LiveNode<ContentFolder>> sources;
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
    LiveNode<ContentFolder> folder;
    QList<Request> requests;
};

// The files of the folder's unread keys, when the folder is still there.
void Gather(Gathered& gathered)
{
    ContentLocker lock(&ContentMutex);
    if (auto* source = dynamic_cast<Source*>(gathered.folder.Get(lock)))
        source->GatherUnreadKeys(gathered.requests);
}

// Reads the keys of `batch`'s files; touches nothing but the batch (no lock).
void Read(QList<Gathered>& batch, KeyReading reading)
{
    QStringList paths;
    for (const Gathered& gathered : std::as_const(batch)) {
        for (const Request& request : gathered.requests)
            paths.append(request.Path());
    }
    const std::vector<ImageKeyRead> keys = ReadImageKeyFiles(paths, reading);
    std::size_t next = 0;
    for (Gathered& gathered : batch) {
        for (Request& request : gathered.requests) {
            request.key = keys[next].key;
            request.unreadable = keys[next++].unreadable;
        }
    }
}

// Hands the keys read to their folders still there, each under ContentMutex on its own.
void Apply(const QList<Gathered>& batch)
{
    for (const Gathered& gathered : batch) {
        ContentLocker lock(&ContentMutex);
        if (auto* source = dynamic_cast<Source*>(gathered.folder.Get(lock)))
            source->TakeKeys(gathered.requests);
    }
}

bool Stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// ReadBelow for a holder of ContentMutex: every file read on the calling thread.
void ReadHere(ContentFolder* root, const std::atomic<bool>* stop)
{
    for (const LiveNode<ContentFolder>& folder : SourcesBelow(root)) {
        if (Stopped(stop))
            return;
        QList<Gathered> batch{{folder, {}}};
        Gather(batch.first());
        Read(batch, KeyReading::OnThisThread);
        Apply(batch);
    }
}

} // namespace

void ReadBelow(ContentFolder* root, const std::atomic<bool>* stop)
{
    if (!root)
        return;
    if (ContentLocker::HeldByThisThread()) {
        ReadHere(root, stop);
        return;
    }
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
            Read(sent, KeyReading::SideBySide);
            return sent;
        });
        files = 0;
        if (read.valid())
            Apply(read.get());
    };
    for (const LiveNode<ContentFolder>& folder : SourcesBelow(root)) {
        if (Stopped(stop))
            break;
        Gathered gathered{folder, {}};
        Gather(gathered);
        if (gathered.requests.isEmpty())
            continue;
        files += gathered.requests.size();
        batch.append(std::move(gathered));
        if (files >= kBatchFiles)
            send();
    }
    // What a stop finds gathered is left unread: only the batch already being read is
    // waited for.
    if (!batch.isEmpty() && !Stopped(stop))
        send();
    if (reading.valid())
        Apply(reading.get());
}

} // namespace LibraryKeys
