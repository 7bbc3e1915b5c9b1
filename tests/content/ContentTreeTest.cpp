/*
 * Tests the content tree's base types against two kinds of test folder. PlainFolder owns its
 * children, refuses every change and records its import calls, so ContentFolder's own answers and
 * defaults show through. MemoryFolder and MemoryContent come from the shared test folders. Further
 * tests check the threading: tree signals are emitted while ContentMutex is held and reach
 * receivers on other threads queued, and a node is freed under ContentMutex whichever way it is
 * let go of.
 */
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/LiveNode.h"
#include "content/policies/ContentPolicy.h"
#include "tests/content/MemoryFolders.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

// Whether another thread finds ContentMutex taken right now.
bool MutexHeldElsewhere()
{
    // Probed from a new thread, so a lock held by the calling thread counts as held. If the probe
    // gets the lock it releases it at once, so the caller sees no change.
    bool held = false;
    std::thread probe([&] {
        held = !ContentMutex.tryLock();
        if (!held)
            ContentMutex.unlock();
    });
    // Joined before `held` is read, so the answer is current and the read does not race the probe.
    probe.join();
    return held;
}

// A folder that is no policy folder, so that ContentFolder's own answers show: it owns its
// children, refuses every change and records what its import hooks are asked. The
// change contract itself is MemoryFolder's to show.
class PlainFolder : public ContentFolder
{
public:
    // The range given here is what MinAddress and MaxAddress answer, and so the range
    // NextFreeAddress searches in the table test.
    explicit PlainFolder(const QString& name = {}, int minAddress = 0, int maxAddress = 255,
                         ContentFolder* parent = nullptr)
        : ContentFolder(parent), min_(minAddress), max_(maxAddress)
    {
        SetName(name);
    }

    // Every read of children_ takes ContentMutex. The direct slot in the signal test calls this
    // while its own thread already holds that mutex, so that test passes only if the same thread
    // may lock it again.
    int ChildCount() const override
    {
        ContentLocker lock(&ContentMutex);
        return int(children_.size());
    }
    ContentBase* Child(int index) override
    {
        ContentLocker lock(&ContentMutex);
        // at() throws on an index outside the list instead of reading past it.
        return children_.at(std::size_t(index)).get();
    }
    const ContentBase* Child(int index) const override
    {
        ContentLocker lock(&ContentMutex);
        return children_.at(std::size_t(index)).get();
    }
    int MinAddress() override { return min_; }
    int MaxAddress() override { return max_; }

    // Builds the tree directly through Adopt, bypassing AddChild, which this folder refuses. The
    // node is owned by children_ from here on.
    MemoryContent* AddContent(const QString& name, int address)
    {
        auto* content = new MemoryContent(name, address, this);
        Adopt(content);
        return content;
    }
    // Each subfolder gets the 0 to 255 range, whatever this folder's range is.
    PlainFolder* AddFolder(const QString& name)
    {
        auto* folder = new PlainFolder(name, 0, 255, this);
        Adopt(folder);
        return folder;
    }

    // Each change hook answers through Refuse with the same text. AcceptsContent still says yes,
    // so only the change itself fails.
    bool CreateFolder(const QString&, int, int, IFeedback* feedback) override { return Refuse(feedback, "no"); }
    bool AcceptsContent(const Content*) override { return true; }
    bool AddChild(QList<ContentBase*>, IFeedback* feedback) override { return Refuse(feedback, "no"); }
    bool ModifyChild(ContentBase*, const QString&, int, IFeedback* feedback) override { return Refuse(feedback, "no"); }
    bool MoveHere(ContentBase*, IFeedback* feedback) override { return Refuse(feedback, "no"); }
    bool RemoveChild(ContentBase*, IFeedback* feedback) override { return Refuse(feedback, "no"); }

