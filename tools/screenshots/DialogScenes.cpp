#include "tools/screenshots/DialogScenes.h"

#include "app/shell/VelmoraMainWindow.h"
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/ui/ContentActions.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/operation/Operation.h"
#include "link/ui/NameDialog.h"
#include "link/ui/OperationDialog.h"
#include "tools/screenshots/Shooting.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// A copy into the user library that failed part-way, with a warning and an error line.
class FailedCopy : public Operation
{
public:
    QString Title() override { return QStringLiteral("Copying My Show to User Content"); }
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
    poll.start(10);
    dialog.Run(&copy);
    return saved;
}

ContentFolder* UserPackage(const QString& name)
{
    ContentLibraryRoot* library = ContentLibraryRoot::Instance();
    const ContentLocker lock(&ContentMutex);
    for (int i = 0; i < library->ChildCount(); ++i) {
        if (library->Child(i)->GetName() == name)
            return qobject_cast<ContentFolder*>(library->Child(i));
    }
    return nullptr;
}

// The package "Show" exported over a file of its name: the file dialog asks before it
// replaces it, and is told no, then cancelled.
bool TakeExportReplace(VelmoraMainWindow& window, const QDir& work, Shooter& shooter)
{
    ContentFolder* show = UserPackage(QStringLiteral("Show"));
    const QString existing = work.filePath(QStringLiteral("Show.qelpkg"));
    QFile file(existing);
    if (!show || !file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot stage an export over a file\n");
        return false;
    }
    file.close();
    ContentFolderExportAction exportShow(&window, show);
    bool saved = false;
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
    return answered && saved;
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
            box->accept();
            return true;
        }});
    return answered && saved;
}

} // namespace

bool TakeDialogScenes(VelmoraMainWindow& window, const QDir& work, Shooter& shooter)
{
    {
        NameDialog name(QString(), nullptr, QStringLiteral("New BREVANT Package"));
        if (!ShowDialog(name) || !shooter.Save(QStringLiteral("name-dialog.png"), Grab(name)))
            return false;
    }
    return TakeFailedOperation(shooter) && TakeExportReplace(window, work, shooter)
        && TakeMosavraUpToDate(window, shooter);
}
