// The content actions over a user library, their dialogs driven by the tests.
#include "content/ContentSource.h"
#include "content/operations/ContentOperation.h"
#include "library/PackageTransfer.h"
#include "content/policies/NamedPolicies.h"
#include "content/ui/ContentActions.h"
#include "library/mosavra/MosavraContentLibraryPackage.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "link/ui/NameDialog.h"
#include "link/ui/NumberDialog.h"
#include "link/ui/Preferences.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/common/TestEnvironment.h"
#include "tests/content/ui/ContentUiTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"
#include "tests/link/TitleBar.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTextEdit>

#include <cerrno>
#include <optional>
#include <cstring>

using namespace content_ui_test;
using library_test::ChildNamed;
using library_test::Describe;
using testing_env::ModalDialogDriver;

namespace {

// The library of a temporary folder: the BREVANT package "Show" with "Shows" (45: Sky at
// 1, Rain at 2) and "Trees" (46).
class ContentActionsTest : public ::testing::Test
{
protected:
    ContentActionsTest()
    {
        Preferences::SetFolder(dir_.path());
        QDir().mkpath(dir_.filePath("lib"));
        library_ = std::make_unique<ContentLibraryRoot>(dir_.filePath("lib"));
        EXPECT_TRUE(library_->CreateFolder("Show", 0, 0, nullptr));
        show_ = qobject_cast<ContentLibraryPackage*>(ChildNamed(library_.get(), "Show"));
        EXPECT_TRUE(show_->CreateFolder("Shows", 45, 0, nullptr));
        EXPECT_TRUE(show_->CreateFolder("Trees", 46, 0, nullptr));
        shows_ = static_cast<ContentFolder*>(ChildNamed(show_, "Shows"));
        trees_ = static_cast<ContentFolder*>(ChildNamed(show_, "Trees"));
        for (const char* name : {"Sky", "Rain"}) {
            auto image = library_test::MakeImage<BrevantImage>(QString::fromLatin1(name), 0, 2);
            image->SetAddress(shows_->ChildCount() + 1);
            EXPECT_TRUE(shows_->AddChild({image.get()}, nullptr));
            image.release();
        }
        sky_ = ChildNamed(shows_, "Sky");
        rain_ = ChildNamed(shows_, "Rain");
    }
    ~ContentActionsTest() override
    {
        QGuiApplication::clipboard()->clear();
        library_.reset();
        library_test::DeleteLaterNodes();
        Preferences::SetFolder(QString());
    }