    // One probe node per path, while ImportFileFor answers two. The results' sizes therefore tell
    // which hook each import path used.
    QList<Content*> ImportFile(const QString& path) override
    {
        imported << path;
        return {new MemoryContent(QStringLiteral("probe"))};
    }
    QList<Content*> ImportFileFor(QWidget* parent, const QString& path) override
    {
        imported << path;
        importParent = parent;
        return {new MemoryContent(QStringLiteral("real")), new MemoryContent(QStringLiteral("real2"))};
    }
    // Paths in call order, shared by both hooks; the import test clears it between its two runs.
    QStringList imported;
    QWidget* importParent = nullptr;

private:
    // Emits the matching signal under ContentMutex, as the real folders do.
    void Adopt(ContentBase* child)
    {
        // The child is in children_ before the signal goes out, so a slot reading the folder
        // already counts it.
        ContentLocker lock(&ContentMutex);
        children_.emplace_back(child);
        // Anything that is not a folder is taken to be a Content.
        if (auto* folder = qobject_cast<ContentFolder*>(child))
            emit FolderAdded(this, folder);
        else
            emit ContentAdded(this, static_cast<Content*>(child));
    }

    // Owns the children, so they are freed when the folder is.
    std::vector<std::unique_ptr<ContentBase>> children_;
    int min_;
    int max_;
};

} // namespace

TEST(ContentBase, StartsEmptyAndStoresItsFields)
{
    PlainFolder folder;
    MemoryContent content({}, 0, &folder);
    EXPECT_EQ(content.GetName(), QString());
    EXPECT_EQ(content.GetAddress(), 0);
    EXPECT_EQ(content.GetMosavraID(), 0);
    EXPECT_EQ(content.GetParent(), &folder);
    EXPECT_EQ(content.GetParentFolder(), &folder);
    // A node made with a folder gets it both as tree parent and as parent folder.
    EXPECT_EQ(content.parent(), nullptr) << "trees are not held together by QObject parents";
    EXPECT_FALSE(content.IsReadOnly());
    EXPECT_FALSE(content.IsNotLoaded());

    QSignalSpy names(&content, &ContentBase::NameChanged);
    QSignalSpy addresses(&content, &ContentBase::AddressChanged);
    // Neither a new ID nor a new parent emits NameChanged or AddressChanged; the spies check this
    // at the end.
    EXPECT_TRUE(content.SetMosavraID(0xBEEF));
    EXPECT_EQ(content.GetMosavraID(), 0xBEEF);
    EXPECT_TRUE(content.SetParent(nullptr));
    EXPECT_EQ(content.GetParent(), nullptr);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(addresses.isEmpty());
}

TEST(ContentBase, SetNameKeepsSixteenCharactersAndReportsTheOldName)
{
    MemoryContent content(QStringLiteral("Sunrise"));
    QSignalSpy spy(&content, &ContentBase::NameChanged);
    // Twenty characters in; only the first sixteen, ABCDEFGHIJKLMNOP, are kept. The signal carries
    // the node and the name it had before.
    EXPECT_TRUE(content.SetName(QStringLiteral("ABCDEFGHIJKLMNOPQRST")));
    EXPECT_EQ(content.GetName(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<const ContentBase*>(), &content);
    EXPECT_EQ(spy[0][1].toString(), QStringLiteral("Sunrise"));
}

TEST(ContentBase, SetAddressStoresAnyValueAndReportsTheOldOne)
{
    MemoryContent content({}, 7);
    QSignalSpy spy(&content, &ContentBase::AddressChanged);
    EXPECT_TRUE(content.SetAddress(999)); // no range check: ranges are the folder's business
    EXPECT_EQ(content.GetAddress(), 999);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 7);
}

TEST(Content, KeyIsDrawnAtRandomAndCarriedByClones)
{
    MemoryContent a, b;
    // Two nodes made one after the other get different keys. A clone keeps its source's key but
    // starts with no parent.
    EXPECT_NE(a.Key(), b.Key());
    std::unique_ptr<Content> copy(a.Clone());
    EXPECT_EQ(copy->Key(), a.Key());
    EXPECT_EQ(copy->GetParent(), nullptr);
}

