/*
 * Gives the scenes their shared helpers: bounded waiting, showing a dialog at the screen's corner,
 * grabbing a window as the screen shows it, and answering modal dialogs or context menus from a 10
 * ms timer that fires inside their nested event loops. Every wait is held to kStepLimitMs of real
 * time through QDeadlineTimer. Shooter keeps the output folder and writes each picture there as
 * PNG.
 */
#include "tools/screenshots/Shooting.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Real time the tool gives any one step before it gives up.
constexpr int kStepLimitMs = 60000;

} // namespace

bool WaitFor(const std::function<bool()>& done)
{
    // Events are processed for at most 10 ms a round, so `done` is tested often until the
    // 60-second deadline.
    QDeadlineTimer limit(kStepLimitMs);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool ShowDialog(QWidget& dialog)
{
    // At (0, 0) the frame sits in the screen's corner, so the frame-geometry grab stays on the
    // screen.
    dialog.move(0, 0);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        std::fprintf(stderr, "the %s \"%s\" was never shown\n", dialog.metaObject()->className(),
                     qPrintable(dialog.windowTitle()));
        return false;
    }
    return true;
}

QPixmap Grab(QWidget& window)
{
    // repaint paints at once, and processEvents handles what is still pending. The grab takes the
    // screen's area under the frame geometry, so whatever is drawn over the window is caught too.
    window.repaint();
    QCoreApplication::processEvents();
    const QRect area = window.frameGeometry();
    return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

bool AnswerModals(const std::function<void()>& open, std::vector<ModalStep> steps)
{
    // The dialogs run their own event loops: they are answered from a timer of those loops.
    std::size_t next = 0;
    bool stuck = false;
    QDeadlineTimer limit(kStepLimitMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // After the last step the timer keeps firing but does nothing until `open` returns and the
        // timer is destroyed.
        if (next == steps.size())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        // The limit is reset after each step that succeeds, so every dialog gets the full minute.
        if (limit.hasExpired()) {
            // Nothing may be left waiting for a person.
            stuck = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (!modal || !QTest::qWaitForWindowExposed(modal))
            return;
        if (steps[next](modal)) {
            ++next;
            limit.setRemainingTime(kStepLimitMs);
        }
    });
    poll.start(10);
    open();
    // next + 1 names the unanswered step from 1: with 3 steps where only the first was answered,
    // next is 1 and the message reads "step 2 of 3".
    if (stuck || next < steps.size()) {
        std::fprintf(stderr, "step %zu of %zu found no dialog\n", next + 1, steps.size());
        return false;
    }
    return true;
}

QPixmap GrabContextMenu(QWidget& window, QAbstractScrollArea& view, QPoint at)
{
    // The menu runs its own event loop: it is grabbed from a timer of that loop.
    QPixmap picture;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A popup that is not a QMenu, or not yet visible, is waited for on the next tick.
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!open || !open->isVisible())
            return;
        poll.stop();
        QTest::qWait(50);
        picture = Grab(window);
        open->close();
    });
    poll.start(10);
    // The event carries both the viewport position and its global form. sendEvent delivers it at
    // once, so any menu's loop runs inside this call and the picture is set or still null when it
    // returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    return picture;
}

bool Shooter::Save(const QString& name, const QPixmap& picture)
{
    const QString path = QDir(folder_).filePath(name);
    // A null picture fails here without writing a file.
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write the picture\n", qPrintable(path));
        return false;
    }
    return true;
}
