// What a fixture holds is never written over unseen, and a cancel stops what it cancels, on
// the real path and from where a person starts: a Brevant fixture that a discovery finds on
// the simulated line, its content opened as the navigation tree opens it, nothing cached,
// and a user library read from disk. Faults go into the simulated fixture first; then the
// person's copies, pastes, new folders and cancels run as the windows run them, and the
// fixture's store is compared with what the tree shows.
#include "tests/common/WindowToAnswer.h"
#include "content/ContentImageStore.h"
#include "content/ContentMutex.h"
#include "content/ContentSource.h"
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentSyncOperation.h"
#include "content/ui/ContentActions.h"
#include "content/ui/ContentDrop.h"
#include "fixtures/QelFamilies.h"
#include "fixtures/QelRDM.h"
#include "fixtures/tree/QelRDMContentFolder.h"
#include "fixtures/tree/QelRDMContentGroup.h"
#include "fixtures/tree/QelRDMContentRoot.h"
#include "images/BrevantImage.h"
#include "library/user/ContentLibraryFolder.h"
#include "library/user/ContentLibraryPackage.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/commands/CommManager.h"
#include "link/commands/Command.h"
#include "link/devices/DeviceManager.h"
#include "link/ui/NameDialog.h"
#include "link/ui/NumberDialog.h"
#include "link/operation/Operation.h"
#include "link/ui/OperationDialog.h"
#include "link/ui/Preferences.h"
#include "platform/system/Clock.h"
#include "sim/fixtures/QelFixture.h"
#include "sim/fixtures/RdmWire.h"
#include "sim/line/LineFixture.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/content/MemoryFolders.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/link/PollUntil.h"
#include "tests/link/RecordingFeedback.h"
#include "tests/link/TestCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

using library_test::ChildNamed;
using sim::ResponderFault;
using testing_env::ModalDialogDriver;

namespace {

namespace qelpid = sim::qelpid;

constexpr quint64 kUid = 0x7FF0'0000'0101ull;

// Every folder's name and every file's name, key and record hash, by "folder" and
// "folder/file": the store byte for byte, in a form a failed comparison can show.
using StoreDump = std::map<std::string, std::string>;
StoreDump StoreText(const sim::QelContent& content)
{
    StoreDump text;
    for (const auto& [number, folder] : content.folders) {
        text[std::to_string(number)] = folder.name.toStdString();
        for (const auto& [file, stored] : folder.files) {
            text[std::to_string(number) + "/" + std::to_string(file)] =
                QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(stored.name), QString::fromLatin1(stored.key.toHex()),
                         QString::fromLatin1(QCryptographicHash::hash(stored.record, QCryptographicHash::Sha1).toHex()))
                    .toStdString();
        }
    }
    return text;
}

// `after` restricted to the folders and files `before` has: what became of the fixture's
// own content.
StoreDump Own(const StoreDump& before, const StoreDump& after)
{
    StoreDump own;
    for (const auto& [key, text] : before)
        own[key] = after.count(key) ? after.at(key) : std::string("(gone)");
    return own;
}

// Runs `inner`, whose feedback also reports a cancel once `cancel` is set: the person's
// Cancel at the very moment a test chooses, from any thread.
class CancellableRun : public Operation
{
public:
    explicit CancellableRun(Operation& inner) : inner_(inner) {}
    QString Title() override { return inner_.Title(); }
    int Run(IFeedback* feedback) override
    {
        Relay relay(feedback, cancel);
        return inner_.Run(&relay);
    }
    std::atomic<bool> cancel{false};

private:
    class Relay : public IFeedback
    {
    public:
        Relay(IFeedback* parent, const std::atomic<bool>& cancel) : parent_(parent), cancel_(cancel) {}
        void AddString(QString text, FeedbackStatus status) override { parent_->AddString(text, status); }
        void SetTotal(int total) override { parent_->SetTotal(total); }
        void SetCurrent(int current) override { parent_->SetCurrent(current); }
        void Finished(FeedbackResult result) override { parent_->Finished(result); }
        bool IsCancelled() override { return cancel_.load() || parent_->IsCancelled(); }

    private:
        IFeedback* parent_;
        const std::atomic<bool>& cancel_;
    };
    Operation& inner_;
};

QList<int> Numbers(const ContentFolder* folder)
{
    ContentLocker lock(&ContentMutex);
    QList<int> numbers;
    for (int i = 0; i < folder->ChildCount(); ++i)
        numbers.append(folder->Child(i)->GetAddress());
    return numbers;
}

QList<int> Sorted(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QByteArray RecordOf(const Content* item)
{
    BrevantRDMImage record;
    const auto* image = qobject_cast<const BrevantImage*>(item);
    return image && image->ToRDMImage(record) ? record.Flatten() : QByteArray();
}

// Stands on the line beside the fixture, answers nothing and shows every RDM request it
// hears to `heard`, on the line's thread, before the fixture answers it.
class LineWatch : public sim::LineFixture
{
public:
    explicit LineWatch(std::function<void(const sim::rdmwire::Message&)> heard) : heard_(std::move(heard)) {}
    QByteArray OnRequest(const QByteArray& packet) override
    {
        sim::rdmwire::Message message;
        if (sim::rdmwire::Parse(packet, &message) == sim::rdmwire::ParseResult::Ok)
            heard_(message);
        return {};
    }

private:
    std::function<void(const sim::rdmwire::Message&)> heard_;
};

// A feedback whose cancel another thread may set.
class CancellableFeedback : public IFeedback
{
public:
    void AddString(QString text, FeedbackStatus status) override
    {
        std::lock_guard lock(mutex_);
        lines.append({text, status});
    }
    void SetTotal(int) override {}
    void SetCurrent(int) override {}
    void Finished(FeedbackResult result) override
    {
        std::lock_guard lock(mutex_);
        results.append(result);
    }
    bool IsCancelled() override { return cancelled.load(); }

    QList<FeedbackResult> Results()
    {
        std::lock_guard lock(mutex_);
        return results;
    }

    std::atomic<bool> cancelled{false};

private:
    std::mutex mutex_;
    QList<RecordingFeedback::Line> lines;
    QList<FeedbackResult> results;
};

// Answers what the windows ask while it lives, as a person does: every failed operation's
// dialog is confirmed with OK after its log was kept, every message box with OK after its
// title and text, and the reasons below them, were kept.
class Answerer
{
public:
    Answerer()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = testing_env::WindowToAnswer();
            if (auto* dialog = qobject_cast<OperationDialog*>(modal)) {
                auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
                if (ok && ok->isVisible()) {
                    logs.append(dialog->findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText());
                    ok->click();
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->windowTitle() << box->text();
                reasons << box->informativeText();
                box->accept();
            }
        });
        timer_.start();
    }
    QStringList logs;
    QStringList boxes;
    QStringList reasons;  // each box's

private:
    QTimer timer_;
};

// Holds the command thread, as a long command (a lamp upgrade) does, until released.
class QueueHolder
{
public:
    explicit QueueHolder(CommManager& manager)
        : manager_(manager), command_([this](TestCommand&) { release_.acquire(); })
    {
        QObject::connect(&manager_, &CommManager::CommandCompleted, &command_,
                         [this](QUuid id) { done_ = done_ || id == command_.GetId(); });
        manager_.QueueCommand(&command_);
    }
    ~QueueHolder() { Release(); }
    void Release()
    {
        if (released_)
            return;
        released_ = true;
        release_.release();
        EXPECT_TRUE(PollUntil([&] { return done_; }, 60000));
    }

private:
    CommManager& manager_;
    QSemaphore release_;
    TestCommand command_;
    bool done_ = false;
    bool released_ = false;
};

class FixtureContentGuard : public WidgetRigTest
{
protected:
    void SetUp() override
    {
        WidgetRigTest::SetUp();
        Preferences::SetFolder(dir_.path());
        RegisterQelFamilies();
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        ContentImageStore::SetInstance(nullptr);
        cache_.reset();
        library_.reset();
        library_test::DeleteLaterNodes();
        WidgetRigTest::TearDown();
        Preferences::SetFolder(QString());
    }