// Expected answers, traced. A start of 0 means the minimum: with min 41 the answer is 41, and with
// min 0 and child 0 it is 1. For {2, 1, 3} from 1, each used address moves the answer up until 4
// is free. In a range of 1 to 3, the same children leave nothing, giving -1. A start of 256 is
// above a max of 255, also -1.
TEST(ContentFolder, NextFreeAddressFindsTheLowestUnusedAddressInRange)
{
    struct Case {
        const char* what;
        int min, max;
        std::vector<int> children;
        int start, expected;
    } cases[] = {
        {"walk restarts after each match", 1, 255, {2, 1, 3}, 0, 4},
        {"range used up", 1, 3, {2, 1, 3}, 0, -1},
        {"gap below the highest child", 1, 255, {1, 3}, 0, 2},
        {"start above the minimum", 1, 255, {1, 5}, 5, 6},
        {"empty folder answers the minimum", 41, 250, {}, 0, 41},
        {"empty folder answers the start", 1, 255, {}, 9, 9},
        {"start beyond the range", 1, 255, {}, 256, -1},
        {"address 0 counts as used when in range", 0, 255, {0}, 0, 1},
    };
    for (const Case& c : cases) {
        PlainFolder folder({}, c.min, c.max);
        for (int address : c.children)
            folder.AddContent(QStringLiteral("c%1").arg(address), address);
        EXPECT_EQ(folder.NextFreeAddress(c.start), c.expected) << c.what;
        // Only where the start is 0 is DefaultAddress expected to give the same answer.
        if (c.start == 0) {
            EXPECT_EQ(folder.DefaultAddress(), c.expected) << c.what;
        }
    }
}

TEST(ContentFolder, ConflictsComparesNamesExactlyAndIgnoresAddresses)
{
    PlainFolder folder;
    folder.AddContent(QStringLiteral("Sky"), 1);
    folder.AddContent(QStringLiteral("Sea"), 1); // two children may share an address
    // Sky is found at address 99 even though it sits at 1: only names count. The lowercase sky is
    // no clash.
    EXPECT_TRUE(folder.Conflicts(QStringLiteral("Sky"), 99));
    EXPECT_FALSE(folder.Conflicts(QStringLiteral("sky"), 1));
    EXPECT_FALSE(folder.Conflicts(QStringLiteral("Rain"), 1));
}

TEST(ContentFolder, MakeUniqueNumbersTheNameAndLeavesTheAddress)
{
    PlainFolder folder;
    folder.AddContent(QStringLiteral("Sky"), 1);
    folder.AddContent(QStringLiteral("Sky (2)"), 2);

    QString name = QStringLiteral("Sky");
    int address = 1;
    // Sky and Sky (2) are both taken, so the first free number is 3.
    folder.MakeUnique(name, address);
    EXPECT_EQ(name, QStringLiteral("Sky (3)"));
    EXPECT_EQ(address, 1);

    QString fresh = QStringLiteral("Rain");
    folder.MakeUnique(fresh, address);
    EXPECT_EQ(fresh, QStringLiteral("Rain"));

    // The candidate is not cut here: a later SetName does that.
    folder.AddContent(QStringLiteral("SixteenCharsLong"), 3);
    QString longName = QStringLiteral("SixteenCharsLong");
    folder.MakeUnique(longName, address);
    // The name goes from 16 to 20 characters.
    EXPECT_EQ(longName, QStringLiteral("SixteenCharsLong (2)"));
}

TEST(ContentFolder, RootTopFolderAndInsideFollowTheParents)
{
    PlainFolder root(QStringLiteral("root"));
    PlainFolder* a = root.AddFolder(QStringLiteral("a"));
    PlainFolder* b = a->AddFolder(QStringLiteral("b"));
    MemoryContent* item = b->AddContent(QStringLiteral("item"), 1);
    MemoryContent orphan;

    // A root is its own root. The top folder of b is the root itself, not a. A node with no parent
    // has neither.
    EXPECT_EQ(root.GetRoot(), &root);
    EXPECT_EQ(b->GetRoot(), &root);
    EXPECT_EQ(b->GetTopFolder(), &root);
    EXPECT_EQ(item->GetRoot(), &root);
    EXPECT_EQ(item->GetTopFolder(), &root);
    EXPECT_EQ(orphan.GetRoot(), nullptr);
    EXPECT_EQ(orphan.GetTopFolder(), nullptr);

    EXPECT_TRUE(b->IsInside(b)) << "a folder is inside itself";
    EXPECT_TRUE(b->IsInside(&root));
    EXPECT_FALSE(a->IsInside(b));
    EXPECT_FALSE(a->IsInside(nullptr));
}

