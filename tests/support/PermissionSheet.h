#pragma once
// The permission sheet as a user drives it: its numeric field, and its
// "Also apply inside the folders" box switched on by a click on the box.

#include <QCheckBox>
#include <QLineEdit>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace PermissionSheet {

inline QLineEdit* octalField(const QWidget& sheet)
{
    return sheet.findChild<QLineEdit*>(QStringLiteral("octalField"));
}

// Clicks the box itself: the widget is wider than its box and label.
inline void switchOnApplyInside(const QWidget& sheet)
{
    auto* inside = sheet.findChild<QCheckBox*>(QStringLiteral("applyInside"));
    ASSERT_NE(inside, nullptr);
    QTest::mouseClick(inside, Qt::LeftButton, {}, QPoint(8, inside->height() / 2));
    ASSERT_TRUE(inside->isChecked());
}

} // namespace PermissionSheet
