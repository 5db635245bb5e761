#pragma once
// Keys and text typed into whatever has the keyboard focus, as a user types
// them. Fixtures take these as a base beside ::testing::Test.

#include <QApplication>
#include <QContextMenuEvent>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

struct FocusedKeys {
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, key, modifiers);
    }
    static void type(const QString& text)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClicks(focused, text);
    }
    // The Menu key as the X11 desktop delivers it: first a keyboard request
    // for a context menu to the focused widget, placed at its text cursor
    // (as Qt's window does for the request the platform sends), then the key
    // itself, which goes to the menu that request opened, if any, else to
    // the focused widget.
    static void menuKeyFromTheDesktop()
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTimer::singleShot(0, [] {
            QWidget* target = QApplication::activePopupWidget();
            if (target && target->focusWidget())
                target = target->focusWidget();
            if (!target)
                target = QApplication::focusWidget();
            if (target)
                QTest::keyClick(target, Qt::Key_Menu);
        });
        const QPoint at = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
        QCoreApplication::sendEvent(focused, &request);
    }
};