    // Triggers `action`; the boxes it shows (title, text) are answered with `button`.
    QStringList Boxes(QAction& action, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        QStringList shown;
        ModalDialogDriver dialogs;
        dialogs.Then<QMessageBox>([&](QMessageBox* box) {
            shown << box->windowTitle() << box->text();
            if (box->button(QMessageBox::Cancel) && box->defaultButton())
                shown << QStringLiteral("default ") + box->defaultButton()->text();
            box->button(button) ? box->button(button)->click() : box->accept();
        });
        action.trigger();
        return shown;
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QWidget window_;
    QTemporaryDir dir_;
    std::unique_ptr<ContentLibraryRoot> library_;
    ContentLibraryPackage* show_ = nullptr;
    ContentFolder* shows_ = nullptr;
    ContentFolder* trees_ = nullptr;
    ContentBase* sky_ = nullptr;
    ContentBase* rain_ = nullptr;
};

// Picks `path` in the next file dialog (confirming a replacement), or cancels it.
void ChooseFile(ModalDialogDriver& dialogs, const QString& path)
{
    dialogs.Then<QFileDialog>([path](QFileDialog* dialog) {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // Later: the accept may ask about replacing the file, a modal box of its own that
        // the next step answers.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    });
}

// Triggers `action` (an export or an import), picking `path` in its file dialog.
void TriggerWithFile(QAction& action, const QString& path)
{
    ModalDialogDriver dialogs;
    ChooseFile(dialogs, path);
    action.trigger();
}

// Exports `package` through its action to `archive`, making the archive's folder first.
void ExportTo(QWidget* window, ContentFolder* package, const QString& archive)
{
    QDir().mkpath(QFileInfo(archive).path());
    ContentFolderExportAction exportPackage(window, package);
    TriggerWithFile(exportPackage, archive);
}

} // namespace

TEST_F(ContentActionsTest, TheMenusOfferWhatTheTargetsAllow)
{
    EXPECT_TRUE(ContentBaseRenumberAction::IsApplicable(sky_));
    EXPECT_FALSE(ContentBaseRenumberAction::IsApplicable(show_)) << "the library root has no addresses";
    EXPECT_TRUE(ContentBaseRenameAction::IsApplicable(show_));
    EXPECT_FALSE(ContentBaseRenameAction::IsApplicable(library_.get()));
    EXPECT_FALSE(ContentBaseAutosetAction::IsApplicable({}));
    EXPECT_TRUE(ContentBaseResetAction::IsApplicable({sky_}));
    EXPECT_FALSE(ContentBaseResetAction::IsApplicable({show_}));

    ASSERT_TRUE(ContentBaseCopyAction::IsApplicable({}));
    ContentBaseCopyAction copy(&window_, {});
    copy.trigger();
    ContentMimeSource payload(ContentSource::CutToClipboard, {sky_});
    ASSERT_TRUE(payload.FromMimeData(QGuiApplication::clipboard()->mimeData()));
    EXPECT_EQ(payload.Mode(), 2);
    EXPECT_TRUE(payload.Items().isEmpty());
    EXPECT_FALSE(ContentFolderPasteAction::IsApplicable(trees_)) << "an empty payload pastes nothing";

    EXPECT_TRUE(ContentFolderExportAction::IsApplicable(show_));
    EXPECT_FALSE(ContentFolderExportAction::IsApplicable(library_.get()));
    EXPECT_FALSE(ContentFolderExportAction::IsApplicable(shows_));
    EXPECT_TRUE(ContentFolderImportAction::IsApplicable(library_.get()));
    EXPECT_FALSE(ContentFolderImportAction::IsApplicable(show_));

    EXPECT_EQ(ContentFolderNewAction(&window_, library_.get(), 0).text(), "New BREVANT Package");
    EXPECT_EQ(ContentFolderNewAction(&window_, library_.get(), 1).text(), "New Cindral Package");
    EXPECT_TRUE(ContentFolderNewAction::IsApplicable(library_.get(), 1));
    EXPECT_FALSE(ContentFolderNewAction::IsApplicable(library_.get(), 2));
    EXPECT_EQ(ContentFolderNewAction(&window_, show_, 0).text(), "New BREVANT Folder");

    // A Mosavra package offers New only with a creator, which then runs instead.
    BrevantMosavraContentLibraryPackage mosavra(BREVANTMOSAVRAContentPackagePolicy::Instance(), nullptr, "BREVANT",
                                                Path("mosavra/BREVANT"));
    EXPECT_FALSE(ContentFolderNewAction::IsApplicable(&mosavra, 0));
    EXPECT_TRUE(ContentFolderImportAction::IsApplicable(&mosavra));
    EXPECT_TRUE(ContentFolderExportAction::IsApplicable(&mosavra));
    QWidget* createdOver = nullptr;
    ContentFolderNewAction::SetMosavraCreator([&](QWidget* parent) { createdOver = parent; });
    EXPECT_TRUE(ContentFolderNewAction::IsApplicable(&mosavra, 0));
    ContentFolderNewAction(&window_, &mosavra, 0).trigger();
    EXPECT_EQ(createdOver, &window_);
    ContentFolderNewAction::SetMosavraCreator({});
}

TEST_F(ContentActionsTest, ACutPastedIntoAnotherFolderMovesAndLeavesTheClipboard)
{
    OperationConfirmer confirmer;
    ASSERT_TRUE(ContentBaseCutAction::IsApplicable({sky_}));
    ContentBaseCutAction(&window_, {sky_}).trigger();
    ASSERT_TRUE(ContentFolderPasteAction::IsApplicable(trees_));
    EXPECT_FALSE(ContentFolderPasteAction::IsApplicable(library_.get())) << "an image does not go into the root";
    ContentFolderPasteAction(&window_, trees_).trigger();
    EXPECT_EQ(Describe(shows_), QStringList{"Rain@2"});
    EXPECT_EQ(Describe(trees_), QStringList{"Sky@1"});
    const QMimeData* left = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(left && left->hasFormat(ContentSourceMimeType)) << "the moved original took its payload along";
    EXPECT_EQ(confirmer.confirmed, 0);
}

TEST_F(ContentActionsTest, AFolderCutFromOnePackagePastedIntoAnotherOfItsFamilyMoves)
{
    OperationConfirmer confirmer;
    ASSERT_TRUE(library_->CreateFolder("Other", 0, 0, nullptr));
    auto* other = static_cast<ContentFolder*>(ChildNamed(library_.get(), "Other"));
    ContentBaseCutAction(&window_, {shows_}).trigger();
    ASSERT_TRUE(ContentFolderPasteAction::IsApplicable(other));
    ContentFolderPasteAction(&window_, other).trigger();
    library_test::DeleteLaterNodes();

    EXPECT_EQ(Describe(show_), QStringList{"Trees@46"});
    EXPECT_EQ(Describe(other), QStringList{"Shows@45"});
    EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(other, "Shows"))), (QStringList{"Sky@1", "Rain@2"}));
    EXPECT_EQ(library_test::Entries(Path("lib/Show")), (QStringList{"Trees", "config.xml"}));
    EXPECT_EQ(library_test::Entries(Path("lib/Other/Shows")), (QStringList{"Rain.bvi", "Sky.bvi", "config.xml"}));
    const QMimeData* left = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(left && left->hasFormat(ContentSourceMimeType)) << "the moved folder took its payload along";
    EXPECT_EQ(confirmer.confirmed, 0);
}