// a holds b and item, and c is a's sibling under root. otherRoot is a separate tree, to test moves
// across trees.
TEST(ContentFolder, MovesStayInOneTreeAndNeverIntoTheMovedFolder)
{
    PlainFolder root(QStringLiteral("root"));
    PlainFolder* a = root.AddFolder(QStringLiteral("a"));
    PlainFolder* b = a->AddFolder(QStringLiteral("b"));
    PlainFolder* c = root.AddFolder(QStringLiteral("c"));
    MemoryContent* item = a->AddContent(QStringLiteral("item"), 1);
    PlainFolder otherRoot(QStringLiteral("other"));
    PlainFolder* elsewhere = otherRoot.AddFolder(QStringLiteral("x"));

    EXPECT_FALSE(a->CanMoveFolderHere(a)) << "into itself";
    // b lies inside a, so taking a would make a its own ancestor.
    EXPECT_FALSE(b->CanMoveFolderHere(a)) << "below itself";
    EXPECT_TRUE(c->CanMoveFolderHere(a));
    EXPECT_TRUE(root.CanMoveFolderHere(b));
    // root is already a's parent, so the move would change nothing.
    EXPECT_FALSE(root.CanMoveFolderHere(a)) << "already here";
    EXPECT_FALSE(elsewhere->CanMoveFolderHere(a)) << "another tree";
    EXPECT_FALSE(c->CanMoveFolderHere(nullptr));

    EXPECT_FALSE(a->CanMoveContentHere(item)) << "already here";
    EXPECT_TRUE(b->CanMoveContentHere(item));
    EXPECT_TRUE(c->CanMoveContentHere(item));
    EXPECT_FALSE(elsewhere->CanMoveContentHere(item)) << "another tree";
    MemoryContent orphan;
    // A node with no parent belongs to no tree, so no folder may take it.
    EXPECT_FALSE(c->CanMoveContentHere(&orphan));
    EXPECT_FALSE(c->CanMoveContentHere(nullptr));
}

TEST(ContentFolder, DefaultsOfTheQuestionsAndHooks)
{
    PlainFolder folder;
    EXPECT_FALSE(folder.IsReadOnly());
    EXPECT_FALSE(folder.IsChildrenReadOnly());
    EXPECT_FALSE(folder.IsViewOnly());
    EXPECT_FALSE(folder.HasNotLoadedContent());
    EXPECT_TRUE(folder.AcceptsFolder(nullptr));
    EXPECT_EQ(folder.NewChildTypeName(0), QString());
    EXPECT_EQ(folder.Aggregator(), nullptr);
    FeedbackRecorder feedback;
    // PlainFolder answers "not modifiable" yet sends no feedback text at all.
    EXPECT_FALSE(folder.CheckModifiable(&feedback));
    EXPECT_TRUE(feedback.Texts().isEmpty());
}

// Uses a MemoryFolder with the unique-filename policy. A clash yields exactly one error text and
// no result, and leaves the child count at 1.
TEST(ContentFolder, ARefusedChangeSendsOneErrorAndNeverFinishes)
{
    // The test folders of every operation test keep the contract the operations rely on.
    MemoryFolder folder(UniqueFilenamePolicy::Instance(), QStringLiteral("F"));
    folder.AddFolder(QStringLiteral("Taken"));
    FeedbackRecorder feedback;
    EXPECT_FALSE(folder.CreateFolder(QStringLiteral("Taken"), 0, 0, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QStringLiteral("Taken@0 clashes in F")});
    EXPECT_EQ(feedback.Texts().size(), 1);
    EXPECT_TRUE(feedback.Results().isEmpty());
    EXPECT_EQ(folder.ChildCount(), 1);

    folder.SetRefused(MemoryFolder::Modify);
    EXPECT_FALSE(folder.ModifyChild(folder.Child(0), QStringLiteral("x"), 1, nullptr))
        << "without a feedback only the answer tells";
    EXPECT_TRUE(folder.CreateFolder(QStringLiteral("New"), 0, 0, &feedback));
    // Results holds only the success from this call, which shows the earlier refusal added no
    // result.
    EXPECT_EQ(feedback.Results(), QList<FeedbackResult>{FeedbackSuccess});
}