    // The fixture on the line with `folders` (the rig file's "folders" of its content),
    // faults given to it before anything asks it, found by a discovery.
    void Start(const QString& folders, const std::function<void(sim::QelFixture&)>& faults = {})
    {
        BootFixtures(QStringLiteral(R"({ "kind": "brevant", "uid": "7ff0:00000101", "content": { "folders": %1 } })")
                         .arg(folders));
        Line().Attach(std::make_shared<LineWatch>([this](const sim::rdmwire::Message& message) {
            if (onRequest)
                onRequest(message);
        }));
        QObject::connect(&Manager(), &CommManager::CommandQueued, &watch_, [this](QUuid id) {
            queued_.insert(id);
            if (Command* command = Manager().FindCommand(id)) {
                names_.insert(id, command->GetName());
                QObject::connect(command, &Command::IFeedback_Finished, &watch_,
                                 [this, id](FeedbackResult result) { finished_.insert(id, result); });
            }
        });
        QObject::connect(&Manager(), &CommManager::CommandCompleted, &watch_, [this](QUuid id) { completed_.insert(id); });
        if (faults)
            faults(Sim());
        ASSERT_TRUE(Discover());
    }
    bool Discover()
    {
        QSignalSpy completed(DeviceManager::Instance(), &DeviceManager::DiscoveryCompleted);
        DeviceManager::Instance()->Discover();
        return PollUntil([&] { return !completed.isEmpty(); }, 60000) && completed[0][0].toBool();
    }
    sim::QelFixture& Sim() { return *std::dynamic_pointer_cast<sim::QelFixture>(RigResponder(0)); }
    QelRDM* Fixture() { return qobject_cast<QelRDM*>(DeviceManager::Instance()->FindDevice(kUid)); }
    // The fixture's content opened as the navigation tree opens it, once every listing it
    // started has come back, whole or not.
    QelRDMContentRoot* Open()
    {
        QelRDMContentRoot* root = Fixture()->ContentRoot();
        Drain();
        return root;
    }
    // The fixture's content opened as the navigation tree opens it, with the listing of its
    // user folder `number` held behind a long command that starts right after the
    // fixture's folders were listed; the listing goes on once the holder is released.
    std::unique_ptr<QueueHolder> OpenWithListingHeld(int number)
    {
        auto upgrade = std::make_unique<QueueHolder>(Manager());
        QelRDMContentRoot* root = Fixture()->ContentRoot();
        auto listing = std::make_unique<QueueHolder>(Manager());
        upgrade->Release();
        EXPECT_TRUE(PollUntil([&] { return root->ChildrenRead() && UserFolder(number); }, 60000));
        return listing;
    }
    QelRDMContentGroup* User() { return Fixture()->UserGroup(); }
    QelRDMContentFolder* UserFolder(int number) { return User()->FolderNumbered(number); }
    // Waits until every command queued so far has completed.
    void Drain() { EXPECT_TRUE(PollUntil([&] { return completed_.contains(queued_); }, 60000)); }
    // The commands queued so far with that name.
    QList<QUuid> Queued(const QString& name) const { return names_.keys(name); }
    int RequestsTo(quint16 pid)
    {
        int count = 0;
        for (const sim::RdmResponder::LoggedRequest& request : Sim().Requests())
            count += request.pid == pid;
        return count;
    }

    // A user library in the test's folder, made through the library, then read again from
    // disk as the program reads it at start.
    ContentLibraryRoot* Library(const std::function<void(ContentLibraryRoot&)>& fill)
    {
        const QString path = dir_.filePath(QStringLiteral("library"));
        QDir().mkpath(path);
        {
            ContentLibraryRoot making(path);
            fill(making);
        }
        library_test::DeleteLaterNodes();
        library_ = std::make_unique<ContentLibraryRoot>(path);
        return library_.get();
    }
    static ContentFolder* Folder(ContentFolder* parent, const QString& name)
    {
        return qobject_cast<ContentFolder*>(ChildNamed(parent, name));
    }
    // Makes package `package` with folder `folder` at `number` holding `images` (name,
    // address, frames).
    struct LibraryImage
    {
        QString name;
        int address;
        int frames = 2;
        quint32 key = 0;
    };
    static ContentFolder* MakeFolder(ContentFolder& root, const QString& package, const QString& folder, int number,
                                     const QList<LibraryImage>& images)
    {
        if (!Folder(&root, package)) {
            EXPECT_TRUE(root.CreateFolder(package, 0, 0, nullptr));
        }
        ContentFolder* made = Folder(&root, package);
        EXPECT_TRUE(made->CreateFolder(folder, number, 0, nullptr));
        ContentFolder* shows = Folder(made, folder);
        for (const LibraryImage& wanted : images) {
            auto image = library_test::MakeImage<BrevantImage>(wanted.name, 0, wanted.frames);
            image->SetAddress(wanted.address);
            if (wanted.key)
                image->SetKey(wanted.key);
            EXPECT_TRUE(shows->AddChild({image.get()}, nullptr));
            image.release();
        }
        return shows;
    }

