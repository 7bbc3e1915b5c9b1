#include "link/ui/InputBlocker.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// What a person does to a window.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// The property of the windows and actions whose requests to quit pass.
const char* const kQuitRequestsPass = "velmoraQuitRequestsPass";

bool PassesAsQuitRequest(const QObject* object)
{
    return object && object->property(kQuitRequestsPass).toBool();
}

// A key that is the shortcut of an action of `window` whose requests to quit pass: it must
// get to be a shortcut at all.
bool IsQuitShortcut(const QWidget* window, const QEvent* event)
{
    if (!window || event->type() != QEvent::ShortcutOverride)
        return false;
    const QKeySequence pressed(static_cast<const QKeyEvent*>(event)->keyCombination());
    const QList<QAction*> actions = window->findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(), [&pressed](const QAction* action) {
        return PassesAsQuitRequest(action) && action->shortcuts().contains(pressed);
    });
}

bool IsQuitRequest(const QObject* watched, const QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Close || type == QEvent::Shortcut) && PassesAsQuitRequest(watched))
        return true;
    return watched && watched->isWidgetType() && IsQuitShortcut(static_cast<const QWidget*>(watched)->window(), event);
}

// The blockers alive, oldest first.
QList<const InputBlocker*>& Living()
{
    static QList<const InputBlocker*> living;
    return living;
}

} // namespace

InputBlocker::InputBlocker(QWidget* keep)
{
    const QWidget* kept = keep ? keep->window() : nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != kept && window->isVisible())
            blocked_.append(window);
    }
    Living().append(this);
    qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    qApp->removeEventFilter(this);
    Living().removeOne(this);
}

bool InputBlocker::IsBlocked(const QWidget* window) const
{
    return window && std::any_of(blocked_.begin(), blocked_.end(),
                                 [window](const QPointer<QWidget>& blocked) { return blocked == window; });
}

void InputBlocker::LetQuitRequestsThrough(QObject* object)
{
    if (object)
        object->setProperty(kQuitRequestsPass, true);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    if (Living().constLast() != this || IsQuitRequest(watched, event))
        return false;
    bool blocked = false;
    if (event->type() == QEvent::Shortcut) {
        // A shortcut goes to its action, not to a window: it counts for the active one.
        blocked = IsBlocked(QApplication::activeWindow());
    } else if (event->spontaneous() && IsInput(event->type()) && watched->isWidgetType()) {
        blocked = IsBlocked(static_cast<QWidget*>(watched)->window());
    }
    if (!blocked)
        return false;
    // An accepted override keeps the key from becoming a shortcut; an ignored close keeps
    // the window open.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    else
        event->ignore();
    return true;
}
