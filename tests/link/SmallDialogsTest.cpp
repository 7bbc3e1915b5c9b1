/*
 * Tests the small dialogs and the wait-cursor guard by reaching their child widgets through object
 * names. For a modal run, a callback is queued on a ModalDialogDriver before exec() starts the
 * loop. The callback acts on the open dialog, typing or clicking until it ends, and then exec()'s
 * result and the dialog's getters are checked. Other checks build the dialog without showing it
 * and inspect it directly. The number and name fields stop keys that could never lead to
 * acceptable text, so the text a field shows tells which keys got through.
 */
#include "link/ui/NameDialog.h"
#include "link/ui/NumberDialog.h"
#include "link/ui/OverrideCursorHelper.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/link/TitleBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using testing_env::ModalDialogDriver;

namespace {

// Finds a descendant of type T by object name; when there is none, it records a non-fatal failure
// carrying the name and returns null.
template <typename T>
T* Child(QWidget* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Both helpers look the widget up afresh on each call, so they serve any dialog that has children
// with these names.
QLineEdit* Edit(QWidget* dialog) { return Child<QLineEdit>(dialog, "lineEdit"); }
QPushButton* Ok(QWidget* dialog) { return Child<QPushButton>(dialog, "okButton"); }

// Types `text` into an emptied field, key by key, as a person would: the validator
// stops keys that could never lead to an acceptable text.
void Type(QWidget* dialog, const QString& text)
{
    // The field is cleared first so that the typed keys neither add to nor replace a start value
    // or a selection.
    Edit(dialog)->clear();
    QTest::keyClicks(Edit(dialog), text);
}

} // namespace

// Start value 1, maximum 512: typing "600" disables OK and Return leaves the dialog open;
// Backspace gives "60", which is in range, so Return then accepts and GetNumber() returns 60.
TEST(NumberDialogTest, AddressDialogOpensWithTheValueSelectedAndAcceptsOnlyAnAddressInRange)
{
    QWidget parent;
    AddressDialog dialog(1, &parent, 512);
    ModalDialogDriver driver;
    // The callback is queued before exec() because exec() does not return until the dialog closes;
    // the driver runs it once the dialog is open.
    driver.Then<AddressDialog>([](AddressDialog* d) {
        EXPECT_EQ(Child<QLabel>(d, "captionLabel")->text(), "Address:");
        EXPECT_EQ(Ok(d)->text(), "OK");
        EXPECT_EQ(Child<QPushButton>(d, "cancelButton")->text(), "Cancel");
        EXPECT_EQ(d->windowTitle(), "");
        EXPECT_EQ(d->focusWidget(), Edit(d));
        EXPECT_EQ(Edit(d)->selectedText(), "1");
        EXPECT_TRUE(Ok(d)->isEnabled());

        QTest::keyClicks(Edit(d), "600"); // replaces the selection
        EXPECT_EQ(Edit(d)->text(), "600");
        EXPECT_FALSE(Ok(d)->isEnabled());
        QTest::keyClick(Edit(d), Qt::Key_Return);
        EXPECT_TRUE(d->isVisible()) << "Return does not accept an address out of range";

        // "600" loses its last digit and becomes "60", which is within 0..512.
        QTest::keyClick(Edit(d), Qt::Key_Backspace);
        EXPECT_TRUE(Ok(d)->isEnabled());
        QTest::keyClick(Edit(d), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Done() confirms that the queued callback really ran, rather than exec() ending some other
    // way.
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(dialog.GetNumber(), 60);
}

TEST(NumberDialogTest, OkFollowsWhetherTheTypedTextIsANumberInRange)
{
    // The rows trace the field's rule: a key that would give more digits than the maximum has is
    // stopped ("5000" under 512 shows "500"), and so are a sign or a letter ("-1" shows "1"). A
    // key giving a number that is too large but has no more digits than the maximum is kept and
    // only disables OK ("513", "99999").
    struct Case
    {
        quint16 maximum;
        const char* typed;
        const char* shown; // keys the validator stops are missing
        bool acceptable;
    } const cases[] = {
        {512, "512", "512", true},
        {512, "0", "0", true},
        {512, "513", "513", false},
        {512, "5000", "500", true},
        {512, "", "", false},
        {512, "-1", "1", true},
        {512, "1a", "1", true},
        {65535, "65535", "65535", true},
        {65535, "99999", "99999", false}, // would wrap to 34463 in 16 bits
        {65535, "655350", "65535", true},
        {0, "0", "0", true},
        {0, "1", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " of " << c.maximum);
        NumberDialog dialog(0, "Number:", nullptr, c.maximum);
        Type(&dialog, c.typed);
        EXPECT_EQ(Edit(&dialog)->text(), c.shown);
        EXPECT_EQ(Ok(&dialog)->isEnabled(), c.acceptable);
        // accept() is called directly even when OK is disabled, so the row also checks that the
        // dialog itself refuses a text out of range and does not rely on the button alone.
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.acceptable) << "accept() holds to the same rule";
        if (c.acceptable) {
            // GetNumber() is compared only on acceptable rows, against the shown text read as an
            // integer.
            EXPECT_EQ(dialog.GetNumber(), QString(c.shown).toInt());
        }
    }
}

// An emptied field reads as 0, yet OK stays disabled, so an empty field is told apart from a typed
// "0".
TEST(NumberDialogTest, AnEmptyFieldIsZeroAndCannotBeAccepted)
{
    NumberDialog dialog(7, "Number:", nullptr, 512);
    Edit(&dialog)->clear();
    EXPECT_EQ(dialog.GetNumber(), 0);
    EXPECT_FALSE(Ok(&dialog)->isEnabled());
}

// A start value above the maximum (600 over 512) is shown as it is, without clamping, and OK
// starts disabled.
TEST(NumberDialogTest, AStartValueOutOfRangeStartsWithOkDisabled)
{
    NumberDialog dialog(600, "Number:", nullptr, 512);
    EXPECT_EQ(Edit(&dialog)->text(), "600");
    EXPECT_FALSE(Ok(&dialog)->isEnabled());
}

// The number is read as plain digits, so no separator of any locale may be typed: with
// "." as the group separator, "1.000" would be admitted and then read as 0.
TEST(NumberDialogTest, SeparatorsCannotBeTypedWhateverTheLocale)
{
    // The default locale is saved here and set back after the loop so that later tests read
    // numbers as before.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With the German locale, "." is the group separator and "," the decimal one; in each form the
    // separator key is stopped, which leaves "1000".
    for (const char* typed : {"1.000", "1,000", "1 000"}) {
        SCOPED_TRACE(typed);
        NumberDialog dialog(0, "Number:", nullptr, 65535);
        Type(&dialog, typed);
        EXPECT_EQ(Edit(&dialog)->text(), "1000");
        EXPECT_TRUE(Ok(&dialog)->isEnabled());
        EXPECT_EQ(dialog.GetNumber(), 1000);
    }
    QLocale::setDefault(previous);
}

TEST(NumberDialogTest, CancelAndEscapeReject)
{
    // The Cancel button and the Escape key are each driven once, and both must end exec() with
    // Rejected.
    for (bool escape : {false, true}) {
        NumberDialog dialog(5, "Number:", nullptr, 512);
        ModalDialogDriver driver;
        driver.Then<NumberDialog>([escape](NumberDialog* d) {
            if (escape)
                QTest::keyClick(Edit(d), Qt::Key_Escape);
            else
                QTest::mouseClick(Child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
}

TEST(NameDialogTest, ShowsAtMostSixteenCharactersSelectedUnderItsTitle)
{
    // The start name has 20 characters; only the first 16 are shown, and they are selected.
    NameDialog dialog("ABCDEFGHIJKLMNOPQRST", nullptr, "Rename");
    ModalDialogDriver driver;
    driver.Then<NameDialog>([](NameDialog* d) {
        EXPECT_EQ(Child<QLabel>(d, "captionLabel")->text(), "Name:");
        EXPECT_EQ(d->windowTitle(), "Rename");
        EXPECT_EQ(d->focusWidget(), Edit(d));
        EXPECT_EQ(Edit(d)->selectedText(), "ABCDEFGHIJKLMNOP");

        // Typing replaces the selection, and keys after the sixteenth are stopped, so "Sunrise
        // over the sea" keeps "Sunrise over the".
        QTest::keyClicks(Edit(d), "Sunrise over the sea");
        EXPECT_EQ(Edit(d)->text(), "Sunrise over the");
        QTest::mouseClick(Ok(d), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetName(), "Sunrise over the");
}

// A name longer than the limit, pasted or typed, is cut where the person types it, and the
// note under the field says so; while the name is shorter than the limit the note says the
// limit.
TEST(NameDialogTest, SaysItsLimitAndThatANameTypedOrPastedPastItWasCut)
{
    const QString limit = "A name has at most 16 characters.";
    const QString cut = "Cut to 16 characters: a name can't be longer.";
    NameDialog dialog(QString(), nullptr, "New BREVANT Package");
    ModalDialogDriver driver;
    driver.Then<NameDialog>([&](NameDialog* d) {
        auto* note = Child<QLabel>(d, "noteLabel");
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), limit);

        // A 32-character clipboard text pasted with Ctrl+V keeps its first 16 characters.
        QApplication::clipboard()->setText("ThisNameIsLongerThanSixteenChars");
        QTest::keyClick(Edit(d), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Edit(d)->text(), "ThisNameIsLonger");
        EXPECT_EQ(note->text(), cut) << "a paste cut without a word";
        // The dialog is expected to be at least as wide as the note's size hint, so the longer cut
        // note is not clipped.
        EXPECT_GE(d->width(), note->sizeHint().width()) << "the note is read whole";

        // Backspace leaves 15 characters, which brings back the limit note.
        QTest::keyClick(Edit(d), Qt::Key_Backspace);
        EXPECT_EQ(note->text(), limit);
        // "r" fills the sixteenth place again and "X" is stopped, so the cut note appears for a
        // typed key as well.
        QTest::keyClicks(Edit(d), "rX");
        EXPECT_EQ(Edit(d)->text(), "ThisNameIsLonger");
        EXPECT_EQ(note->text(), cut) << "a key typed past the limit";
        QTest::mouseClick(Ok(d), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetName(), "ThisNameIsLonger");
}

// The parent's title is not taken over: an empty title argument leaves the dialog's own title
// empty.
TEST(NameDialogTest, AnEmptyTitleKeepsTheDefaultTitle)
{
    QWidget parent;
    parent.setWindowTitle("Velmora");
    NameDialog dialog("Sky", &parent, "");
    EXPECT_EQ(dialog.windowTitle(), "");
    EXPECT_EQ(Edit(&dialog)->text(), "Sky");
}

// The window manager shows the whole title, up to the screen's width.
TEST(NameDialogTest, IsAsWideAsItsTitleBarNeedsUpToTheScreen)
{
    // A title of 200 'W' characters is wider than most screens, which brings the screen-width cap
    // of the lower bound into play.
    for (const QString& title : {QString("New BREVANT Package"), QString("Rename"), QString(200, 'W')}) {
        SCOPED_TRACE(title.left(40).toStdString());
        NameDialog dialog(QString(), nullptr, title);
        dialog.show();
        // Posted events are dispatched so that any resize pending after show() has taken effect
        // before the frame is measured.
        QCoreApplication::sendPostedEvents();
        // The title bar spans the window's frame.
        const int frame = dialog.frameGeometry().width();
        EXPECT_GE(frame, std::min(link_ui_test::TitleBarNeeds(title), link_ui_test::AvailableWidth()));
        EXPECT_LE(frame, link_ui_test::AvailableWidth());
    }
    AddressDialog untitled(1, nullptr, 512);
    untitled.show();
    QCoreApplication::sendPostedEvents();
    // Even with no title, the frame must leave room for the icon and three buttons, which is four
    // line heights by TitleBarNeeds.
    EXPECT_GE(untitled.frameGeometry().width(), link_ui_test::TitleBarNeeds(QString())) << "the title bar's buttons";
}

// Qt keeps override cursors on a stack, and each guard is expected to push exactly one entry and
// pop exactly one.
TEST(OverrideCursorHelperTest, ShowsTheWaitCursorAndRestoresTheOneBefore)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        const OverrideCursorHelper outer;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // A cross cursor is pushed above the outer wait cursor; the inner guard's destructor must
        // return to it, and the manual restore then uncovers the outer guard's wait cursor.
        QApplication::setOverrideCursor(Qt::CrossCursor);
        {
            const OverrideCursorHelper inner;
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