    // `count` library images "I01", "I02", ... at addresses 1, 2, ..., of three frames.
    static QList<LibraryImage> Images(int count)
    {
        QList<LibraryImage> images;
        for (int i = 1; i <= count; ++i)
            images.append({QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0')), i, 3});
        return images;
    }

    // Drops `items` on `target` as a copy, as a drag from the library does.
    static bool DropCopy(const QList<ContentBase*>& items, ContentFolder* target)
    {
        const std::unique_ptr<QMimeData> data(ContentMimeSource(ContentSource::DraggedFromTree, items).MimeData());
        return ContentDrop::Drop(nullptr, target, data.get(), Qt::CopyAction);
    }
    // Copies `items` with the Copy action and pastes them into `target` with Paste.
    void CopyAndPaste(const QList<ContentBase*>& items, ContentFolder* target)
    {
        ContentBaseCopyAction copy(&window_, items);
        copy.trigger();
        ContentFolderPasteAction paste(&window_, target);
        paste.trigger();
    }
    // "New BREVANT Folder" in `group`, named `name`.
    void NewFolder(ContentFolder* group, const QString& name)
    {
        ContentFolderNewAction create(&window_, group, 0);
        ModalDialogDriver dialogs;
        dialogs.Then<NameDialog>([name](NameDialog* dialog) {
            dialog->findChild<QLineEdit*>()->setText(name);
            dialog->accept();
        });
        create.trigger();
    }

    std::function<void(const sim::rdmwire::Message&)> onRequest;
    QWidget window_;
    QTemporaryDir dir_;
    std::unique_ptr<ContentLibraryRoot> library_;
    std::unique_ptr<ContentImageCache> cache_;
    QObject watch_;
    QSet<QUuid> queued_;
    QSet<QUuid> completed_;
    QMap<QUuid, QString> names_;
    QMap<QUuid, FeedbackResult> finished_;
};

// Folders 41-60 ("Folder n": "One n" at 1, "Eleven n" at 11), but 45, "Mine": "Precious"
// at 1 and eleven more files, more than one page of a listing.
QString TwentyFolders()
{
    QStringList folders;
    for (int number = 41; number <= 60; ++number) {
        QStringList files;
        if (number == 45) {
            files << R"({ "number": 1, "name": "Precious", "frames": 3 })";
            for (int file = 2; file <= 12; ++file)
                files << QStringLiteral(R"({ "number": %1, "name": "File %1" })").arg(file);
        } else {
            files << QStringLiteral(R"({ "number": 1, "name": "One %1" })").arg(number)
                  << QStringLiteral(R"({ "number": 11, "name": "Eleven %1" })").arg(number);
        }
        folders << QStringLiteral(R"({ "number": %1, "name": "%2", "files": [ %3 ] })")
                       .arg(number)
                       .arg(number == 45 ? QStringLiteral("Mine") : QStringLiteral("Folder %1").arg(number))
                       .arg(files.join(QStringLiteral(", ")));
    }
    return QStringLiteral("[ %1 ]").arg(folders.join(QStringLiteral(", ")));
}

// ---- a listing that is not whole ----------------------------------------------------------

// The fixture's folder listing stops after its first page: folders 54-60 are not seen.
ResponderFault GroupCut()
{
    return ResponderFault::Silence().ForPid(qelpid::FolderInfo).ForGets().After(1).Always();
}

// Folder 45's listing stops after its first page: its files 11 and 12 are not seen.
ResponderFault FolderCut()
{
    return ResponderFault::Silence()
        .ForPid(qelpid::FileInfo)
        .ForGets()
        .ForData(QByteArray::fromHex("2d00"))
        .After(1)
        .Always();
}

struct UnlistedCase
{
    const char* id;
    const char* name;
    std::function<void(sim::QelFixture&)> fault;
    // The copies go into folder 45 (its files were not all listed), else into the group.
    bool intoFolder;
    QString refusal;
    // The folders the tree shows until a discovery lists them again.
    QList<int> listedFolders;
    // The folders whose files that discovery lists.
    QList<int> relisted;
};

void PrintTo(const UnlistedCase& c, std::ostream* os)
{
    *os << c.name;
}

QList<int> Range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

class UnlistedContent : public FixtureContentGuard, public ::testing::WithParamInterface<UnlistedCase>
{
};

} // namespace

// Nothing is added to, created in or renamed within what the fixture did not list whole:
// the copy, the paste and the new folder leave the fixture's own folders, files and names
// as they were, and say why. The next discovery lists it again, the views follow, and the
// copy goes through beside what was there.
TEST_P(UnlistedContent, IsNotWrittenOverAndIsListedAgainByTheNextDiscovery)
{
    const UnlistedCase& c = GetParam();
    Start(TwentyFolders(), c.fault);
    // "Shows" (58) holds "Sky" at 11: both numbers are taken on the fixture, unseen.
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Shows"), 58, {{QStringLiteral("Sky"), 11}});
    });
    ContentFolder* shows = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Shows"));
    ContentBase* sky = ChildNamed(shows, QStringLiteral("Sky"));
    Open();
    ASSERT_EQ(Numbers(User()), c.listedFolders);
    ContentFolder* target = c.intoFolder ? static_cast<ContentFolder*>(UserFolder(45)) : User();
    ASSERT_TRUE(target);
    ASSERT_FALSE(target->ChildrenRead());
    const QList<ContentBase*> items = c.intoFolder ? QList<ContentBase*>{sky} : QList<ContentBase*>{shows};
    const StoreDump before = StoreText(Sim().Content());

    Answerer answers;
    MarkLine();
    EXPECT_FALSE(DropCopy(items, target));
    CopyAndPaste(items, target);
    NewFolder(User(), QStringLiteral("Fresh"));
    Drain();

    EXPECT_EQ(Own(before, StoreText(Sim().Content())), before) << "the fixture's own content, byte for byte";
    ASSERT_EQ(answers.logs.size(), 2) << "the copy and the paste failed";
    for (const QString& log : answers.logs)
        EXPECT_TRUE(log.contains(c.refusal)) << log.toStdString();
    EXPECT_TRUE(LineRequests(qelpid::BulkDataUpload).isEmpty());
    EXPECT_TRUE(LineRequests(qelpid::MoveFolder).isEmpty());
    if (c.intoFolder) {
        EXPECT_TRUE(answers.boxes.isEmpty()) << "the group was listed whole: the new folder is made";
    } else {
        EXPECT_EQ(answers.boxes, (QStringList{"New BREVANT Folder Failed", "The folder could not be created"}));
        EXPECT_EQ(answers.reasons, QStringList{c.refusal}) << "the person is told why";
        EXPECT_TRUE(LineRequests(qelpid::FolderInfo).isEmpty()) << "no folder named, no listing asked";
    }

    // The fixture answers again; the next discovery lists what was missing, and only that.
    Sim().ClearFaults();
    MarkLine();
    ASSERT_TRUE(Discover());
    Drain();
    ASSERT_TRUE(target->ChildrenRead());
    QList<int> folders = Range(41, 60);
    if (c.intoFolder)
        folders.append(61);  // "Fresh"
    EXPECT_EQ(Numbers(User()), folders);
    EXPECT_EQ(Numbers(UserFolder(45)), Range(1, 12));
    EXPECT_EQ(UserFolder(45)->GetName(), "Mine");
    QSet<int> listedAgain;
    for (const LineRequest& listing : LineRequests(qelpid::FileInfo))
        listedAgain.insert(quint8(listing.data[0]));
    EXPECT_EQ(listedAgain, QSet<int>(c.relisted.begin(), c.relisted.end())) << "a folder read whole keeps its tree";
    EXPECT_EQ(LineRequests(qelpid::FolderInfo).isEmpty(), c.intoFolder) << "the folders are listed again only when "
                                                                           "their listing was not whole";

    const StoreDump relisted = StoreText(Sim().Content());
    EXPECT_TRUE(DropCopy(items, target));
    const StoreDump after = StoreText(Sim().Content());
    EXPECT_EQ(Own(relisted, after), relisted) << "the copy went beside what was there";
    const QByteArray skyRecord = RecordOf(static_cast<Content*>(sky)).mid(sim::qelrecord::kPaletteAt);
    bool arrived = false;
    for (const auto& [number, folder] : Sim().Content().folders)
        for (const auto& [file, stored] : folder.files)
            arrived = arrived || (stored.name == "Sky" && stored.record.mid(sim::qelrecord::kPaletteAt) == skyRecord);
    EXPECT_TRUE(arrived);
}

INSTANTIATE_TEST_SUITE_P(
    FixtureContentGuard, UnlistedContent,
    ::testing::Values(
        UnlistedCase{"GroupCutAfterFirstPage", "a group whose listing stopped after its first page",
                     [](sim::QelFixture& fixture) { fixture.InjectFault(GroupCut()); },
                     false, QStringLiteral("User Content was not listed whole: Discover Devices lists it again"),
                     Range(41, 53), Range(54, 60)},
        UnlistedCase{"FolderCutAfterFirstPage", "a folder whose listing stopped after its first page",
                     [](sim::QelFixture& fixture) { fixture.InjectFault(FolderCut()); },
                     true, QStringLiteral("Mine was not listed whole: Discover Devices lists it again"), Range(41, 60),
                     QList<int>{45}},
        UnlistedCase{"NoAnswer", "a fixture that did not answer its listing",
                     [](sim::QelFixture& fixture) {
                         fixture.InjectFault(ResponderFault::Silence().ForPid(qelpid::FolderInfo).ForGets().Always());
                     },
                     false, QStringLiteral("User Content was not listed whole: Discover Devices lists it again"),
                     QList<int>{}, Range(41, 60)}),
    [](const ::testing::TestParamInfo<UnlistedCase>& info) { return std::string(info.param.id); });

namespace {

class UnlistedChanges;

// What the person asks of what was listed only in part, and what the refusal is to say.
struct UnlistedChange
{
    const char* id;
    const char* name;
    std::function<void(sim::QelFixture&)> fault;
    std::function<void(UnlistedChanges&)> ask;
    QString refusal;
};

void PrintTo(const UnlistedChange& c, std::ostream* os)
{
    *os << c.name;
}

// The person's menus over the fixture's user content.
class UnlistedChanges : public FixtureContentGuard, public ::testing::WithParamInterface<UnlistedChange>
{
public:
    // "Edit DMX" of folder `folder`, or of its file `file`, given `address`.
    void EditDmx(int folder, const QString& file, int address)
    {
        ContentBaseRenumberAction renumber(&window_, Item(folder, file));
        ModalDialogDriver dialogs;
        dialogs.Then<AddressDialog>([address](AddressDialog* dialog) {
            dialog->findChild<QLineEdit*>()->setText(QString::number(address));
            dialog->accept();
        });
        renumber.trigger();
    }
    // "Rename" of file `file` of folder `folder`, to `name`.
    void Rename(int folder, const QString& file, const QString& name)
    {
        ContentBaseRenameAction rename(&window_, Item(folder, file));
        ModalDialogDriver dialogs;
        dialogs.Then<NameDialog>([name](NameDialog* dialog) {
            dialog->findChild<QLineEdit*>()->setText(name);
            dialog->accept();
        });
        rename.trigger();
    }
    // "Cut" of file `file` of folder `folder`, then "Paste" into folder `into`.
    void CutAndPaste(int folder, const QString& file, int into)
    {
        ContentBaseCutAction cut(&window_, {Item(folder, file)});
        cut.trigger();
        ContentFolderPasteAction paste(&window_, UserFolder(into));
        paste.trigger();
    }

private:
    ContentBase* Item(int folder, const QString& file)
    {
        ContentBase* item = file.isEmpty() ? static_cast<ContentBase*>(UserFolder(folder))
                                           : ChildNamed(UserFolder(folder), file);
        EXPECT_TRUE(item) << folder << " " << file.toStdString();
        return item;
    }
};

} // namespace

// A number given, a name given or a file moved in where the fixture's listing broke off:
// MOVE_FOLDER or MOVE_FILE onto a number the tree never saw would merge into or write over
// what the fixture holds there. Each is refused before any change is sent, and the person
// is told that it was not listed whole and that Discover Devices lists it again.
TEST_P(UnlistedChanges, AreRefusedBeforeAnyChangeIsSent)
{
    const UnlistedChange& c = GetParam();
    Start(TwentyFolders(), [&](sim::QelFixture& fixture) { c.fault(fixture); });
    Open();
    const StoreDump before = StoreText(Sim().Content());
    const QList<int> folders = Numbers(User());
    const QList<int> mine = Numbers(UserFolder(45));

    Answerer answers;
    MarkLine();
    c.ask(*this);
    Drain();

    const QStringList told = answers.reasons + answers.logs;
    ASSERT_EQ(told.size(), 1) << "one refusal, told once: " << told.join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(c.refusal)) << told.first().toStdString();
    // A paste reads the file it copies first; nothing is asked to change.
    for (const LineRequest& request : LineExchanges())
        EXPECT_NE(request.commandClass, sim::rdmwire::SetCommand) << "PID " << request.pid;
    EXPECT_EQ(StoreText(Sim().Content()), before);
    EXPECT_EQ(Numbers(User()), folders);
    EXPECT_EQ(Numbers(UserFolder(45)), mine);
    EXPECT_EQ(Numbers(UserFolder(46)), (QList<int>{1, 11}));
}

