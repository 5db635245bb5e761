/*
 * Finds the slot by name at run time through Qt's meta-object, so widgets need no common base
 * class, only a slot without parameters.
 */
#include "EditActionHandler.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

void invokeEditActionHandler(const std::function<void()>& handler)
{
    if (handler)
        handler();
}

bool routeEditAction(const QByteArray& action, QWidget* focus)
{
    QWidget* widget = focus ? focus : QApplication::focusWidget();
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(action + "()").constData());
    for (; widget; widget = widget->parentWidget()) {
        // Inherited slots count too, and the direct call finishes before this returns.
        if (widget->metaObject()->indexOfSlot(signature.constData()) >= 0)
            return QMetaObject::invokeMethod(widget, action.constData(), Qt::DirectConnection);
    }
    return false;
}
