/*
 * Moves the keyboard focus by hand around a show, a hide or a disable: held tells whether the area
 * has it, takesKeys receives it, and only then does the widget losing it change.
 */
#include "AreaKeys.h"

#include <QApplication>
#include <QWidget>

namespace AreaKeys {

bool held(const QWidget* area)
{
    const QWidget* focused = QApplication::focusWidget();
    return area && focused && (focused == area || area->isAncestorOf(focused));
}

void showInstead(const QWidget* area, QWidget* coming, QWidget* going, QWidget* takesKeys)
{
    // Read before anything is shown or hidden, as either may move the focus.
    const bool hadKeys = held(area);
    if (coming)
        coming->show();
    if (hadKeys && takesKeys)
        takesKeys->setFocus(Qt::OtherFocusReason);
    if (going)
        going->hide();
}

void setEnabled(QWidget* widget, bool enabled, QWidget* takesKeys)
{
    if (!enabled && takesKeys && held(widget))
        takesKeys->setFocus(Qt::OtherFocusReason);
    widget->setEnabled(enabled);
}

} // namespace AreaKeys