TEST_F(ContentActionsTest, DeleteAsksFirstAndCancelIsTheDefault)
{
    ContentBaseRemoveAction one(&window_, {sky_});
    EXPECT_EQ(Boxes(one, QMessageBox::Cancel),
              (QStringList{"Delete Item", "Are you sure you want to delete this item and ALL items it contains?",
                           "default Cancel"}));
    EXPECT_EQ(Describe(shows_), (QStringList{"Sky@1", "Rain@2"}));

    ContentBaseRemoveAction two(&window_, {sky_, rain_});
    EXPECT_EQ(Boxes(two, QMessageBox::Ok),
              (QStringList{"Delete Items", "Are you sure you want to delete these items and ALL items they contain?",
                           "default Cancel"}));
    EXPECT_TRUE(Describe(shows_).isEmpty());
}

// Enter answers the question as its default button does, as a person's key on the box's
// window: Cancel, which deletes nothing.
TEST_F(ContentActionsTest, EnterOnTheDeleteQuestionIsItsDefaultCancel)
{
    window_.show();
    ContentBaseRemoveAction remove(&window_, {sky_});
    bool answered = false;
    ModalDialogDriver dialogs;
    dialogs.Then<QMessageBox>([&](QMessageBox* box) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        answered = !box->isVisible();
        if (!answered)
            box->reject();  // so that the test goes on
    });
    remove.trigger();
    EXPECT_TRUE(answered) << "Enter closed the question";
    EXPECT_EQ(Describe(shows_), (QStringList{"Sky@1", "Rain@2"}));
}

TEST_F(ContentActionsTest, RefusedChangesAreReportedAndAGoneTargetChangesNothing)
{
    ContentBaseRenameAction rename(&window_, sky_);
    ModalDialogDriver names;
    names.Then<NameDialog>([](NameDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText("Rain");
        dialog->accept();
    });
    EXPECT_EQ(Boxes(rename), (QStringList{"Rename Failed", "The item could not be renamed"}));

    ContentBaseRenumberAction renumber(&window_, sky_);
    ModalDialogDriver addresses;
    addresses.Then<AddressDialog>([](AddressDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText("300");
        dialog->accept();
    });
    EXPECT_EQ(Boxes(renumber), (QStringList{"Edit DMX Failed", "The item address could not be changed"}));

    ContentFolderNewAction create(&window_, show_, 0);
    ModalDialogDriver folders;
    folders.Then<NameDialog>([](NameDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText("Trees");
        dialog->accept();
    });
    EXPECT_EQ(Boxes(create), (QStringList{"New BREVANT Folder Failed", "The folder could not be created"}));
    EXPECT_EQ(Describe(shows_), (QStringList{"Sky@1", "Rain@2"}));

    // The item goes while its name is asked for.
    ContentBaseRenameAction late(&window_, rain_);
    ModalDialogDriver dying;
    dying.Then<NameDialog>([&](NameDialog* dialog) {
        ASSERT_TRUE(shows_->RemoveChild(rain_, nullptr));
        library_test::DeleteLaterNodes();
        dialog->findChild<QLineEdit*>()->setText("Hail");
        dialog->accept();
    });
    EXPECT_TRUE(Boxes(late).isEmpty());
    EXPECT_EQ(Describe(shows_), QStringList{"Sky@1"});
}

