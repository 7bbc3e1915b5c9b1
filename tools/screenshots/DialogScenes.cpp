/*
 * Takes the pictures of the small dialogs and message boxes. Each scene stages what its dialog
 * needs (a failing operation, a file to be replaced, a fixture's user content), opens the dialog
 * through the program's own code and answers it from a timer, because the opening call returns
 * only once the dialog has closed. TakeDialogScenes runs the scenes in a fixed order and stops at
 * the first failure. The cancelled copy needs the fixtures discovered and the user library's
 * "Show" package seeded.
 */
#include "tools/screenshots/DialogScenes.h"

#include "app/shell/VelmoraMainWindow.h"
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/ContentSource.h"
#include "content/ui/ContentDrop.h"
#include "fixtures/QelRDM.h"
#include "fixtures/tree/QelRDMContentRoot.h"
#include "content/ui/ContentActions.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/commands/CommManager.h"
#include "link/commands/Command.h"
#include "link/devices/DeviceManager.h"
#include "link/operation/Operation.h"
#include "link/ui/NameDialog.h"
#include "link/ui/OperationDialog.h"
#include "tools/screenshots/Shooting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// The demo rig's first fixture of the first LED family, "Stage left".
constexpr quint64 kStageLeft = 0x7FF0'0000'0101ull;
// How long an upload waits for the person's Cancel at the most (real time).
constexpr int kPersonWaitMs = 30000;

// A copy into the user library that failed part-way, with a warning and an error line.
class FailedCopy : public Operation
{
public:
    QString Title() override { return QStringLiteral("Copying My Show to User Content"); }
    // The total is 3 but the run stops at 2 and returns Failure, so the dialog ends on a failed
    // run two thirds of the way through, its log holding a normal line, a warning and an error.
    int Run(IFeedback* feedback) override
    {
        feedback->SetTotal(3);
        feedback->AddString(QStringLiteral("Creating folder My Show in User Content"), FeedbackNormal);
        feedback->SetCurrent(1);
        feedback->AddString(QStringLiteral("Copying Opening to My Show"), FeedbackNormal);
        feedback->AddString(QStringLiteral("Sunrise was renamed Sunrise1: My Show holds a Sunrise already"),
                            FeedbackWarning);
        feedback->SetCurrent(2);
        feedback->AddString(QStringLiteral("Washes could not be written to My Show: the disk is full"), FeedbackError);
        return Operation::Failure;
    }
};

// The timer runs inside the dialog's own event loop. It takes a visible, exposed OK button as the
// end of the run, opens the details, lets them lay out for 50 ms, grabs, then clicks OK, which
// lets Run return.
bool TakeFailedOperation(Shooter& shooter)
{
    OperationDialog dialog;
    FailedCopy copy;
    bool saved = false;
    // The dialog runs its own event loop: it is grabbed from a timer of that loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        if (!ok->isVisible() || !QTest::qWaitForWindowExposed(&dialog))
            return;
        poll.stop();
        dialog.findChild<QPushButton*>(QStringLiteral("detailsButton"))->click();
        QTest::qWait(50);
        saved = shooter.Save(QStringLiteral("operation-failed.png"), Grab(dialog));
        ok->click();
    });
    // The poll must be started before Run, which returns only after OK has been clicked.
    poll.start(10);
    dialog.Run(&copy);
    return saved;
}

// The folder of `parent` named `name`; null when there is none.
ContentFolder* FolderNamed(ContentFolder* parent, const QString& name)
{
    // The whole scan is made under ContentMutex. A child of that name that is not a folder gives
    // null through qobject_cast, and a later child of the same name is not tried.
    const ContentLocker lock(&ContentMutex);
    for (int i = 0; i < parent->ChildCount(); ++i) {
        if (parent->Child(i)->GetName() == name)
            return qobject_cast<ContentFolder*>(parent->Child(i));
    }
    return nullptr;
}

// Only the top level of the user library is searched.
ContentFolder* UserPackage(const QString& name)
{
    return FolderNamed(ContentLibraryRoot::Instance(), name);
}

// The package "Show" exported over a file of its name: the file dialog asks before it
// replaces it, and is told no, then cancelled.
bool TakeExportReplace(VelmoraMainWindow& window, const QDir& work, Shooter& shooter)
{
    ContentFolder* show = UserPackage(QStringLiteral("Show"));
    // An empty file is written at the path the export will choose, so the file dialog has a file
    // to ask about, and it is closed before the export starts.
    const QString existing = work.filePath(QStringLiteral("Show.qelpkg"));
    QFile file(existing);
    if (!show || !file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot stage an export over a file\n");
        return false;
    }
    file.close();
    ContentFolderExportAction exportShow(&window, show);
    bool saved = false;
    // The three steps come in order. The file dialog selects the existing file and accepts it from
    // a zero timer, so the step returns first. The replace question is grabbed and answered No.
    // The file dialog that shows again is rejected, which ends the export.
    const bool answered = AnswerModals([&] { exportShow.trigger(); },
                                       {[&](QWidget* modal) {
                                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                                            if (!dialog)
                                                return false;
                                            dialog->selectFile(existing);
                                            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
                                            return true;
                                        },
                                        [&](QWidget* modal) {
                                            auto* question = qobject_cast<QMessageBox*>(modal);
                                            if (!question)
                                                return false;
                                            saved = shooter.Save(QStringLiteral("export-replace.png"), Grab(*question));
                                            question->button(QMessageBox::No)->click();
                                            return true;
                                        },
                                        [](QWidget* modal) {
                                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                                            if (dialog)
                                                dialog->reject();
                                            return dialog != nullptr;
                                        }});
    // The scene holds only when every dialog was answered and the question was saved.
    return answered && saved;
}