TEST(ContentFolder, ImportFilesProbesOnlyFilesAndImportFilesForTakesEveryPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("b.png"));
    const QString second = dir.filePath(QStringLiteral("a.png"));
    // Empty files are enough, since only their existence is tested. They are listed with b before
    // a to show that the order is kept, not sorted.
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.filePath(QStringLiteral("missing.png"));

    PlainFolder folder;
    // Two files, the folder itself and a missing path. Only the two files count as files.
    const QStringList paths{first, dir.path(), missing, second};
    QList<Content*> probes = folder.ImportFiles(paths);
    EXPECT_EQ(folder.imported, (QStringList{first, second})) << "in the given order, files only";
    EXPECT_EQ(probes.size(), 2);
    // The returned nodes belong to the caller.
    qDeleteAll(probes);

    folder.imported.clear();
    QWidget window;
    QList<Content*> contents = folder.ImportFilesFor(&window, paths);
    EXPECT_EQ(folder.imported, paths);
    EXPECT_EQ(folder.importParent, &window);
    // All four paths were handed on, at two nodes each.
    EXPECT_EQ(contents.size(), 8);
    qDeleteAll(contents);
}

TEST(ContentTreeSignals, AreEmittedUnderTheMutexAndADirectSlotMayReadTheTree)
{
    PlainFolder folder(QStringLiteral("folder"));
    MemoryContent* item = folder.AddContent(QStringLiteral("old"), 3);
    bool heldDuringSignal = false;
    QString seenName;
    int seenCount = -1;
    QObject::connect(item, &ContentBase::NameChanged, item, [&](const ContentBase* node, const QString&) {
        // Called inside the slot, so it reports the mutex as SetName's emit leaves it.
        heldDuringSignal = MutexHeldElsewhere();
        seenName = node->GetName();
        seenCount = node->GetParent()->ChildCount();
    });
    // The slot is direct, so it runs before SetName returns. It sees the new name and can still
    // read the folder.
    item->SetName(QStringLiteral("new"));
    EXPECT_TRUE(heldDuringSignal);
    EXPECT_EQ(seenName, QStringLiteral("new"));
    EXPECT_EQ(seenCount, 1);
    // After SetName returns, the mutex is free again.
    EXPECT_FALSE(MutexHeldElsewhere());
}