TEST_F(ContentActionsTest, ExportWritesAPackageThatImportBringsBack)
{
    OperationConfirmer confirmer;
    QDir().mkpath(Path("out"));
    const QString archive = Path("out/Show.qelpkg");
    ContentFolderExportAction exportShow(&window_, show_);

    // Cancelled: nothing written, nothing remembered.
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, QString());
        exportShow.trigger();
    }
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_TRUE(ScopedPreferences()->LastPath(Preferences::kContentExport).isEmpty());

    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, archive);
        exportShow.trigger();
    }
    QProcess tar;
    tar.start("tar", {"-tzf", archive});
    ASSERT_TRUE(tar.waitForFinished());
    const QString listing = QString::fromUtf8(tar.readAllStandardOutput());
    EXPECT_TRUE(listing.contains("Shows/")) << listing.toStdString();
    EXPECT_EQ(ScopedPreferences()->LastPath(Preferences::kContentExport), Path("out"));
    EXPECT_EQ(confirmer.confirmed, 0);

    // A second export that cannot be written leaves the first whole, and the operation
    // dialog says why.
    const QByteArray before = library_test::ReadBytes(archive);
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, archive);
        dialogs.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        testing_env::ScopedFileSizeLimit limit(64);
        exportShow.trigger();
    }
    ASSERT_EQ(confirmer.logs.size(), 1);
    EXPECT_TRUE(confirmer.logs[0].contains(QStringLiteral("could not be written: ") +
                                           QString::fromLocal8Bit(std::strerror(EFBIG))))
        << confirmer.logs[0].toStdString();
    EXPECT_EQ(library_test::ReadBytes(archive), before);

    // Imported into a library without it.
    QDir().mkpath(Path("second"));
    ContentLibraryRoot second(Path("second"));
    ContentFolderImportAction import(&window_, &second);
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, archive);
        import.trigger();
    }
    EXPECT_EQ(Describe(&second), QStringList{"Show@0"});
    EXPECT_EQ(Describe(static_cast<ContentFolder*>(second.Child(0))), (QStringList{"Shows@45", "Trees@46"}));
    EXPECT_EQ(ScopedPreferences()->LastPath(Preferences::kContentFolderImport), Path("out"));
}

// The whole import runs behind the operation dialog, the reading of the archive too: while
// a large archive is read the window's event loop keeps running, and a Cancel during the
// reading leaves the library as it was. So for a package and for a collage archive.
TEST_F(ContentActionsTest, AnImportReadsBehindItsDialogAndACancelWhileReadingChangesNothing)
{
    QDir().mkpath(Path("mosavra"));
    library_test::ScopedSearchPath mosavraRoot("MosavraContentLibraryRoot", Path("mosavra"));
    MosavraContentLibraryRoot::DestroyInstance();
    const QByteArray image = library_test::ReadBytes(Path("lib/Show/Shows/Sky.bvi"));
    struct Case {
        ContentFolder* folder;
        QString archive;
        QByteArray config;
        QString directory;
    };
    const QList<Case> cases{
        {library_.get(), Path("Big.qelpkg"), R"(<objects policy="BREVANTContentPackagePolicy"/>)", Path("lib")},
        {MosavraContentLibraryRoot::Instance()->Package(0), Path("Big.brevantcollage"),
         R"(<objects policy="BREVANTMOSAVRAContentPackagePolicy"/>)", Path("mosavra/BREVANT")}};
    for (const Case& each : cases) {
        using archive_test::TarMember;
        // Four gigabytes of zeros, in a few megabytes: reading it would take seconds.
        archive_test::WriteTarWithZeros(each.archive,
                                        {{"config.xml", TarMember::File, each.config},
                                         {"F", TarMember::Directory, {}},
                                         {"F/F_7.bvi", TarMember::File, image}},
                                        "F/zeros.bin", qint64(4) << 30);
        const QStringList before = Describe(each.folder);
        const QStringList onDisk = library_test::Entries(each.directory);

        // A timer of the window's thread: it fires while the archive is read, and cancels.
        int ticks = 0;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&ticks] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<OperationDialog*>(widget);
                auto* status = dialog ? dialog->findChild<QLabel*>("statusLabel") : nullptr;
                if (status && status->text().startsWith("Reading") && ++ticks == 3)
                    dialog->findChild<QPushButton*>("cancelButton")->click();
            }
        });
        watcher.start();
        ContentFolderImportAction import(&window_, each.folder);
        TriggerWithFile(import, each.archive);
        watcher.stop();

        EXPECT_GE(ticks, 3) << each.archive.toStdString();
        EXPECT_EQ(Describe(each.folder), before);
        EXPECT_EQ(library_test::Entries(each.directory), onDisk);
    }
    ContentLibraryRoot reread(Path("lib"));
    EXPECT_EQ(Describe(&reread), QStringList{"Show@0"});
    MosavraContentLibraryRoot::DestroyInstance();
}

// A package archive of `folders` folders of 250 small images each ("A1"…), their addresses
// in their config.xml: the package of a large import, made cheaply.
void WriteLargePackage(const QString& archive, const QByteArray& image, int folders)
{
    using archive_test::TarMember;
    QList<TarMember> members{{"config.xml", TarMember::File, R"(<objects policy="BREVANTContentPackagePolicy"/>)"}};
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("G%1").arg(f + 1, 3, 10, QLatin1Char('0'));
        QByteArray config = R"(<objects policy="BREVANTContentFolderPolicy">)";
        for (int i = 1; i <= 250; ++i) {
            const QString name = QStringLiteral("image %1").arg(i);
            members.append({folder + QLatin1Char('/') + name + QStringLiteral(".bvi"), TarMember::File, image});
            config += QStringLiteral(R"(<content name="%1" address="%2"/>)").arg(name).arg(i).toUtf8();
        }
        members.append({folder + QStringLiteral("/config.xml"), TarMember::File, config + "</objects>"});
    }
    archive_test::WriteTar(archive, members);
}

