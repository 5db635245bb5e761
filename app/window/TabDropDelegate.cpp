/*
 * Pairs a drag's text with a tab id remembered in the process, so that a drop is taken once and
 * only while a tab drag is pending.
 */
#include "TabDropDelegate.h"

#include "app/explorer/PaneTabs.h"

#include <QCoreApplication>
#include <QTimer>

namespace TabDrag {

std::optional<QUuid>& draggedTabID()
{
    static std::optional<QUuid> id;
    return id;
}

QString dragText(const QUuid& tab)
{
    return QLatin1String(textPrefix) + tab.toString(QUuid::WithoutBraces).toUpper();
}

QMimeData* startDrag(const QUuid& tab)
{
    draggedTabID() = tab;
    auto* data = new QMimeData;
    data->setText(dragText(tab));
    return data;
}

} // namespace TabDrag

bool TabDropDelegate::validateDrop(const QMimeData* data) const
{
    return data && data->hasFormat(QStringLiteral("text/plain")) && TabDrag::draggedTabID().has_value();
}

bool TabDropDelegate::performDrop(const QMimeData* data) const
{
    std::optional<QUuid>& dragged = TabDrag::draggedTabID();
    if (!dragged)
        return false;
    if (!data || !data->hasFormat(QStringLiteral("text/plain")))
        return false;
    const QUuid id = *dragged;
    dragged.reset();
    qsizetype at = index;
    if (tabs) {
        const qsizetype place = tabs->indexOf(id);
        // Dragging the tab at 0 onto the one at 2 gives 3; dragging from 3 onto 1 stays 1.
        if (place >= 0 && place < index)
            at = index + 1;
    }
    const QString text = data->text();
    if (text != TabDrag::dragText(id) || !receive)
        return true;
    // The lambda owns copies of receive, id and at, because this delegate may be gone when the
    // timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(), [receive = receive, id, at] { receive(id, at); });
    return true;
}