INSTANTIATE_TEST_SUITE_P(
    FixtureContentGuard, UnlistedChanges,
    ::testing::Values(
        UnlistedChange{"FolderGivenAnUnseenNumber", "a folder given a number its group's listing did not reach",
                       [](sim::QelFixture& fixture) { fixture.InjectFault(GroupCut()); },
                       [](UnlistedChanges& test) { test.EditDmx(41, QString(), 58); },
                       QStringLiteral("User Content was not listed whole: Discover Devices lists it again")},
        UnlistedChange{"FileGivenAnUnseenNumber", "a file given a number its folder's listing did not reach",
                       [](sim::QelFixture& fixture) { fixture.InjectFault(FolderCut()); },
                       [](UnlistedChanges& test) { test.EditDmx(45, QStringLiteral("Precious"), 12); },
                       QStringLiteral("Mine was not listed whole: Discover Devices lists it again")},
        UnlistedChange{"FileRenamed", "a file renamed in a folder not listed whole",
                       [](sim::QelFixture& fixture) { fixture.InjectFault(FolderCut()); },
                       [](UnlistedChanges& test) { test.Rename(45, QStringLiteral("Precious"), QStringLiteral("Treasure")); },
                       QStringLiteral("Mine was not listed whole: Discover Devices lists it again")},
        UnlistedChange{"FileMovedIn", "a file moved into a folder not listed whole, onto a number it did not list",
                       [](sim::QelFixture& fixture) { fixture.InjectFault(FolderCut()); },
                       [](UnlistedChanges& test) { test.CutAndPaste(46, QStringLiteral("Eleven 46"), 45); },
                       QStringLiteral("Mine was not listed whole: Discover Devices lists it again")}),
    [](const ::testing::TestParamInfo<UnlistedChange>& info) { return std::string(info.param.id); });

// ---- renames that half succeed --------------------------------------------------------------

// The fixture moves a folder (or a file) to its new number and then refuses its new name:
// the tree shows it where the fixture has it, under its old name, and says so; a later copy
// to that number goes beside it instead of taking it over.
TEST_F(FixtureContentGuard, ARenameWhoseNameIsRefusedAfterTheMoveLeavesTheTreeWhereTheFixtureIs)
{
    Start(R"([ { "number": 45, "name": "Shows", "files": [
                 { "number": 1, "name": "Precious", "frames": 3 }, { "number": 2, "name": "Dusk" } ] } ])");
    // The library's "Intruders" (50) holds "Crowd" at 1 and "Night" at 7.
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Intruders"), 50,
                   {{QStringLiteral("Crowd"), 1}, {QStringLiteral("Night"), 7}});
    });
    ContentFolder* intruders = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Intruders"));
    Open();
    QelRDMContentFolder* shows = UserFolder(45);
    ASSERT_TRUE(shows);

    // The folder: MOVE_FOLDER 45 to 50 is taken, the name "Renamed" is not.
    Sim().InjectFault(ResponderFault::Nack(0x0006).ForPid(qelpid::FolderInfo).ForSets());
    RecordingFeedback folderRename;
    ASSERT_TRUE(User()->ModifyChild(shows, QStringLiteral("Renamed"), 50, &folderRename));
    ASSERT_TRUE(PollUntil([&] { return !folderRename.results.isEmpty(); }, 60000));
    EXPECT_EQ(folderRename.results, QList<FeedbackResult>{FeedbackFailure});
    EXPECT_TRUE(folderRename.Texts(FeedbackWarning).contains("Shows is now folder 50 on the fixture, under its old name"))
        << folderRename.Texts().join('\n').toStdString();
    EXPECT_EQ(Numbers(User()), QList<int>{50});
    EXPECT_EQ(shows->GetName(), "Shows");
    EXPECT_EQ(Sim().Content().folders.at(50).name, "Shows");

    // The file: MOVE_FILE 2 to 7 is taken, the name "Night" is not.
    Sim().InjectFault(ResponderFault::Nack(0x0006).ForPid(qelpid::FileInfo).ForSets());
    auto* dusk = qobject_cast<Content*>(ChildNamed(shows, QStringLiteral("Dusk")));
    ASSERT_TRUE(dusk);
    RecordingFeedback fileRename;
    ASSERT_TRUE(shows->ModifyChild(dusk, QStringLiteral("Night"), 7, &fileRename));
    ASSERT_TRUE(PollUntil([&] { return !fileRename.results.isEmpty(); }, 60000));
    EXPECT_EQ(fileRename.results, QList<FeedbackResult>{FeedbackFailure});
    EXPECT_TRUE(fileRename.Texts(FeedbackWarning).contains("Dusk is now file 7 on the fixture, under its old name"));
    EXPECT_EQ(Numbers(shows), (QList<int>{1, 7}));
    EXPECT_EQ(dusk->GetName(), "Dusk");
    EXPECT_EQ(Sim().Content().folders.at(50).files.at(7).name, "Dusk");

    // Copies to those numbers go beside the moved folder and file.
    const StoreDump moved = StoreText(Sim().Content());
    Answerer answers;
    EXPECT_TRUE(DropCopy({intruders}, User()));
    EXPECT_TRUE(DropCopy({ChildNamed(intruders, QStringLiteral("Night"))}, shows));
    EXPECT_TRUE(answers.logs.isEmpty()) << answers.logs.join('\n').toStdString();
    EXPECT_EQ(Own(moved, StoreText(Sim().Content())), moved) << "the moved folder and file are whole";
    EXPECT_EQ(Numbers(User()), (QList<int>{50, 51}));
    EXPECT_EQ(Sim().Content().folders.at(51).name, "Intruders");
    EXPECT_EQ(Numbers(shows), (QList<int>{1, 7, 8}));
    EXPECT_EQ(Sim().Content().folders.at(50).files.at(8).name, "Night");
}

// ---- names ------------------------------------------------------------------------------------

// An item keeps the name its fixture lists, whatever name its data came with: the image
// cache's copy of the same key (here the library's, under another name) or the record the
// fixture sends. Its copies carry that name too.
class ItemName : public FixtureContentGuard, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ItemName, StaysWhatTheFixtureListsWhereverTheItemsDataComesFrom)
{
    constexpr quint32 kKey = 0x0A0B'0C0D;
    const bool fromCache = GetParam();
    if (fromCache) {
        Start(QStringLiteral(R"([ { "number": 45, "name": "Shows", "files": [
                  { "number": 1, "name": "Evening", "frames": 4, "key": %1 } ] } ])")
                  .arg(kKey));
    } else {
        Start(R"([ { "number": 45, "name": "Shows" } ])");
        Sim().ModifyContent([](sim::QelContent& content) {
            sim::QelStoredFile& file = content.folders[45].files[1];
            file.record = sim::GenerateQelRecord(sim::QelFamily::Brevant, kKey, "Sunset", 4);
            file.key = file.record.mid(sim::qelrecord::kKeyAt, 4);
            file.name = "Evening";
        });
    }
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Copies"), 46, {});
    });
    ContentFolder* copies = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Copies"));
    if (fromCache) {
        cache_ = std::make_unique<ContentImageCache>(dir_.filePath(QStringLiteral("cache")), [this] {
            return ImageCacheRoots{library_.get(), nullptr, nullptr};
        });
        ContentImageStore::SetInstance(cache_.get());
    }
    Open();
    auto* evening = qobject_cast<Content*>(UserFolder(45)->Child(0));
    ASSERT_TRUE(evening);
    ASSERT_EQ(evening->GetName(), "Evening");
    ASSERT_TRUE(evening->IsNotLoaded());
    if (fromCache) {
        // Meanwhile the library took the same image under a name of its own.
        auto sunset = library_test::MakeImage<BrevantImage>(QStringLiteral("Sunset"), 0, 4);
        sunset->SetKey(kKey);
        sunset->SetAddress(1);
        ContentFolder* kept = MakeFolder(*library, QStringLiteral("Show"), QStringLiteral("Kept"), 47, {});
        ASSERT_TRUE(kept->AddChild({sunset.get()}, nullptr));
        sunset.release();
    }

    Answerer answers;
    MarkLine();
    EXPECT_TRUE(DropCopy({evening}, copies));
    EXPECT_TRUE(DropCopy({evening}, copies));
    EXPECT_TRUE(answers.logs.isEmpty()) << answers.logs.join('\n').toStdString();
    EXPECT_FALSE(evening->IsNotLoaded());
    EXPECT_EQ(evening->GetName(), "Evening") << "as the fixture lists it";
    EXPECT_EQ(library_test::Describe(copies), (QStringList{"Evening@1", "Evening (2)@2"}));
    EXPECT_EQ(LineRequests(qelpid::BulkDataDownload).isEmpty(), fromCache) << "the data came from the library";
}