// An operation that runs another, telling `onText` of each line the other sends (on the
// operation's thread) before it goes on.
class TappedOperation : public ContentOperation
{
public:
    TappedOperation(ContentOperation& inner, std::function<void(const QString&)> onText)
        : inner_(inner), onText_(std::move(onText))
    {
    }
    QString Title() override { return inner_.Title(); }
    bool IsValid() override { return inner_.IsValid(); }
    int Run(IFeedback* feedback) override
    {
        Tap tap(feedback, onText_);
        return inner_.Run(&tap);
    }

private:
    class Tap : public IFeedback
    {
    public:
        Tap(IFeedback* parent, const std::function<void(const QString&)>& onText) : parent_(parent), onText_(onText) {}
        void AddString(QString text, FeedbackStatus status) override
        {
            parent_->AddString(text, status);
            onText_(text);
        }
        void SetTotal(int total) override { parent_->SetTotal(total); }
        void SetCurrent(int current) override { parent_->SetCurrent(current); }
        void Finished(FeedbackResult result) override { parent_->Finished(result); }
        bool IsCancelled() override { return parent_->IsCancelled(); }

    private:
        IFeedback* parent_;
        const std::function<void(const QString&)>& onText_;
    };

    ContentOperation& inner_;
    std::function<void(const QString&)> onText_;
};

// The end of a large import — its images given the library's form, one line of the log
// each, the package moved in and listed — leaves the window's event loop turning, so a
// Cancel pressed then is heard: before the package is moved in it takes everything back,
// after it the dialog says that it came too late and waits to be read, its log whole.
//
// How long the window may stand still is a time (a fraction of a second at 25,000 images,
// which bench/compare-import-window measures), and a time depends on the machine: here the
// bound is held as the work the window does between two turns of a timer of its own. What
// held it before was the log taking every line as it came, tens of microseconds each, more
// than the import takes to send one: the log now takes a share of the lines at a turn,
// however many wait.
//
// Neither thread's pace decides what happens: the import holds the window, as a loaded
// machine does, from its first image's line until it has come to the moment of the case, so
// that its lines wait for the log; there it waits itself until the window has turned three
// times and pressed Cancel.
TEST_F(ContentActionsTest, TheWindowKeepsAnsweringAsALargeImportEndsAndHearsACancelThen)
{
    OperationConfirmer confirmer;
    const QString archive = Path("Large.qelpkg");
    constexpr int kFolders = 12;
    constexpr int kImages = kFolders * 250; // a line of "Copying …" each
    WriteLargePackage(archive, library_test::ReadBytes(Path("lib/Show/Shows/Sky.bvi")), kFolders);
    const QStringList before = Describe(library_.get());
    const QStringList onDisk = library_test::Entries(Path("lib"));
    // Only a program that never lets go makes either thread wait this long.
    constexpr int kStuckMs = 120'000;

    // Where the import waits for the Cancel: at the `nth` line that starts with `line`.
    const struct {
        QString line;
        int nth;
        bool kept; // the package is the library's: the Cancel came too late
    } cases[] = {
        {"Copying", kImages, false},
        {"Large is imported; it can no longer be cancelled", 1, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line.toStdString());
        // The import's thread: the lines it has sent, and the two hand-overs.
        QAtomicInt linesSent = 0;
        int imagesSent = 0;
        int linesOfTheMoment = 0;
        QSemaphore atTheMoment;
        QSemaphore cancelPressed;
        bool importWaited = false;
        bool windowHeld = false;
        auto onLine = [&](const QString& text) {
            linesSent.fetchAndAddOrdered(1);
            if (text.startsWith("Copying") && ++imagesSent == 1)
                QMetaObject::invokeMethod(
                    &window_, [&] { windowHeld = atTheMoment.tryAcquire(1, kStuckMs); }, Qt::QueuedConnection);
            if (text.startsWith(each.line) && ++linesOfTheMoment == each.nth) {
                atTheMoment.release();
                importWaited = cancelPressed.tryAcquire(1, kStuckMs);
            }
        };

        // A timer of the window's thread: at each of its turns it notes how many lines the
        // log took since the turn before; once the window has been held it counts its turns,
        // and at the third one notes how many lines the log had still to take, and cancels.
        int ticks = 0;
        int mostLinesInATurn = 0;
        int logLines = 0;
        int waitingAtCancel = 0;
        QPointer<OperationDialog> watched;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = window_.findChild<OperationDialog*>();
            if (!dialog)
                return;
            // The lines and the empty one after the last.
            const int lines = dialog->findChild<QTextEdit*>("log")->document()->blockCount() - 1;
            if (dialog == watched)
                mostLinesInATurn = std::max(mostLinesInATurn, lines - logLines);
            watched = dialog;
            logLines = lines;
            if (!windowHeld || ++ticks != 3)
                return;
            waitingAtCancel = linesSent.loadAcquire() - lines;
            dialog->findChild<QPushButton*>("cancelButton")->click();
            cancelPressed.release();
        });
        watcher.start();
        const int confirmedBefore = confirmer.confirmed;
        const ArchiveResult imported = PackageTransfer::ImportPackage(archive, library_.get(), [&](ContentOperation& import) {
            TappedOperation tapped(import, onLine);
            OperationDialog dialog(&window_);
            return dialog.Run(&tapped);
        });
        watcher.stop();

        ASSERT_TRUE(windowHeld) << "the import came to the moment";
        ASSERT_TRUE(importWaited) << "the window turned three times and pressed Cancel";
        EXPECT_GT(waitingAtCancel, 0) << "the window's event loop turned while the log still took the import's lines";
        // Some 20 ms of the log's work at tens of microseconds a line: well inside a quarter
        // of a second, on a loaded machine too.
        constexpr int kMostLinesInATurn = 500;
        EXPECT_LE(mostLinesInATurn, kMostLinesInATurn) << "the lines the log took between two turns of the window's event loop";
        if (!each.kept) {
            EXPECT_EQ(imported.Message(), "The import of Large was cancelled");
            EXPECT_EQ(Describe(library_.get()), before);
            EXPECT_EQ(library_test::Entries(Path("lib")), onDisk) << "the cancel took everything back";
            EXPECT_EQ(confirmer.confirmed, confirmedBefore);
            continue;
        }
        EXPECT_TRUE(imported.Ok()) << imported.Message().toStdString();
        ASSERT_EQ(confirmer.confirmed, confirmedBefore + 1) << "a cancel that came too late is told, not passed over";
        EXPECT_EQ(confirmer.texts.last(), "Operation Completed: the Cancel came too late to stop it");
        const QStringList logged = confirmer.logs.last().split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(logged.size(), linesSent.loadAcquire()) << "the outcome shows once the log holds every line";
        EXPECT_EQ(logged.filter(QRegularExpression("^Copying")).size(), kImages);
        EXPECT_TRUE(logged.contains("Large is imported; it can no longer be cancelled"));
        EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(library_.get(), "Large"))).size(), kFolders);
    }
}

