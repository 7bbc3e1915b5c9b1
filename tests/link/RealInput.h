#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace link_ui_test {

// Input as a person gives it: into the window system's queue for the widget's window, so
// that Qt's modality and every event filter meet it as they meet a real click or key.

inline void RealClick(QWidget* widget)
{
    QWidget* window = widget->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << "the window is on screen";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

inline void RealKey(QWidget* window, Qt::Key key)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << "the window is on screen";
    QTest::keyClick(window->windowHandle(), key);
}

} // namespace link_ui_test