INSTANTIATE_TEST_SUITE_P(FixtureContentGuard, ItemName, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CacheHoldsTheKeyUnderAnotherName" : "RecordCarriesAnotherName";
                         });

// A fixture stores 8-bit names. A rename or a new folder with a character it cannot hold is
// refused before anything is sent, naming the character; an item so named that is copied
// goes up under a fitted name ('_' for each such character), which the copy's log, the
// tree and the fixture show alike.
TEST_F(FixtureContentGuard, NamesAFixtureCannotHoldAreRefusedOrFittedAndTheTreeShowsWhatItHolds)
{
    Start(R"([ { "number": 45, "name": "Shows", "files": [ { "number": 1, "name": "Sky" } ] } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Arcs"), 46, {{QStringLiteral("Łuk"), 2}});
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Żółw"), 47, {{QStringLiteral("Ćma"), 1}});
    });
    ContentFolder* show = Folder(library, QStringLiteral("Show"));
    Open();
    QelRDMContentFolder* shows = UserFolder(45);
    ContentBase* sky = ChildNamed(shows, QStringLiteral("Sky"));
    ASSERT_TRUE(sky);

    struct Refused
    {
        const char* what;
        std::function<bool(IFeedback*)> ask;
        QString text;
    };
    const QList<Refused> refused = {
        {"an item renamed", [&](IFeedback* f) { return shows->ModifyChild(sky, QStringLiteral("Łuk"), 1, f); },
         QStringLiteral("Łuk can't be a name on the fixture: it can't hold Ł")},
        {"a folder renamed", [&](IFeedback* f) { return User()->ModifyChild(shows, QStringLiteral("Żuk Łąka"), 45, f); },
         QStringLiteral("Żuk Łąka can't be a name on the fixture: it can't hold ŻŁą")},
        {"a new folder", [&](IFeedback* f) { return User()->CreateFolder(QStringLiteral("Łuk"), 48, 0, f); },
         QStringLiteral("Łuk can't be a name on the fixture: it can't hold Ł")},
    };
    MarkLine();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        RecordingFeedback feedback;
        EXPECT_FALSE(r.ask(&feedback));
        EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{r.text});
    }
    // The windows ask the same, and warn.
    Answerer answers;
    ContentBaseRenameAction rename(&window_, sky);
    ModalDialogDriver names;
    names.Then<NameDialog>([](NameDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Łuk"));
        dialog->accept();
    });
    rename.trigger();
    NewFolder(User(), QStringLiteral("Łuk"));
    EXPECT_EQ(answers.boxes, (QStringList{"Rename Failed", "The item could not be renamed", "New BREVANT Folder Failed",
                                          "The folder could not be created"}));
    EXPECT_EQ(answers.reasons, (QStringList{QStringLiteral("Łuk can't be a name on the fixture: it can't hold Ł"),
                                            QStringLiteral("Łuk can't be a name on the fixture: it can't hold Ł")}));
    Drain();
    EXPECT_TRUE(LineExchanges().isEmpty()) << "nothing was sent";
    EXPECT_EQ(sky->GetName(), "Sky");
    EXPECT_EQ(shows->GetName(), "Shows");
    EXPECT_EQ(Numbers(User()), QList<int>{45});

    // Copied, each goes up fitted.
    struct Copied
    {
        const char* what;
        QList<ContentBase*> items;
        ContentFolder* target;
        QString line;
    };
    const QList<Copied> copied = {
        {"an image", {ChildNamed(Folder(show, QStringLiteral("Arcs")), QStringLiteral("Łuk"))}, shows,
         QStringLiteral("Łuk goes to Shows as _uk: Shows can't hold its name")},
        {"a folder", {Folder(show, QStringLiteral("Żółw"))}, User(),
         QStringLiteral("Żółw goes to User Content as _ó_w: User Content can't hold its name")},
    };
    for (const Copied& c : copied) {
        SCOPED_TRACE(c.what);
        ContentCopyOperation copy;
        copy.SetItems(c.items);
        copy.SetTarget(c.target);
        OperationDialog dialog;
        dialog.findChild<QPushButton*>(QStringLiteral("detailsButton"))->click();
        Answerer confirm;  // the log is shown: the dialog stays open for OK
        EXPECT_TRUE(dialog.Run(&copy));
        EXPECT_TRUE(dialog.findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText().contains(c.line));
    }
    const sim::QelContent content = Sim().Content();
    EXPECT_EQ(content.folders.at(45).files.at(2).name, "_uk");
    EXPECT_EQ(QString::fromLatin1(content.folders.at(47).name), QStringLiteral("_ó_w"));
    EXPECT_EQ(content.folders.at(47).files.at(1).name, "_ma");
    EXPECT_EQ(library_test::Describe(shows), (QStringList{"Sky@1", "_uk@2"}));
    ASSERT_TRUE(UserFolder(47));
    EXPECT_EQ(UserFolder(47)->GetName(), "_ó_w");
    EXPECT_EQ(library_test::Describe(UserFolder(47)), QStringList{"_ma@1"});

    // A clone of the package finds what it made in line the next time: the fixture's names
    // are the package's as the fixture holds them.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ContentSyncOperation clone;
        clone.SetSource(show);
        clone.SetTargets({User()});
        OperationDialog dialog;
        Answerer confirm;
        EXPECT_TRUE(dialog.Run(&clone));
        EXPECT_TRUE(confirm.logs.isEmpty()) << confirm.logs.join('\n').toStdString();
        EXPECT_TRUE(clone.Succeeded());
        const QString log = dialog.findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText();
        if (run == 2) {
            for (const char* change : {"Renaming", "Creating", "Deleting", "Moving", "Copying"})
                EXPECT_FALSE(log.contains(QLatin1String(change))) << log.toStdString();
        }
    }
    EXPECT_EQ(Sorted(Numbers(User())), (QList<int>{46, 47}));
    EXPECT_EQ(library_test::Describe(UserFolder(46)), QStringList{"_uk@2"});
}

// ---- images without frames ------------------------------------------------------------------

