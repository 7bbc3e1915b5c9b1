#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// While it lives, what a person does to the windows that were visible when it was made —
// clicks, keys and shortcuts, the wheel, touch, drops, closing from the title bar — is
// swallowed, except on the window of `keep`. Qt blocks other windows only once a modal
// window shows; this blocks them before that, for a modal dialog that is not shown yet.
//
// Windows hidden when it is made are left alone, also once they show, so a message box
// that appears meanwhile can be answered, whenever it was built. Only the newest living
// blocker decides: it knows the windows of its own time and lets its own `keep` through,
// which an older one, made while that window was visible, would swallow. Events that code
// sends (not spontaneous) pass.
//
// A request to quit is let through where its owner asked for it (LetQuitRequestsThrough):
// the window's close box, and the shortcut of an action that closes it; the owner asks
// what to do with the work that runs. GUI thread.
class InputBlocker : public QObject
{
    Q_OBJECT
public:
    explicit InputBlocker(QWidget* keep);
    ~InputBlocker() override;

    // From now on no blocker swallows `object`'s requests to quit: a window's close events,
    // or an action's shortcut.
    static void LetQuitRequestsThrough(QObject* object);

    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsBlocked(const QWidget* window) const;

    QList<QPointer<QWidget>> blocked_;
};
