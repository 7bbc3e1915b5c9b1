#pragma once

#include <QApplication>
#include <QWidget>

namespace testing_env {

// The window a person answers now: the active modal one (a message box, a wizard, a file
// dialog), else a shown operation dialog — which is not modal in Qt's sense: it keeps the
// other windows from input by itself, so that a request to quit can still reach the main
// window. Null when there is none.
inline QWidget* WindowToAnswer()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits("OperationDialog"))
            return window;
    }
    return nullptr;
}

} // namespace testing_env