// The operation dialog whose work is shown or has ended; null when none shows.
OperationDialog* ShownOperationDialog()
{
    // The first visible top-level operation dialog is taken.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<OperationDialog*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The user library's folder "Opening" copied to the user content of the demo rig's
// "Stage left", cancelled by the person while the third image goes up: the dialog says
// what stays on the fixture.
bool TakeCancelledCopy(VelmoraMainWindow& window, Shooter& shooter)
{
    // The fixture is looked up by unique id, and qobject_cast gives null when it is not a QelRDM.
    auto* fixture = qobject_cast<QelRDM*>(DeviceManager::Instance()->FindDevice(kStageLeft));
    ContentFolder* show = UserPackage(QStringLiteral("Show"));
    ContentFolder* opening = show ? FolderNamed(show, QStringLiteral("Opening")) : nullptr;
    ContentFolder* user = fixture ? fixture->GetUserContentGroup() : nullptr;
    // The copy is not dropped until the fixture's content root has read its children, bounded by
    // the step limit.
    if (!opening || !user || !WaitFor([fixture] { return fixture->ContentRoot()->ChildrenRead(); })) {
        std::fprintf(stderr, "cannot stage a copy to the fixture\n");
        return false;
    }
    // The third upload waits on the command thread until the person has pressed Cancel.
    std::atomic<int> uploads{0};
    std::atomic<bool> wanted{false};
    QSemaphore pressed;
    QObject hooks;
    // Every queued command is checked, but only the third whose name holds "Content Upload" gets
    // the hook, connected to its feedback lines.
    QObject::connect(CommManager::Instance(), &CommManager::CommandQueued, &hooks, [&](QUuid id) {
        Command* command = CommManager::Instance()->FindCommand(id);
        if (!command || !command->GetName().contains(QStringLiteral("Content Upload")) || ++uploads != 3)
            return;
        QObject::connect(
            command, &Command::IFeedback_AddString, command,
            [&](const QString&, FeedbackStatus) {
                // The connection is direct, so this runs on the command thread. exchange lets only
                // the first line set `wanted` and wait, for at most kPersonWaitMs, until the timer
                // releases the semaphore; every later line returns at once.
                if (!wanted.exchange(true))
                    pressed.tryAcquire(1, kPersonWaitMs);
            },
            Qt::DirectConnection);
    });
    bool saved = false;
    bool cancelled = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        OperationDialog* dialog = ShownOperationDialog();
        if (!dialog)
            return;
        // Cancel is clicked before the semaphore is released, so the cancel is in before the
        // blocked upload goes on; `cancelled` keeps it to one click.
        if (wanted && !cancelled) {
            cancelled = true;
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            pressed.release();
        }
        // Polling goes on after the cancel until OK shows, when the dialog has finished saying
        // what stays on the fixture.
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        if (ok->isVisible() && QTest::qWaitForWindowExposed(dialog)) {
            person.stop();
            QTest::qWait(50);
            saved = shooter.Save(QStringLiteral("copy-cancelled.png"), Grab(*dialog));
            ok->click();
        }
    });
    person.start(10);
    // The data is built as a drag of "Opening" from the tree, and the unique_ptr owns it past
    // Drop. `saved` is read as soon as Drop returns.
    const std::unique_ptr<QMimeData> data(ContentMimeSource(ContentSource::DraggedFromTree, {opening}).MimeData());
    ContentDrop::Drop(&window, user, data.get(), Qt::CopyAction);
    if (!saved)
        std::fprintf(stderr, "the cancelled copy's dialog was not taken\n");
    return saved;
}

bool TakeMosavraUpToDate(VelmoraMainWindow& window, Shooter& shooter)
{
    bool saved = false;
    const bool answered = AnswerModals(
        [&] {
            window.DisplayInformationBox(QStringLiteral("Update Mosavra Content"),
                                         QStringLiteral("Mosavra Content Up To Date."));
        },
        {[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            saved = shooter.Save(QStringLiteral("mosavra-up-to-date.png"), Grab(*box));
            // accept closes the box, so DisplayInformationBox returns and AnswerModals can finish.
            box->accept();
            return true;
        }});
    return answered && saved;
}

} // namespace

// The name dialog lives in its own block and is gone before the other scenes. The && chain stops
// at the first failed scene, so the later pictures are not taken.
bool TakeDialogScenes(VelmoraMainWindow& window, const QDir& work, Shooter& shooter)
{
    {
        NameDialog name(QString(), nullptr, QStringLiteral("New BREVANT Package"));
        if (!ShowDialog(name) || !shooter.Save(QStringLiteral("name-dialog.png"), Grab(name)))
            return false;
    }
    return TakeFailedOperation(shooter) && TakeExportReplace(window, work, shooter)
        && TakeMosavraUpToDate(window, shooter) && TakeCancelledCopy(window, shooter);
}