// An image without frames (a header-only file another tool wrote into the library) has
// nothing a fixture could show: it fails alone with its reason, whatever goes with it, and
// a cut and paste keeps the original that did not arrive.
TEST_F(FixtureContentGuard, AnImageWithoutFramesFailsAloneAndAMoveKeepsIt)
{
    Start(R"([ { "number": 45, "name": "Shows" } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Mixed"), 46,
                   {{QStringLiteral("Blank"), 1, 0}, {QStringLiteral("Sky"), 2}});
    });
    ContentFolder* mixed = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Mixed"));
    ASSERT_TRUE(mixed);
    ContentBase* blank = ChildNamed(mixed, QStringLiteral("Blank"));
    ASSERT_TRUE(blank);
    ASSERT_EQ(static_cast<BrevantImage*>(blank)->FrameCount(), 0);
    Open();
    QelRDMContentFolder* shows = UserFolder(45);
    const QString blankFile = QDir(dir_.filePath(QStringLiteral("library/Show/Mixed"))).filePath(QStringLiteral("Blank.bvi"));
    ASSERT_TRUE(QFile::exists(blankFile));

    struct Case
    {
        const char* what;
        std::function<bool()> act;
        QStringList arrived;  // "folder/file name" on the fixture afterwards
    };
    const QList<Case> cases = {
        {"copied alone", [&] { return DropCopy({blank}, shows); }, {}},
        {"copied with a framed image", [&] { return DropCopy({mixed}, User()); }, {"46/2 Sky"}},
        {"cut and pasted",
         [&] {
             ContentBaseCutAction cut(&window_, {blank});
             cut.trigger();
             ContentFolderPasteAction paste(&window_, shows);
             paste.trigger();
             return false;
         },
         {"46/2 Sky"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answerer answers;
        EXPECT_FALSE(c.act());
        Drain();
        ASSERT_EQ(answers.logs.size(), 1) << "the run failed";
        EXPECT_TRUE(answers.logs.first().contains("Blank has no frames: there is nothing of it to send"))
            << answers.logs.first().toStdString();
        QStringList arrived;
        for (const auto& [number, folder] : Sim().Content().folders)
            for (const auto& [file, stored] : folder.files)
                arrived << QStringLiteral("%1/%2 %3").arg(number).arg(file).arg(QString::fromLatin1(stored.name));
        EXPECT_EQ(arrived, c.arrived);
        EXPECT_EQ(library_test::Describe(shows), QStringList{});
        EXPECT_TRUE(ChildNamed(mixed, QStringLiteral("Blank"))) << "the original stays";
        EXPECT_TRUE(QFile::exists(blankFile));
    }
}

// ---- cancels ----------------------------------------------------------------------------------

// A copy to the fixture waits in the queue behind a long command; the person cancels it.
// The dialog closes at once, and when the long command ends the copy's command does not
// run: nothing reaches the fixture, and the command ends cancelled.
TEST_F(FixtureContentGuard, ACommandWhoseCopyWasCancelledBeforeItRanNeverRuns)
{
    Start(R"([ { "number": 41, "name": "Old" } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Shows"), 45, {{QStringLiteral("Sky"), 1}});
    });
    ContentFolder* shows = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Shows"));
    Open();
    const StoreDump before = StoreText(Sim().Content());

    QueueHolder upgrade(Manager());
    ContentCopyOperation copy;
    copy.SetItems({shows});
    copy.SetTarget(User());
    OperationDialog dialog;
    // Cancelled once the folder's command waits in the queue.
    QTimer canceller;
    canceller.setInterval(0);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (!Queued(QStringLiteral("Qel Add Folder")).isEmpty()) {
            canceller.stop();
            QMetaObject::invokeMethod(&dialog, "cancel");
        }
    });
    canceller.start();
    MarkLine();
    EXPECT_FALSE(dialog.Run(&copy));
    ASSERT_EQ(Queued(QStringLiteral("Qel Add Folder")).size(), 1);
    const QUuid addFolder = Queued(QStringLiteral("Qel Add Folder")).first();
    EXPECT_FALSE(completed_.contains(addFolder)) << "still behind the long command when the dialog closed";

    upgrade.Release();
    Drain();
    EXPECT_EQ(finished_.value(addFolder), FeedbackCancelled);
    EXPECT_TRUE(LineRequests(qelpid::FolderInfo).isEmpty());
    EXPECT_EQ(StoreText(Sim().Content()), before);
    EXPECT_EQ(Numbers(User()), QList<int>{41});
}

namespace {

struct DownloadCancel
{
    const char* name;
    // The fixture stops answering the download after this many requests (-1: never).
    int silentAfter;
};

void PrintTo(const DownloadCancel& c, std::ostream* os)
{
    *os << c.name;
}

class CancelledDownload : public FixtureContentGuard, public ::testing::WithParamInterface<DownloadCancel>
{
};

} // namespace

// A copy from the fixture is cancelled while its image comes down: the download stops
// within an exchange of the cancel — also when the fixture has stopped answering — instead
// of going on to the end of the file and holding up every later command.
TEST_P(CancelledDownload, StopsWithinAnExchangeOfTheCancel)
{
    Start(R"([ { "number": 45, "name": "Shows", "files": [ { "number": 1, "name": "Long", "frames": 200 } ] } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Copies"), 46, {});
    });
    ContentFolder* copies = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Copies"));
    Open();
    auto* item = qobject_cast<Content*>(UserFolder(45)->Child(0));
    ASSERT_TRUE(item && item->IsNotLoaded());
    if (GetParam().silentAfter >= 0)
        Sim().InjectFault(ResponderFault::Silence().ForPid(qelpid::BulkDataDownload).After(GetParam().silentAfter).Always());

    ContentCopyOperation copy;
    copy.SetItems({item});
    copy.SetTarget(copies);
    CancellableRun run(copy);
    OperationDialog dialog;
    // The person cancels once 12 requests went out, and once the fixture has been silent
    // for two where it stops answering.
    const int cancelAt = GetParam().silentAfter >= 0 ? GetParam().silentAfter + 2 : 12;
    std::atomic<int> downloads{0};
    std::atomic<int> atCancel{-1};
    onRequest = [&](const sim::rdmwire::Message& message) {
        if (message.pid == qelpid::BulkDataDownload && ++downloads == cancelAt) {
            atCancel = downloads.load();
            run.cancel = true;
        }
    };
    EXPECT_FALSE(dialog.Run(&run));
    Drain();
    onRequest = nullptr;
    ASSERT_GE(atCancel.load(), cancelAt);
    // Nothing after the exchange under way: at most its own attempts still to come.
    EXPECT_LE(downloads.load() - atCancel.load(), GetParam().silentAfter >= 0 ? 3 : 1)
        << downloads.load() << " requests, " << atCancel.load() << " when the person cancelled";
    ASSERT_EQ(Queued(QStringLiteral("BREVANT Content Download")).size(), 1);
    EXPECT_EQ(finished_.value(Queued(QStringLiteral("BREVANT Content Download")).first()), FeedbackCancelled);
    EXPECT_TRUE(item->IsNotLoaded());
    EXPECT_EQ(copies->ChildCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(FixtureContentGuard, CancelledDownload,
                         ::testing::Values(DownloadCancel{"FixtureAnswering", -1},
                                           DownloadCancel{"FixtureStoppedAnswering", 12}),
                         [](const ::testing::TestParamInfo<DownloadCancel>& info) { return info.param.name; });

// An upload of several files stops between files at a cancel: the file going up is
// finished, whole, and no further one is begun.
TEST_F(FixtureContentGuard, AnUploadStopsBetweenFilesAtACancel)
{
    Start(R"([ { "number": 45, "name": "Shows" } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Three"), 46,
                   {{QStringLiteral("One"), 1, 30}, {QStringLiteral("Two"), 2, 30}, {QStringLiteral("Three"), 3, 30}});
    });
    ContentFolder* three = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Three"));
    Open();
    QelRDMContentFolder* shows = UserFolder(45);
    QList<ContentBase*> copies;
    three->LoadContent(); // the frames, as a copy reads them from the library
    for (int i = 0; i < three->ChildCount(); ++i)
        copies.append(static_cast<Content*>(three->Child(i))->Clone());
    const QByteArray first = RecordOf(static_cast<Content*>(copies.first()));

    // The person cancels as the first file's last packet goes out.
    CancellableFeedback feedback;
    onRequest = [&](const sim::rdmwire::Message& message) {
        if (message.pid == qelpid::BulkDataUpload && message.data.size() > 4 && quint8(message.data[4]) == 4)
            feedback.cancelled = true;
    };
    MarkLine();
    ASSERT_TRUE(shows->AddChild(copies, &feedback));
    ASSERT_TRUE(PollUntil([&] { return !feedback.Results().isEmpty(); }, 60000));
    Drain();
    onRequest = nullptr;
    EXPECT_EQ(feedback.Results(), QList<FeedbackResult>{FeedbackCancelled});
    const sim::QelContent content = Sim().Content();
    ASSERT_EQ(content.folders.at(45).files.size(), 1u);
    EXPECT_EQ(content.folders.at(45).files.at(1).record.mid(sim::qelrecord::kPaletteAt),
              first.mid(sim::qelrecord::kPaletteAt))
        << "whole";
    QSet<int> uploaded;
    for (const LineRequest& packet : LineRequests(qelpid::BulkDataUpload))
        uploaded.insert(quint8(packet.data[1]));
    EXPECT_EQ(uploaded, QSet<int>{1}) << "no packet of another file went out";
    EXPECT_EQ(library_test::Describe(shows), QStringList{"One@1"});
}

// ---- what a cancel leaves ---------------------------------------------------------------------

namespace {

// A person at the operation dialog: once `reached` holds of a request on the line (on the
// line's thread, before the fixture answers it), that request waits until the person has
// pressed Cancel on the shown dialog; once the dialog offers OK, they read it and press OK.
class CancellingPerson
{
public:
    explicit CancellingPerson(std::function<bool(const sim::rdmwire::Message&)> reached) : reached_(std::move(reached))
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }

    // For the line's watch.
    void Heard(const sim::rdmwire::Message& message)
    {
        if (asked_ || !reached_(message))
            return;
        asked_ = true;
        wanted_ = true;
        // A person takes a moment; the request waits for them (but never for ever).
        EXPECT_TRUE(pressed_.tryAcquire(1, 30000)) << "Cancel was pressed";
    }

