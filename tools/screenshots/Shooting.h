#pragma once

#include <QPixmap>
#include <QString>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QPoint;
class QWidget;

// What every scene of the screenshot tool uses: waiting for the program, grabbing a window
// as the screen shows it, and writing the pictures.

// Processes events until `done` holds; false when the tool's real-time limit for one step
// passes first.
bool WaitFor(const std::function<bool()>& done);

// Shows `dialog` at the screen's corner, laid out and painted; false, said on stderr, when
// it never shows.
bool ShowDialog(QWidget& dialog);

// The window as the screen shows it now, its frame and title bar too when a window
// manager draws them.
QPixmap Grab(QWidget& window);

// One modal dialog's turn in AnswerModals: given the active modal widget once the screen
// shows it, true when the step has dealt with it, false when it is not yet the dialog the
// step waits for. A click that opens the next dialog is made from a zero timer, so that the
// step returns first.
using ModalStep = std::function<bool(QWidget*)>;

// Runs `open`, which shows modal dialogs one after another and returns when the last has
// closed, and answers them in order by `steps`; false, said on stderr, when a step never
// got its dialog within the tool's limit for one step (the dialog open then is closed).
bool AnswerModals(const std::function<void()>& open, std::vector<ModalStep> steps);

// `window` as the screen shows it while the context menu that a right click at `at` in
// `view`'s viewport opens is up; the menu is closed afterwards. A null picture when no
// menu opened.
QPixmap GrabContextMenu(QWidget& window, QAbstractScrollArea& view, QPoint at);

class Shooter
{
public:
    explicit Shooter(const QString& folder) : folder_(folder) {}

    // Writes `picture` as `name` in the output folder; false, said on stderr, when it cannot.
    bool Save(const QString& name, const QPixmap& picture);

private:
    QString folder_;
};