TEST(ContentTreeSignals, ReachReceiversOnOtherThreadsQueuedWithoutDeadlock)
{
    PlainFolder folder(QStringLiteral("folder"));
    QThread receiverThread;
    QObject receiver;
    // The receiver lives on another thread, so every connection to it is queued. Emitting under
    // ContentMutex then never waits on the lambdas, which read names on that thread.
    receiver.moveToThread(&receiverThread);
    receiverThread.start();

    std::atomic<int> names{0};
    std::atomic<int> added{0};
    QString addedName;
    QObject::connect(&folder, &ContentFolder::ContentAdded, &receiver,
                     [&](const ContentFolder* parent, Content* content) {
                         // Reads the tree from the receiving thread while the GUI thread
                         // may be changing it.
                         addedName = content->GetName() + "@" + parent->GetName();
                         ++added;
                     });
    QObject::connect(&folder, &ContentBase::NameChanged, &receiver, [&] { ++names; });

    // Each pass holds the lock across one SetName. The same name is set every time, yet 50 signals
    // are expected, so SetName emits even when the name does not change.
    for (int i = 0; i < 50; ++i) {
        ContentLocker lock(&ContentMutex); // hold it across a burst of changes
        folder.SetName(QStringLiteral("folder"));
    }
    folder.AddContent(QStringLiteral("item"), 1);

    // Posted events reach one receiver in order: this one ends the thread after the rest.
    QMetaObject::invokeMethod(&receiver, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    // Returns only after the quit call ran, and so after every signal posted before it.
    receiverThread.wait();
    EXPECT_EQ(names, 50);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(addedName, QStringLiteral("item@folder"));
}

TEST(ContentTreeSignals, ChangesOnAWorkerThreadReachTheGuiThreadQueued)
{
    PlainFolder folder(QStringLiteral("folder"));
    QObject guiReceiver;
    QList<Qt::HANDLE> threads;
    // guiReceiver lives on this thread, so a signal emitted on the worker is posted here as an
    // event.
    QObject::connect(&folder, &ContentFolder::FolderAdded, &guiReceiver,
                     [&](const ContentFolder*, ContentFolder* added) {
                         threads << QThread::currentThreadId();
                         EXPECT_EQ(added->GetName(), QStringLiteral("sub"));
                     });
    // AddFolder runs on the worker and emits FolderAdded there.
    std::unique_ptr<QThread> worker(QThread::create([&] { folder.AddFolder(QStringLiteral("sub")); }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(threads.isEmpty()) << "queued, not run on the worker";
    // Delivers the posted call here. A single entry with this thread's id proves it ran once, on
    // this thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(threads, QList<Qt::HANDLE>{QThread::currentThreadId()});
}

namespace {

// A node that notes, as it is freed, whether the thread freeing it holds ContentMutex.
class NotedContent : public MemoryContent
{
public:
    // Holds a reference to the caller's optional, which must outlive the node; each case's `held`
    // stays in scope until the deleted node has run its destructor.
    explicit NotedContent(std::optional<bool>& heldWhenFreed) : heldWhenFreed_(heldWhenFreed) {}
    // Filled only here, so an empty optional means the node still exists.
    ~NotedContent() override { heldWhenFreed_ = ContentLocker::HeldByThisThread(); }

private:
    std::optional<bool>& heldWhenFreed_;
};

} // namespace

// A reader on another thread finds a node whole or gone, never half destroyed, only when
// every free of a node holds the lock the reader holds: a node let go of in any of the ways
// the trees let go of nodes is freed under ContentMutex, its whole destruction one step.
TEST(ContentNodeLifetime, ANodeIsFreedUnderContentMutexHoweverItIsLetGoOf)
{
    // Each case lets go of a new node in one way: its own deleteLater, ReleaseNode on it, or
    // ReleaseNode on a MemoryFolder that adopted it.
    const struct {
        const char* how;
        std::function<void(std::optional<bool>&)> letGo;
    } cases[] = {
        {"its deferred delete",
         [](std::optional<bool>& held) { (new NotedContent(held))->deleteLater(); }},
        {"ReleaseNode", [](std::optional<bool>& held) { ReleaseNode(new NotedContent(held)); }},
        {"its folder's deferred delete",
         [](std::optional<bool>& held) {
             // Only the folder is released; the node is expected to be freed along with it.
             auto* folder = new MemoryFolder(nullptr, QStringLiteral("F"));
             folder->Adopt(new NotedContent(held));
             ReleaseNode(folder);
         }},
    };
    for (const auto& c : cases) {
        std::optional<bool> held;
        c.letGo(held);
        // None of the three ways frees the node at once; ReleaseNode is expected to defer as well.
        EXPECT_FALSE(held.has_value()) << c.how << ": freed at once";
        // Runs the pending deferred deletes now on this thread, where the node is expected to be
        // freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(held.has_value()) << c.how;
        // Whatever freed the node held ContentMutex on this thread while the destructor ran.
        EXPECT_TRUE(*held) << c.how;
        EXPECT_FALSE(ContentLocker::HeldByThisThread()) << c.how << ": the lock is let go of after";
    }
}