// Cancel pressed once the package is in the library: the import is whole, and its dialog
// does not close over the Cancel as if it had not been pressed.
TEST_F(ContentActionsTest, ACancelAfterThePackageIsInIsToldItCameTooLate)
{
    OperationConfirmer confirmer;
    const QString archive = Path("out/Show.qelpkg");
    ExportTo(&window_, show_, archive);
    bool cancelled = false;
    const ArchiveResult imported = PackageTransfer::ImportPackage(archive, library_.get(), [&](ContentOperation& import) {
        TappedOperation tapped(import, [&](const QString& text) {
            if (!text.contains("it can no longer be cancelled"))
                return;
            // Pressed on the window's thread before the import goes on.
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    auto* dialog = window_.findChild<OperationDialog*>();
                    ASSERT_NE(dialog, nullptr);
                    dialog->findChild<QPushButton*>("cancelButton")->click();
                    cancelled = true;
                },
                Qt::BlockingQueuedConnection);
        });
        OperationDialog dialog(&window_);
        return dialog.Run(&tapped);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(imported.Ok()) << imported.Message().toStdString();
    ASSERT_EQ(confirmer.confirmed, 1) << "the dialog waited to be read";
    EXPECT_EQ(confirmer.texts[0], "Operation Completed: the Cancel came too late to stop it");
    EXPECT_TRUE(confirmer.logs[0].contains("Show (2) is imported; it can no longer be cancelled")) << confirmer.logs[0].toStdString();
    EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(library_.get(), "Show (2)"))),
              (QStringList{"Shows@45", "Trees@46"}));
}

