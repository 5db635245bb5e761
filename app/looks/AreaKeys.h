#pragma once
// The keys of an area whose content changes: a pane whose folder gives way
// to a server, a server view whose login form gives way to its list, a login
// form whose button waits while it connects. A widget hidden or disabled
// with the keys hands them on to the next in the window's chain, which may
// lie in another area (the other pane's list, which makes that pane the
// active one); so what stays or comes takes them first.

class QWidget;

namespace AreaKeys {
// Whether the widget with the keys is `area` or lies inside it.
bool held(const QWidget* area);
// Shows `coming` and hides `going` (either may be null), both inside `area`;
// when the area held the keys, `takesKeys` has them before `going` hides.
void showInstead(const QWidget* area, QWidget* coming, QWidget* going, QWidget* takesKeys);
// Enables or disables `widget`; disabled with the keys, it first hands them
// to `takesKeys`.
void setEnabled(QWidget* widget, bool enabled, QWidget* takesKeys);
} // namespace AreaKeys
