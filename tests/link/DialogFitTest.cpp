// Every message box and wizard passes through the application's fitting, which the test
// main installs as the program's start-up does: the boxes here are Qt's own, shown as any
// part of the program (or Qt itself, for a file dialog's question) shows them.
#include "tests/common/ModalDialogDriver.h"
#include "tests/link/TitleBar.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>
#include <gtest/gtest.h>

using link_ui_test::AvailableGeometry;
using link_ui_test::AvailableWidth;
using link_ui_test::ExpectFitted;
using testing_env::ModalDialogDriver;

TEST(DialogFitTest, MessageBoxesShowTheirWholeTitleAndButtonsInsideTheScreen)
{
    const struct {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {"Update Mosavra Content", "Mosavra Content Up To Date.", QMessageBox::Ok},
        {"Select a location to save", "Show.qelpkg already exists.\nDo you want to replace it?",
         QMessageBox::Yes | QMessageBox::No},
        {QString(40, 'W'), "Done.", QMessageBox::Ok | QMessageBox::Cancel},
        // Wider than the screen: as wide as the screen, and on it.
        {QString(300, 'W'), "Done.", QMessageBox::Ok},
        {QString(), "No devices have been discovered", QMessageBox::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.left(40).toStdString());
        ModalDialogDriver dialogs;
        dialogs.Then<QMessageBox>([](QMessageBox* box) {
            ExpectFitted(box);
            box->reject();
        });
        QMessageBox::warning(nullptr, c.title, c.text, c.buttons);
        EXPECT_TRUE(dialogs.Done());
    }
}

// A long name or path without a blank (a name of 300 characters, one with a control
// character in it, a deep path) is broken where it must be: the box stays inside the
// screen, and every line of its text and informative text inside the box.
TEST(DialogFitTest, MessageBoxesWrapLongNamesAndPathsInsideTheScreen)
{
    const QString name = QString(300, 'N');
    const QString control = QStringLiteral("Show") + QChar(0x01) + QString(280, 'x');
    const QString path = QStringLiteral("/home/user/") + QStringList(QList<QString>(30, QStringLiteral("folder"))).join('/')
                         + QStringLiteral("/show.qelpkg");
    const struct {
        QString text;
        QString informative;
    } cases[] = {
        {QStringLiteral("The archive's entry \"%1\" can't be imported: its name is too long.").arg(name), {}},
        {QStringLiteral("\"%1\" holds a character the library can't keep.").arg(control), {}},
        {QStringLiteral("The folder could not be created"), QStringLiteral("%1 is read-only").arg(path)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        ModalDialogDriver dialogs;
        dialogs.Then<QMessageBox>([](QMessageBox* box) {
            ExpectFitted(box);
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull())
                    continue;
                const QRect inBox(label->mapTo(box, QPoint()), label->size());
                EXPECT_TRUE(box->rect().contains(inBox)) << label->text().left(40).toStdString();
                // The text as the label lays it out: no line wider than the label, and
                // every line within its height.
                const QRect laidOut = label->fontMetrics().boundingRect(
                    QRect(0, 0, label->width(), 100000), int(label->alignment()) | Qt::TextWordWrap, label->text());
                EXPECT_LE(laidOut.width(), label->width()) << label->text().left(40).toStdString();
                EXPECT_LE(laidOut.height(), label->height()) << "every line shows";
            }
            box->reject();
        });
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Import Failed"), c.text, QMessageBox::Ok);
        box.setInformativeText(c.informative);
        box.exec();
        EXPECT_TRUE(dialogs.Done());
    }
}

TEST(DialogFitTest, WizardsShowTheirWholeTitleAndStayInsideTheScreenAsTheyGrow)
{
    for (const QString& title : {QString("Content Clone Wizard"), QString(40, 'W'), QString(300, 'W')}) {
        SCOPED_TRACE(title.left(40).toStdString());
        QWizard wizard;
        wizard.setWindowTitle(title);
        wizard.addPage(new QWizardPage);
        wizard.show();
        QCoreApplication::sendPostedEvents();
        ExpectFitted(&wizard);
    }

    // A second page that needs most of the screen's width, reached from a wizard at the
    // screen's right edge.
    QWizard wizard;
    wizard.setWindowTitle("Software Upgrade Wizard");
    wizard.addPage(new QWizardPage);
    auto* wide = new QWizardPage;
    auto* filler = new QWidget(wide);
    filler->setMinimumWidth(AvailableWidth() * 3 / 4);
    (new QVBoxLayout(wide))->addWidget(filler);
    wizard.addPage(wide);
    wizard.show();
    QCoreApplication::sendPostedEvents();
    const QRect available = AvailableGeometry();
    wizard.move(available.right() - wizard.frameGeometry().width() + 1, available.top());
    QCoreApplication::sendPostedEvents();
    wizard.next();
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(wizard.width(), filler->minimumWidth()) << "grown for the page";
    ExpectFitted(&wizard);
}
