#pragma once

#include <QObject>
#include <QPointer>

class QCoreApplication;
class QLayout;
class QSpacerItem;
class QWidget;

// How wide dialogs must be for what they show. GUI thread.

// Fits every message box and wizard of `application` as it shows, those that Qt shows by
// itself (a file dialog's question before it replaces a file) included: each is at least
// as wide as its title bar needs to show the title whole, up to the available width of
// its screen, and is brought inside that screen's available area, also when a wizard
// grows for a wider page. A message box's plain texts get a zero-width space in every
// long run without a blank (a long name, a path), so that they wrap to the box's width. Call once, on the GUI thread, before the first box shows (the
// program's start-up and the test mains do); calling again changes nothing.
void FitDialogsAsTheyShow(QCoreApplication* application);

// The width that the contents of `window` may take at most: the available width of its
// screen less the window's frame (once shown) and the margins of `layout`.
int AvailableContentWidth(const QWidget* window, const QLayout* layout);

// Brings the shown `window` inside its screen's available area: no wider than that, then
// moved in where it sticks out.
void KeepOnScreen(QWidget* window);

// Keeps `window` at least as wide as its title bar needs to show the title whole (following
// every change of the title) and as a content width its owner sets, up to the available
// width of its screen, by an item of the window's layout `layout` that is only a width. A
// window that replaces its layout (a message box does when its icon or texts change) gets
// the item again in the new one at its next show or change of title. The window is brought
// inside its screen as it shows (KeepOnScreen). A child of `window`; GUI thread.
class WidthFloor : public QObject
{
    Q_OBJECT
public:
    WidthFloor(QWidget* window, QLayout* layout);

    // The contents are never narrower than `width`, whatever is hidden (a dialog keeps
    // the width it ran at when its progress bar goes).
    void SetContentWidth(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    QWidget* window_;
    // The layout that holds the spacer, which goes with it.
    QPointer<QLayout> layout_;
    QSpacerItem* spacer_ = nullptr;
    int contentWidth_ = 0;
};
