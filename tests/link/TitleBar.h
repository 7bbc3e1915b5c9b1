#pragma once

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace link_ui_test {

// The least width a title bar needs to show `title` whole: the title in the title bar's
// font beside the window icon and the minimise, maximise and close buttons, each at least
// a square of the title's line.
inline int TitleBarNeeds(const QString& title)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    return metrics.horizontalAdvance(title) + 4 * metrics.height();
}

// The area of the screen that windows may take.
inline QRect AvailableGeometry()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

inline int AvailableWidth()
{
    return AvailableGeometry().width();
}

// The shown `window` shows its whole title (as much of it as the screen's width allows)
// and every button's text whole, and lies inside the screen's available area.
inline void ExpectFitted(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    EXPECT_GE(frame.width(), std::min(TitleBarNeeds(window->windowTitle()), AvailableWidth())) << "the title bar";
    EXPECT_TRUE(AvailableGeometry().contains(frame))
        << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size())))
            << text.toStdString();
    }
}

} // namespace link_ui_test
