// The library read on one thread while the window's thread changes it, as the program runs
// them: a clone's, a synchronisation's or an export's worker, or the image cache's key
// reader, reads the library, while the window deletes images and folders and then runs
// their deferred deletes. No node may be read after it was freed, nor while it is being
// freed (make check-threads and make check-sanitizers run these too), and what the reader
// answers must say what it met. Then the disk, read afresh, holds what the window left.
#include "content/ContentMutex.h"
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentSyncOperation.h"
#include "library/PackageTransfer.h"
#include "library/common/LibraryKeys.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>

using namespace library_test;

namespace {

// The thread an operation runs on, as OperationDialog's (a QThread of its own: the work of
// QThread::create runs inside std::call_once, where ThreadSanitizer follows too little).
class WorkerThread : public QThread
{
public:
    WorkerThread(const std::function<void()>& work, std::atomic<bool>& done) : work_(work), done_(done) {}

protected:
    void run() override
    {
        work_();
        done_ = true;
    }

private:
    const std::function<void()>& work_;
    std::atomic<bool>& done_;
};

// Runs `work` on a thread of its own, as OperationDialog runs an operation, while this
// thread — the window's — calls `step` over and over (and handles its queued calls), until
// the work is done. The deferred deletes run where `step` runs them.
void WhileOnWorker(const std::function<void()>& work, const std::function<void()>& step)
{
    std::atomic<bool> done{false};
    WorkerThread worker(work, done);
    worker.start();
    while (!done.load()) {
        step();
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    worker.wait();
    DeleteLaterNodes();
}

// A feedback that a worker reports to: its texts, and how far it has come. That is told
// without a hand-over between the threads (a relaxed atomic), so that the window's thread
// can watch it and act when it passes a point without ordering anything for
// ThreadSanitizer: what the two threads do to the library must be ordered by the library.
class WorkerFeedback : public FeedbackRecorder
{
public:
    void SetCurrent(int current) override
    {
        current_.store(current, std::memory_order_relaxed);
        FeedbackRecorder::SetCurrent(current);
        if (current == holdAt_)
            hold_.wait();
    }
    int Current() const { return current_.load(std::memory_order_relaxed); }
    // The worker waits once it has come to `current`, until `until` is ready.
    void HoldAt(int current, std::shared_future<void> until)
    {
        holdAt_ = current;
        hold_ = std::move(until);
    }

private:
    std::atomic<int> current_{0};
    int holdAt_ = -1;
    std::shared_future<void> hold_;
};

// The window deleting images while a worker copies them: `order` says which, in turn. The
// worker's first copy waits until the first of them is deleted and its deferred delete run,
// so that the copies meet a deleted image whatever the two threads' pace; the others go one
// at each Step as the copies go on.
class DeletesAsTheCopiesGo
{
public:
    DeletesAsTheCopiesGo(WorkerFeedback& feedback, const QList<Content*>& order) : order_(order)
    {
        feedback.OnText(QStringLiteral("Copying"), [this] {
            copying_ = true;
            firstGone_.wait();
        });
    }

    // Deletes the next image once the copies have begun (this thread is the window's).
    void Step()
    {
        if (!copying_.load() || deleted_.size() == order_.size())
            return;
        Content* image = order_.at(deleted_.size());
        deleted_.append(image->GetParent()->GetName() + u'/' + image->GetName());
        FeedbackRecorder feedback;
        ASSERT_TRUE(image->GetParent()->RemoveChild(image, &feedback)) << feedback.Texts().join(u'\n').toStdString();
        DeleteLaterNodes();
        if (deleted_.size() == 1)
            firstDeleted_.set_value();
    }
    // "folder/name" of the images deleted.
    const QStringList& Deleted() const { return deleted_; }

private:
    const QList<Content*> order_;
    QStringList deleted_;
    std::atomic<bool> copying_{false};
    std::promise<void> firstDeleted_;
    std::shared_future<void> firstGone_ = firstDeleted_.get_future().share();
};

// "lib": the first-family package "Show" with `folders` folders "F00", "F01", … at 41,
// 42, …, each holding `images` images "i000", "i001", … at 1, 2, ….
class LibraryThreads : public LibraryFolder
{
protected:
    void MakeLibrary(int folders, int images)
    {
        QStringList packageLines{R"(<objects policy="BREVANTContentPackagePolicy">)"};
        for (int f = 0; f < folders; ++f) {
            const QString folder = QStringLiteral("F%1").arg(f, 2, 10, QLatin1Char('0'));
            packageLines.append(QStringLiteral(R"(<folder name="%1" address="%2"/>)").arg(folder).arg(41 + f));
            Folder(QStringLiteral("lib/Show/") + folder);
            QStringList lines{R"(<objects policy="BREVANTContentFolderPolicy">)"};
            for (int i = 0; i < images; ++i) {
                const QString name = QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0'));
                lines.append(QStringLiteral(R"(<content name="%1" address="%2"/>)").arg(name).arg(i + 1));
                keys_.insert(folder + u'/' + name,
                             WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/%1/%2.bvi").arg(folder, name)), name));
            }
            lines.append(QStringLiteral("</objects>"));
            WriteBytes(Path(QStringLiteral("lib/Show/%1/config.xml").arg(folder)), Config(lines));
        }
        packageLines.append(QStringLiteral("</objects>"));
        WriteBytes(Path(QStringLiteral("lib/Show/config.xml")), Config(packageLines));
    }

    // The library as a start reads it: nothing cached.
    void Open()
    {
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
    }
    ContentFolder* Show() { return static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show"))); }
    // "folder/name" of every image of the package, in child order.
    QStringList ImagesOnDisk()
    {
        Open();
        QStringList images;
        for (const QString& line : DescribeTree(Show())) {
            if (line.count(u'/') == 1)
                images.append(line.section(u'@', 0, 0) + u'/' + line.section(u'/', 1).section(u'@', 0, 0));
        }
        return images;
    }
    // "folder/name" of every image written but `deleted`, in order.
    QStringList AllBut(const QStringList& deleted) const
    {
        QStringList left = keys_.keys();
        for (const QString& gone : deleted)
            left.removeOne(gone);
        return left;
    }
    // Deletes `item` as the window does: through its folder, file and all.
    static void Delete(ContentBase* item)
    {
        auto* folder = item->GetParent();
        FeedbackRecorder feedback;
        ASSERT_TRUE(folder->RemoveChild(item, &feedback)) << feedback.Texts().join(u'\n').toStdString();
    }
    static QString PathOf(Content* image)
    {
        return image->GetParent()->GetName() + u'/' + image->GetName();
    }

    QMap<QString, quint32> keys_; // "folder/name" -> key, as written
    std::unique_ptr<ContentLibraryRoot> root_;
};

// A clone first reads every image of its source, one file at a time without the lock,
// while the window takes images out that it has listed and frees them once the reading has
// passed them. The images taken out are no longer the source's, and no failure; every
// other one is read. The reading meets them taken out but not yet freed, and the frees come
// after, unordered with it but by the library's lock.
TEST_F(LibraryThreads, AClonesFirstReadMeetsImagesTheWindowTakesOutAndFrees)
{
    MakeLibrary(4, 50);
    Open();
    ContentFolder* show = Show();
    const QList<Content*> images = CollectContents(show);
    ASSERT_EQ(images.size(), 200);
    const QList<Content*> doomed = images.mid(100, 50); // the images of F02
    QStringList deleted;
    for (Content* image : doomed)
        deleted.append(PathOf(image));

    WorkerFeedback feedback;
    // The reading has listed the images: it waits there until the window took them out.
    std::atomic<bool> listed{false};
    std::promise<void> takenOut;
    std::shared_future<void> out = takenOut.get_future().share();
    feedback.OnText(QStringLiteral("Reading the images of"), [&] {
        listed = true;
        out.wait();
    });
    // It ends only once the window has freed them.
    std::promise<void> freedThem;
    feedback.HoldAt(int(images.size()), freedThem.get_future().share());
    QString problem;
    int result = -1;
    enum class Window { Waits, TookThemOut, FreedThem } window = Window::Waits;
    WhileOnWorker([&] { result = ReadLibraryContentsBelow(show, &feedback, &problem); },
                  [&] {
                      if (window == Window::Waits && listed.load()) {
                          for (Content* image : doomed)
                              Delete(image);
                          takenOut.set_value();
                          window = Window::TookThemOut;
                      } else if (window == Window::TookThemOut && feedback.Current() > 150) {
                          DeleteLaterNodes();
                          window = Window::FreedThem;
                          freedThem.set_value();
                      }
                  });
    EXPECT_EQ(window, Window::FreedThem);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(problem, QString());
    for (Content* image : images.mid(0, 100) + images.mid(150))
        EXPECT_FALSE(image->IsNotLoaded()) << PathOf(image).toStdString();
    EXPECT_EQ(ImagesOnDisk(), AllBut(deleted));
}

// A synchronisation copies what its targets lack while the window deletes images of its
// source that it has not copied yet: those fail to be copied, saying why, and everything
// else arrives, each copy with its image's key.
TEST_F(LibraryThreads, ASynchronisationCopiesWhatIsLeftOfASourceTheWindowDeletesFrom)
{
    MakeLibrary(4, 25);
    Open();
    ContentFolder* show = Show();
    const QList<Content*> images = CollectContents(show);
    MemoryFolder target(nullptr, QStringLiteral("Fixture"));
    target.SetAnswer(MemoryFolder::Answer::Later);

    ContentSyncOperation clone;
    clone.SetSource(show);
    clone.SetTargets({&target});
    WorkerFeedback feedback;
    // Every other image from the last, which is copied last.
    QList<Content*> order;
    for (qsizetype i = images.size() - 1; i >= 0; i -= 2)
        order.append(images.at(i));
    DeletesAsTheCopiesGo window(feedback, order);
    int result = -1;
    WhileOnWorker([&] { result = clone.Run(&feedback); }, [&] { window.Step(); });
    MemoryLink::Instance().Drain();
    EXPECT_EQ(result, 1) << "some images went before they were copied";
    EXPECT_TRUE(feedback.Texts(FeedbackError).contains(QStringLiteral("Can't copy i024: it was removed before it was copied")))
        << feedback.Texts(FeedbackError).join(u'\n').toStdString();

    const QStringList left = AllBut(window.Deleted());
    EXPECT_EQ(ImagesOnDisk(), left);
    // Every image left arrived, and nothing arrived that is not an image of the source.
    QSet<quint32> arrived;
    for (Content* copy : CollectContents(&target)) {
        const QString path = copy->GetParent()->GetName() + u'/' + copy->GetName();
        EXPECT_EQ(copy->Key(), keys_.value(path)) << path.toStdString();
        arrived.insert(copy->Key());
    }
    for (const QString& image : std::as_const(left))
        EXPECT_TRUE(arrived.contains(keys_.value(image))) << image.toStdString();
}

// An export copies its package into the archive while the window deletes images it has not
// copied yet: the export fails, saying why, and the archive of before stays as it was.
TEST_F(LibraryThreads, AnExportOfAPackageTheWindowDeletesFromFailsAndKeepsTheArchiveOfBefore)
{
    MakeLibrary(4, 50);
    Open();
    ContentFolder* show = Show();
    const QList<Content*> images = CollectContents(show);
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    WriteBytes(archive, "the export of yesterday");

    // First the last image of the first folder, which the export has listed by the time it
    // copies its first image; then every other image from the last, as the export goes on.
    QList<Content*> order{images.at(49)};
    for (qsizetype i = images.size() - 1; i > 49; i -= 2)
        order.append(images.at(i));
    QStringList texts;
    QStringList deleted;
    const ArchiveResult outcome = PackageTransfer::ExportPackage(show, archive, [&](ContentOperation& operation) {
        WorkerFeedback feedback;
        DeletesAsTheCopiesGo window(feedback, order);
        int result = -1;
        WhileOnWorker([&] { result = operation.Run(&feedback); }, [&] { window.Step(); });
        texts = feedback.Texts();
        deleted = window.Deleted();
        return result == 0;
    });
    EXPECT_FALSE(outcome) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("An item was removed before it was copied to F00")))
        << texts.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(archive), QByteArray("the export of yesterday"));
    EXPECT_EQ(ImagesOnDisk(), AllBut(deleted));
}

// The image cache reads the keys of the whole library on a thread of its own, gathering
// the files to read folder by folder and handing the keys back to each, while the window
// deletes folders, each with its images, and frees them. Here the reading goes on over and
// over until the window is done, so that it meets folders at every step of their going.
// Then the cache, built afresh, answers the images left and none of the deleted ones, and
// the disk holds what the window left.
TEST_F(LibraryThreads, TheImageCachesKeyReaderMeetsFoldersTheWindowDeletes)
{
    MakeLibrary(120, 2);
    Open();
    ContentFolder* show = Show();
    const QList<ContentBase*> folders = ChildrenOf(show);
    QStringList deleted;
    std::atomic<bool> windowDone{false};
    std::atomic<int> reads{0};
    qsizetype next = 0;
    WhileOnWorker(
        [&] {
            while (!windowDone.load()) {
                root_->ReadChildKeys();
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        },
        [&] {
            if (windowDone.load() || reads.load(std::memory_order_relaxed) == 0)
                return;
            // Every other folder goes, ten at a time, and then their deferred deletes run.
            for (int n = 0; n < 10 && next < folders.size(); ++n, next += 2) {
                FeedbackRecorder feedback;
                deleted.append(folders.at(next)->GetName());
                ASSERT_TRUE(show->RemoveChildTree(static_cast<ContentFolder*>(folders.at(next)), &feedback))
                    << feedback.Texts().join(u'\n').toStdString();
            }
            DeleteLaterNodes();
            windowDone = next >= folders.size();
        });
    ASSERT_EQ(deleted.size(), 60);

    {
        ContentImageCache cache(Folder(QStringLiteral("cache")),
                                [this] { return ImageCacheRoots{root_.get(), nullptr, nullptr}; });
        QObject context;
        bool ready = false;
        cache.WhenReady(&context, [&] { ready = true; });
        // Only a guard against a hang: the reader ends by itself.
        const QDeadlineTimer guard(std::chrono::minutes(5));
        while (!ready && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        ASSERT_TRUE(ready);
        EXPECT_TRUE(cache.IsIndexed());
        for (auto it = keys_.cbegin(); it != keys_.cend(); ++it) {
            const std::unique_ptr<Content> found = cache.Find(it.value());
            const bool gone = deleted.contains(it.key().section(u'/', 0, 0));
            EXPECT_EQ(found == nullptr, gone) << it.key().toStdString();
            if (found) {
                EXPECT_EQ(found->Key(), it.value());
            }
        }
    }
    QStringList gone;
    for (const QString& image : keys_.keys()) {
        if (deleted.contains(image.section(u'/', 0, 0)))
            gone.append(image);
    }
    EXPECT_EQ(ImagesOnDisk(), AllBut(gone));
}

// An image's key asked for by itself is read from its file alone: the lock is held while
// the file is read, and its siblings' files are no business of that. Whoever wants many
// keys has them read together, without the lock.
TEST_F(LibraryThreads, AnImagesKeyAskedForAloneIsReadFromItsOwnFileAlone)
{
    MakeLibrary(1, 30);
    Open();
    const QList<Content*> images = CollectContents(Show());
    for (Content* image : images)
        ASSERT_TRUE(image->IsKeyUnread());
    EXPECT_EQ(images.at(7)->Key(), keys_.value(QStringLiteral("F00/i007")));
    for (Content* image : images) {
        if (image != images.at(7)) {
            EXPECT_TRUE(image->IsKeyUnread()) << PathOf(image).toStdString();
        }
    }

    Show()->ReadChildKeys();
    for (Content* image : images) {
        EXPECT_FALSE(image->IsKeyUnread());
        EXPECT_EQ(image->Key(), keys_.value(PathOf(image)));
    }
}

// A folder of images that counts what a key read gathers from it and hands back to it, and
// may ask the read to stop as it is gathered.
class CountingSource : public MemoryFolder, public LibraryKeys::Source
{
public:
    CountingSource(const QString& name, MemoryFolder* parent, const QString& file, std::atomic<bool>* stopWhenGathered)
        : MemoryFolder(nullptr, name, 0, parent), file_(file), stop_(stopWhenGathered)
    {
    }

    void GatherUnreadKeys(QList<LibraryKeys::Request>& requests) override
    {
        ++gathered;
        requests.append({nullptr, QFileInfo(file_).path(), QFileInfo(file_).fileName(), std::nullopt});
        if (stop_)
            *stop_ = true;
    }
    void TakeKeys(const QList<LibraryKeys::Request>&) override { ++taken; }

    int gathered = 0;
    int taken = 0;

private:
    QString file_;
    std::atomic<bool>* stop_;
};

// A key read that is told to stop reads nothing more: what it has gathered but not begun to
// read is left, so that whoever stops it (the image cache as it goes) waits for no more
// than the files being read.
TEST_F(LibraryThreads, AKeyReadToldToStopReadsNothingMore)
{
    const QString file = Path(QStringLiteral("a.bvi"));
    WriteImage<BrevantImage>(file);
    std::atomic<bool> stop{false};
    MemoryFolder root(nullptr, QStringLiteral("Library"));
    auto* first = new CountingSource(QStringLiteral("A"), &root, file, &stop);
    root.Adopt(first);
    auto* second = new CountingSource(QStringLiteral("B"), &root, file, nullptr);
    root.Adopt(second);

    LibraryKeys::ReadBelow(&root, &stop);
    EXPECT_EQ(first->gathered, 1);
    EXPECT_EQ(first->taken, 0) << "gathered before the stop, and not read";
    EXPECT_EQ(second->gathered, 0);
    EXPECT_EQ(second->taken, 0);
}

// A folder that shows `folders` as its children, whatever folder they are in now: a key
// read below it meets them as a read meets the folders it listed before the window took
// them out.
class FoldersListedBefore : public MemoryFolder
{
public:
    explicit FoldersListedBefore(const QList<ContentBase*>& folders)
        : MemoryFolder(nullptr, QStringLiteral("Listed")), folders_(folders)
    {
    }
    int ChildCount() const override { return int(folders_.size()); }
    ContentBase* Child(int index) override { return folders_.at(index); }
    const ContentBase* Child(int index) const override { return folders_.at(index); }

private:
    QList<ContentBase*> folders_;
};

// The key reader listed the folders before the window took some of them out: it gathers
// from them, reads their files without the lock and hands the keys back, and the window
// frees them once it has, unordered with the reader but by the library's lock. Every image
// left has its key, and the disk holds what the window left.
TEST_F(LibraryThreads, TheKeyReaderMeetsFoldersItListedThatTheWindowTookOutAndFrees)
{
    MakeLibrary(40, 5);
    Open();
    ContentFolder* show = Show();
    const QList<ContentBase*> folders = ChildrenOf(show);
    QList<Content*> kept;
    QStringList gone;
    FoldersListedBefore listed(folders);
    // Every fourth folder goes, its images and files with it.
    for (qsizetype f = 0; f < folders.size(); ++f) {
        auto* folder = static_cast<ContentFolder*>(folders.at(f));
        const bool goes = f % 4 == 3;
        for (Content* image : CollectContents(folder)) {
            if (goes)
                gone.append(PathOf(image));
            else
                kept.append(image);
        }
        if (goes) {
            FeedbackRecorder feedback;
            ASSERT_TRUE(show->RemoveChildTree(folder, &feedback)) << feedback.Texts().join(u'\n').toStdString();
        }
    }

    std::atomic<bool> handedBack{false};
    std::promise<void> freedThem;
    std::shared_future<void> freed = freedThem.get_future().share();
    bool windowFreed = false;
    WhileOnWorker(
        [&] {
            LibraryKeys::ReadBelow(&listed);
            handedBack.store(true, std::memory_order_relaxed);
            // It ends only once the window has freed them, so that its end orders nothing.
            freed.wait();
        },
        [&] {
            if (!windowFreed && handedBack.load(std::memory_order_relaxed)) {
                DeleteLaterNodes();
                windowFreed = true;
                freedThem.set_value();
            }
        });
    for (Content* image : std::as_const(kept)) {
        EXPECT_FALSE(image->IsKeyUnread()) << PathOf(image).toStdString();
        EXPECT_EQ(image->Key(), keys_.value(PathOf(image))) << PathOf(image).toStdString();
    }
    EXPECT_EQ(ImagesOnDisk(), AllBut(gone));
}

} // namespace