TEST_F(ContentActionsTest, APackageImportedUnderATakenNameComesInUnderTheNextFreeName)
{
    OperationConfirmer confirmer;
    const QString archive = Path("out/Show.qelpkg");
    ExportTo(&window_, show_, archive);
    ASSERT_TRUE(QFile::exists(archive));

    ContentFolderImportAction import(&window_, library_.get());
    TriggerWithFile(import, archive);
    TriggerWithFile(import, archive);
    EXPECT_EQ(confirmer.confirmed, 0) << "both imports succeeded";
    const QStringList packages{"Show@0", "Show (2)@0", "Show (3)@0"};
    ASSERT_EQ(Describe(library_.get()), packages);
    for (const QString name : {"Show (2)", "Show (3)"}) {
        EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(library_.get(), name))),
                  (QStringList{"Shows@45", "Trees@46"}));
        EXPECT_EQ(library_test::Entries(Path("lib/" + name)), (QStringList{"Shows", "Trees", "config.xml"}));
        EXPECT_EQ(library_test::Entries(Path("lib/" + name + "/Shows")),
                  (QStringList{"Rain.bvi", "Sky.bvi", "config.xml"}));
    }
    ContentLibraryRoot again(Path("lib"));
    EXPECT_EQ(Describe(&again), packages);
}

// An export into a folder that does not exist, or that the user cannot write, is refused
// before anything is copied, and the warning's own text says why.
TEST_F(ContentActionsTest, AnExportToAFolderThatCannotTakeTheArchiveCopiesNothingAndSaysWhy)
{
    OperationConfirmer confirmer;
    QDir().mkpath(Path("locked"));
    const struct Case {
        const char* what;
        QString archive;
        bool readOnly;
        int error;
    } cases[] = {
        {"a folder that does not exist", Path("gone/Show.qelpkg"), false, ENOENT},
        {"a read-only folder", Path("locked/Show.qelpkg"), true, EACCES},
    };
    ContentFolderExportAction exportShow(&window_, show_);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        std::optional<library_test::ScopedReadOnlyFolder> locked;
        if (each.readOnly) {
            locked.emplace(dir_.path(), Path("locked"));
            if (!locked->Active())
                GTEST_SKIP() << "no user to whom the folder is read-only";
        }
        // Whether an operation ran: it would copy the package's images.
        int operations = 0;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] { operations += !window_.findChildren<OperationDialog*>().isEmpty(); });
        watcher.start();
        QStringList shown;
        {
            ModalDialogDriver dialogs;
            ChooseFile(dialogs, each.archive);
            dialogs.Then<QMessageBox>([&](QMessageBox* box) {
                shown << box->windowTitle() << box->text();
                box->accept();
            });
            exportShow.trigger();
        }
        watcher.stop();
        locked.reset();
        // (The file dialog may spell a folder that does not exist as it sees fit.)
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0], "Export Failed");
        EXPECT_TRUE(shown[1].startsWith("Show can't be exported to \"") &&
                    shown[1].endsWith(QStringLiteral("/Show.qelpkg\": %1").arg(QString::fromLocal8Bit(std::strerror(each.error)))))
            << shown[1].toStdString();
        EXPECT_EQ(operations, 0) << "nothing was copied";
        EXPECT_FALSE(QFileInfo::exists(each.archive));
    }
}

TEST_F(ContentActionsTest, ExportReplacesAFileNamedWithoutItsSuffixOnlyWhenTheUserAgrees)
{
    OperationConfirmer confirmer;
    const QString archive = Path("out/Show.qelpkg");
    ExportTo(&window_, show_, archive);
    const QByteArray first = library_test::ReadBytes(archive);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(show_->CreateFolder("Extra", 47, 0, nullptr));
    ContentFolderExportAction exportShow(&window_, show_);

    // "Show" typed: the file it means exists, and the user keeps it.
    QStringList asked;
    const auto answer = [&](QMessageBox::StandardButton button) {
        return [&asked, button](QMessageBox* box) {
            asked << box->text();
            box->button(button)->click();
        };
    };
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, Path("out/Show"));
        dialogs.Then<QMessageBox>(answer(QMessageBox::No));
        dialogs.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        exportShow.trigger();
        EXPECT_TRUE(dialogs.Done());
    }
    EXPECT_EQ(asked, QStringList{"Show.qelpkg already exists.\nDo you want to replace it?"});
    EXPECT_EQ(library_test::ReadBytes(archive), first);
    EXPECT_FALSE(QFile::exists(Path("out/Show")));

    // Agreed: replaced.
    asked.clear();
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, Path("out/Show"));
        dialogs.Then<QMessageBox>(answer(QMessageBox::Yes));
        exportShow.trigger();
        EXPECT_TRUE(dialogs.Done());
    }
    EXPECT_EQ(asked.size(), 1);
    QProcess tar;
    tar.start("tar", {"-tzf", archive});
    ASSERT_TRUE(tar.waitForFinished());
    EXPECT_TRUE(QString::fromUtf8(tar.readAllStandardOutput()).contains("Extra/"));

    // A name with a dot of its own gets the suffix too, and is asked about as well.
    asked.clear();
    ASSERT_TRUE(QFile::copy(archive, Path("out/My.Show.qelpkg")));
    const QByteArray kept = library_test::ReadBytes(Path("out/My.Show.qelpkg"));
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, Path("out/My.Show"));
        dialogs.Then<QMessageBox>(answer(QMessageBox::No));
        exportShow.trigger();
        EXPECT_TRUE(dialogs.Done());
    }
    EXPECT_EQ(asked, QStringList{"My.Show.qelpkg already exists.\nDo you want to replace it?"});
    EXPECT_EQ(library_test::ReadBytes(Path("out/My.Show.qelpkg")), kept);
    EXPECT_FALSE(QFile::exists(Path("out/My.Show")));
    EXPECT_EQ(confirmer.confirmed, 0);
}