    bool cancelled = false;  // Cancel was pressed
    bool okShown = false;    // the dialog stayed, with OK
    QString text;            // the dialog's text then
    QStringList log;         // and its log's lines

private:
    void Look()
    {
        auto* dialog = qobject_cast<OperationDialog*>(testing_env::WindowToAnswer());
        if (!dialog)
            return;
        if (wanted_ && !cancelled) {
            cancelled = true;
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            pressed_.release();
        }
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        if (ok && ok->isVisible()) {
            okShown = true;
            text = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
            log = dialog->findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText().split('\n', Qt::SkipEmptyParts);
            ok->click();
        }
    }

    // The transfer a cancel lets finish is waited for while it reports, and for a while of
    // silence (FeedbackWrapper::kCancelGraceMs): at a pace at which a loaded machine cannot
    // make that while pass unseen.
    const platform::ScopedTimeScale pace_{0.01};
    std::function<bool(const sim::rdmwire::Message&)> reached_;
    std::atomic<bool> asked_{false};
    std::atomic<bool> wanted_{false};
    QSemaphore pressed_;
    QTimer timer_;
};

} // namespace

// When the person cancels a copy to the fixture: at this file's first request of this kind.
struct CopyCancel
{
    const char* name;
    quint16 pid;
    int file;
    int left;  // files that stay on the fixture
};

class CancelledCopyToAFixture : public FixtureContentGuard, public ::testing::WithParamInterface<CopyCancel>
{
};

// A folder of twelve images goes from the library to the fixture, and the person cancels
// while a file goes up: that file is finished, whole, and counted, and no further one is
// begun. The dialog stays until it has been read, saying what stays there.
TEST_P(CancelledCopyToAFixture, SaysWhatItLeftThere)
{
    Start(R"([])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("F01"), 46, Images(12));
    });
    ContentFolder* f01 = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("F01"));
    Open();
    f01->LoadContent();
    QMap<int, QByteArray> records;
    for (int i = 0; i < f01->ChildCount(); ++i)
        records.insert(f01->Child(i)->GetAddress(), RecordOf(static_cast<Content*>(f01->Child(i))));

    const quint16 pid = GetParam().pid;
    const int file = GetParam().file;
    CancellingPerson person([pid, file](const sim::rdmwire::Message& message) {
        return message.pid == pid && message.data.size() > 1 && quint8(message.data[0]) == 46
            && quint8(message.data[1]) == file;
    });
    onRequest = [&person](const sim::rdmwire::Message& message) { person.Heard(message); };
    EXPECT_FALSE(DropCopy({f01}, User()));
    onRequest = nullptr;
    Drain();

    ASSERT_TRUE(person.cancelled);
    const int left = GetParam().left;
    const sim::QelContent content = Sim().Content();
    ASSERT_TRUE(content.folders.count(46));
    const auto& files = content.folders.at(46).files;
    EXPECT_EQ(int(files.size()), left);
    for (const auto& [number, file] : files)
        EXPECT_EQ(file.record.mid(sim::qelrecord::kPaletteAt), records.value(number).mid(sim::qelrecord::kPaletteAt))
            << number << " is whole";
    const QString said = QStringLiteral("Cancelled: %1 of 12 images of F01 were copied to User Content on BREVANT "
                                        "(0x7ff000000101); they stay there")
                             .arg(left);
    EXPECT_TRUE(person.okShown) << "the dialog stays until it has been read";
    EXPECT_EQ(person.text, said);
    ASSERT_FALSE(person.log.isEmpty());
    EXPECT_EQ(person.log.last(), said);
    EXPECT_EQ(library_test::Describe(User()->FolderNumbered(46)),
              QStringList({"I01@1", "I02@2", "I03@3", "I04@4"}).mid(0, left));
}

INSTANTIATE_TEST_SUITE_P(FixtureContentGuard, CancelledCopyToAFixture,
                         ::testing::Values(CopyCancel{"AsTheThirdGoesUp", qelpid::BulkDataUpload, 3, 3},
                                           CopyCancel{"AsTheFourthIsBegun", qelpid::EraseFile, 4, 4}),
                         [](const ::testing::TestParamInfo<CopyCancel>& info) { return info.param.name; });

// A folder of ten images comes from the fixture into the library, and the person cancels
// while the fourth is coming down: the three before it stay in the library, on disk, and
// the dialog says so.
TEST_F(FixtureContentGuard, ACancelledCopyFromAFixtureSaysWhatItLeftInTheLibrary)
{
    QStringList files;
    for (int i = 1; i <= 10; ++i)
        files.append(QStringLiteral(R"({ "number": %1, "name": "C%1", "frames": 3 })").arg(i));
    Start(QStringLiteral(R"([ { "number": 45, "name": "Long Show", "files": [ %1 ] } ])").arg(files.join(", ")));
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) { EXPECT_TRUE(root.CreateFolder("Show", 0, 0, nullptr)); });
    ContentFolder* show = Folder(library, QStringLiteral("Show"));
    Open();

    CancellingPerson person([](const sim::rdmwire::Message& message) {
        return message.pid == qelpid::BulkDataDownload && message.data.size() > 1 && quint8(message.data[0]) == 45
            && quint8(message.data[1]) == 4;
    });
    onRequest = [&person](const sim::rdmwire::Message& message) { person.Heard(message); };
    EXPECT_FALSE(DropCopy({UserFolder(45)}, show));
    onRequest = nullptr;
    Drain();

    ASSERT_TRUE(person.cancelled);
    const QString said = QStringLiteral("Cancelled: 3 of 10 images of Long Show were copied to Show; they stay there");
    EXPECT_TRUE(person.okShown);
    EXPECT_EQ(person.text, said);
    ASSERT_FALSE(person.log.isEmpty());
    EXPECT_EQ(person.log.last(), said);
    EXPECT_EQ(library_test::Describe(Folder(show, QStringLiteral("Long Show"))), (QStringList{"C1@1", "C2@2", "C3@3"}));
    // A fresh read of the library finds them there.
    library_.reset();
    library_test::DeleteLaterNodes();
    ContentLibraryRoot again(dir_.filePath(QStringLiteral("library")));
    ContentFolder* copied = Folder(Folder(&again, QStringLiteral("Show")), QStringLiteral("Long Show"));
    ASSERT_TRUE(copied);
    EXPECT_EQ(library_test::Describe(copied), (QStringList{"C1@1", "C2@2", "C3@3"}));
}

// When the person cancels the delete of a fixture's folder of five files: at the first
// request of this kind for it.
struct DeleteCancel
{
    const char* name;
    quint16 pid;
    int file;                 // of the request's second byte; 0: none looked at
    QList<int> left;          // the files the fixture keeps; empty with the folder gone
    bool folderKept;
    const char* said;         // the dialog's text once the run has ended
};

void PrintTo(const DeleteCancel& cancel, std::ostream* os)
{
    *os << cancel.name;
}

class CancelledDeleteOfAFixtureFolder : public FixtureContentGuard, public ::testing::WithParamInterface<DeleteCancel>
{
};

// A fixture's folder is deleted item by item, from the folder's Delete; the person cancels
// while one of its files is being erased: that file goes, no further one is begun, and the
// dialog stays until it has been read, saying how much went and that the rest is kept. A
// Cancel while the folder itself is being erased comes too late: all of it went, and the
// dialog says so.
TEST_P(CancelledDeleteOfAFixtureFolder, SaysHowMuchWentAndWhatIsKept)
{
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files.append(QStringLiteral(R"({ "number": %1, "name": "C%1", "frames": 3 })").arg(i));
    Start(QStringLiteral(R"([ { "number": 45, "name": "Long Show", "files": [ %1 ] } ])").arg(files.join(", ")));
    Open();
    QelRDMContentFolder* folder = UserFolder(45);
    ASSERT_TRUE(folder);

    const DeleteCancel& when = GetParam();
    CancellingPerson person([&when](const sim::rdmwire::Message& message) {
        return message.pid == when.pid && !message.data.isEmpty() && quint8(message.data[0]) == 45
            && (when.file == 0 || (message.data.size() > 1 && quint8(message.data[1]) == when.file));
    });
    onRequest = [&person](const sim::rdmwire::Message& message) { person.Heard(message); };
    ModalDialogDriver dialogs;
    dialogs.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    ContentBaseRemoveAction remove(&window_, {folder});
    remove.trigger();
    onRequest = nullptr;
    Drain();

    ASSERT_TRUE(person.cancelled);
    EXPECT_TRUE(person.okShown) << "the dialog stays until it has been read";
    EXPECT_EQ(person.text, QString::fromUtf8(when.said));
    const sim::QelContent content = Sim().Content();
    ASSERT_EQ(content.folders.count(45), size_t(when.folderKept));
    QStringList shown;
    if (when.folderKept) {
        QList<int> left;
        for (const auto& [number, file] : content.folders.at(45).files)
            left.append(number);
        EXPECT_EQ(left, when.left);
        ASSERT_EQ(UserFolder(45), folder);
        for (int i = 0; i < folder->ChildCount(); ++i)
            shown.append(folder->Child(i)->GetName());
        EXPECT_EQ(person.log.value(person.log.size() - 1), person.text) << "the log ends with it";
    } else {
        EXPECT_EQ(UserFolder(45), nullptr);
    }
    QStringList kept;
    for (int number : when.left)
        kept.append(QStringLiteral("C%1").arg(number));
    EXPECT_EQ(shown, kept) << "the tree shows what the fixture holds";
}