// Whether the file dialog asks (a name it completes with the suffix) or the export does (a
// name with a dot of its own), the question shows its whole title, "Select a location to
// save", and its buttons.
TEST_F(ContentActionsTest, TheQuestionBeforeAnExportReplacesAFileShowsItsWholeTitle)
{
    OperationConfirmer confirmer;
    const QString archive = Path("out/Show.qelpkg");
    ExportTo(&window_, show_, archive);
    ASSERT_TRUE(QFile::copy(archive, Path("out/My.Show.qelpkg")));
    ContentFolderExportAction exportShow(&window_, show_);
    for (const char* typed : {"out/Show", "out/My.Show"}) {
        SCOPED_TRACE(typed);
        QStringList titles;
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, Path(typed));
        dialogs.Then<QMessageBox>([&](QMessageBox* question) {
            titles << question->windowTitle();
            link_ui_test::ExpectFitted(question);
            question->button(QMessageBox::No)->click();
        });
        // The file dialog's own question leaves it open.
        if (QString(typed) == "out/Show")
            dialogs.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        exportShow.trigger();
        EXPECT_TRUE(dialogs.Done());
        EXPECT_EQ(titles, QStringList{"Select a location to save"});
    }
    EXPECT_EQ(confirmer.confirmed, 0);
}

TEST_F(ContentActionsTest, AnImageExportsToAGifOrSaysItCannot)
{
    ASSERT_TRUE(ExportToGIFAction::IsApplicable(static_cast<Content*>(sky_)));
    ExportToGIFAction gif(&window_, static_cast<Content*>(sky_));
    {
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, Path("sky.gif"));
        gif.trigger();
    }
    EXPECT_EQ(library_test::ReadBytes(Path("sky.gif")).left(6), "GIF89a");
    EXPECT_EQ(QImageReader(Path("sky.gif")).size(), QSize(256, 256));

    // A GIF that cannot be written says why, below the warning's own text, and leaves the
    // old file whole: a folder gone meanwhile, a full disk.
    const QByteArray before = library_test::ReadBytes(Path("sky.gif"));
    const struct
    {
        const char* what;
        QString path;
        rlim_t limit; // the largest file that may be written; RLIM_INFINITY for any
        QString reason;
    } cases[] = {
        {"a folder gone", Path("missing/sky.gif"), RLIM_INFINITY,
         QStringLiteral("\"%1\" cannot be opened: %2").arg(Path("missing/sky.gif"), std::strerror(ENOENT))},
        {"a full disk", Path("sky.gif"), 64,
         QStringLiteral("\"%1\" could not be written: %2").arg(Path("sky.gif"), std::strerror(EFBIG))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        ModalDialogDriver dialogs;
        ChooseFile(dialogs, c.path);
        if (QFile::exists(c.path))
            dialogs.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        dialogs.Then<QMessageBox>([&](QMessageBox* box) {
            shown << box->windowTitle() << box->text() << box->informativeText();
            box->accept();
        });
        {
            testing_env::ScopedFileSizeLimit limit(c.limit);
            gif.trigger();
        }
        EXPECT_EQ(shown, (QStringList{"Error", "Unable to export image", c.reason}));
        EXPECT_EQ(library_test::ReadBytes(Path("sky.gif")), before);
    }
}

// The image goes while its file is chosen: that is no failure to tell, and nothing is written.
TEST_F(ContentActionsTest, AnImageGoneWhileItsGifIsPlacedEndsTheExportSilently)
{
    ExportToGIFAction gif(&window_, static_cast<Content*>(rain_));
    ModalDialogDriver dialogs;
    dialogs.Then<QFileDialog>([&](QFileDialog* dialog) {
        ASSERT_TRUE(shows_->RemoveChild(rain_, nullptr));
        library_test::DeleteLaterNodes();
        dialog->selectFile(Path("rain.gif"));
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    });
    EXPECT_TRUE(Boxes(gif).isEmpty());
    EXPECT_TRUE(dialogs.Done());
    EXPECT_FALSE(QFile::exists(Path("rain.gif")));
}