INSTANTIATE_TEST_SUITE_P(
    FixtureContentGuard, CancelledDeleteOfAFixtureFolder,
    ::testing::Values(DeleteCancel{"AsTheThirdFileIsErased", qelpid::EraseFile, 3, {4, 5}, true,
                                   "Cancelled: 3 of the 6 images and folders of Long Show on BREVANT (0x7ff000000101) "
                                   "were deleted; the rest is kept"},
                      DeleteCancel{"AsTheFolderIsErased", qelpid::EraseFolder, 0, {}, false,
                                   "Operation Completed: the Cancel came too late to stop it"}),
    [](const ::testing::TestParamInfo<DeleteCancel>& info) { return info.param.name; });

// ---- one file, one download -----------------------------------------------------------------

// A view shows the folder, whose download of its files waits in the queue; meanwhile one of
// them is copied: the copy joins that download, and the file comes down once.
TEST_F(FixtureContentGuard, ACopyJoinsTheDownloadOfItsFileThatIsUnderWay)
{
    Start(R"([ { "number": 45, "name": "Shows", "files": [ { "number": 1, "name": "Long", "frames": 20 } ] } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Copies"), 46, {});
    });
    ContentFolder* copies = Folder(Folder(library, QStringLiteral("Show")), QStringLiteral("Copies"));
    Open();
    QelRDMContentFolder* shows = UserFolder(45);
    auto* item = qobject_cast<Content*>(shows->Child(0));
    const QByteArray stored = Sim().Content().folders.at(45).files.at(1).record;
    const int packets = int((stored.size() + sim::QelContentStore::kPacketData - 1) / sim::QelContentStore::kPacketData);
    ASSERT_EQ(packets, 16);

    MarkLine();
    QueueHolder upgrade(Manager());
    shows->LoadContent();  // the view
    ContentCopyOperation copy;
    copy.SetItems({item});
    copy.SetTarget(copies);
    OperationDialog dialog;
    // The long command ends once the copy has asked for the file's data.
    QTimer release;
    release.setInterval(0);
    QObject::connect(&release, &QTimer::timeout, [&] {
        const QString log = dialog.findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText();
        if (log.contains("Waiting for the download of Long under way")
            || Queued(QStringLiteral("BREVANT Content Download")).size() > 1) {
            release.stop();
            upgrade.Release();
        }
    });
    release.start();
    EXPECT_TRUE(dialog.Run(&copy));
    Drain();
    EXPECT_EQ(LineExchanges(qelpid::BulkDataDownload).size(), packets);
    EXPECT_EQ(Queued(QStringLiteral("BREVANT Content Download")).size(), 1);
    ASSERT_EQ(copies->ChildCount(), 1);
    EXPECT_EQ(RecordOf(static_cast<Content*>(copies->Child(0))).mid(sim::qelrecord::kPaletteAt),
              stored.mid(sim::qelrecord::kPaletteAt));
    EXPECT_FALSE(item->IsNotLoaded());
}

// A library root whose keys the image cache reads only once the test lets it: the cache
// stays unready for as long as the test needs (the keys of a large library take a while).
class SlowKeysFolder : public MemoryFolder
{
public:
    SlowKeysFolder() : MemoryFolder(nullptr, QStringLiteral("Slow")) {}
    void ReadChildKeys(const std::atomic<bool>* stop) override
    {
        while (!open_.load() && !(stop && stop->load()))
            QThread::msleep(1);
    }
    void Open() { open_ = true; }

private:
    std::atomic<bool> open_{false};
};

// A view shows a fixture folder while its files are still being listed and the image
// cache is still reading the library's keys: the files whose images the library holds are
// filled from it once it can answer, and only the file it lacks comes down the line.
TEST_F(FixtureContentGuard, AFolderShownWhileItIsListedDownloadsNothingTheLibraryHolds)
{
    constexpr quint32 kDawn = 0x0D0D'0001, kNoon = 0x0D0D'0002, kDusk = 0x0D0D'0003;
    Start(QStringLiteral(R"([ { "number": 45, "name": "Shows", "files": [
              { "number": 1, "name": "Dawn", "frames": 4, "key": %1 },
              { "number": 2, "name": "Noon", "frames": 4, "key": %2 },
              { "number": 3, "name": "Dusk", "frames": 4, "key": %3 } ] } ])")
              .arg(kDawn)
              .arg(kNoon)
              .arg(kDusk));
    Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Kept"), 46,
                   {{QStringLiteral("Dawn"), 1, 2, kDawn}, {QStringLiteral("Noon"), 2, 2, kNoon}});
    });
    SlowKeysFolder stock;
    cache_ = std::make_unique<ContentImageCache>(dir_.filePath(QStringLiteral("cache")), [this, &stock] {
        return ImageCacheRoots{library_.get(), &stock, nullptr};
    });
    ContentImageStore::SetInstance(cache_.get());

    const std::unique_ptr<QueueHolder> listing = OpenWithListingHeld(45);
    QelRDMContentFolder* shows = UserFolder(45);
    ASSERT_TRUE(shows && shows->ChildrenBeingRead());

    MarkLine();
    shows->LoadContent();  // the view
    listing->Release();
    ASSERT_TRUE(PollUntil([&] { return shows->ChildCount() == 3; }, 60000));
    ASSERT_FALSE(cache_->IsIndexed()) << "the listing came while the cache still reads";
    stock.Open();
    ASSERT_TRUE(PollUntil([&] { return cache_->IsIndexed(); }, 60000));
    Drain();

    QList<int> downloaded;
    for (const LineRequest& request : LineRequests(qelpid::BulkDataDownload)) {
        if (!downloaded.contains(quint8(request.data.at(1))))
            downloaded.append(quint8(request.data.at(1)));
    }
    EXPECT_EQ(downloaded, QList<int>{3}) << "only the file the library lacks";
    for (int i = 0; i < shows->ChildCount(); ++i) {
        const auto* item = qobject_cast<const Content*>(shows->Child(i));
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->IsNotLoaded()) << item->GetName().toStdString();
    }
}

// ---- a listing under way ----------------------------------------------------------------------

// A fixture folder copied in the first moments after discovery, while its files are still
// being listed: the copy waits for that listing, which ends by itself, and copies what it
// lists.
TEST_F(FixtureContentGuard, AFolderStillBeingListedIsCopiedOnceItsListingHasCome)
{
    Start(R"([ { "number": 45, "name": "Mine", "files": [ { "number": 1, "name": "Precious" },
                                                      { "number": 2, "name": "Other" } ] } ])");
    ContentLibraryRoot* library = Library([](ContentLibraryRoot& root) {
        MakeFolder(root, QStringLiteral("Show"), QStringLiteral("Old"), 46, {});
    });
    ContentFolder* show = Folder(library, QStringLiteral("Show"));
    const std::unique_ptr<QueueHolder> listing = OpenWithListingHeld(45);
    QelRDMContentFolder* mine = UserFolder(45);
    ASSERT_TRUE(mine);
    ASSERT_FALSE(mine->ChildrenRead()) << "its listing waits";

    ContentCopyOperation copy;
    copy.SetItems({mine});
    copy.SetTarget(show);
    OperationDialog dialog;
    // The long command ends once the copy waits for the listing (or has given up).
    QTimer release;
    release.setInterval(0);
    QObject::connect(&release, &QTimer::timeout, [&] {
        const QString log = dialog.findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText();
        if (log.contains("Waiting for Mine to be listed") || log.contains("could not be read")) {
            release.stop();
            listing->Release();
        }
    });
    release.start();
    Answerer answers;
    EXPECT_TRUE(dialog.Run(&copy));
    EXPECT_TRUE(answers.logs.isEmpty()) << answers.logs.join('\n').toStdString();
    ContentFolder* copied = Folder(show, QStringLiteral("Mine"));
    ASSERT_TRUE(copied);
    EXPECT_EQ(library_test::Describe(copied), (QStringList{"Precious@1", "Other@2"}));
}
