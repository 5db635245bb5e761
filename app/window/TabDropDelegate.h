#pragma once
// Dragging tabs between places of a strip and between panes. A tab drag
// carries the plain text "vorelexplorer-tab:" and the tab's id (upper case);
// beside it the process remembers the dragged tab's id (draggedTabID), and a
// tab drop target takes part only while that id is set and the drag offers
// plain text.
//
// A drop clears the remembered id and, when the text names that tab, calls
// `receive` with the id and the position in the target strip on a later turn
// of the event loop. A dragged tab standing left of the target in the same
// strip goes one place further, so it takes the target's place. Main thread.

#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PaneTabs;

namespace TabDrag {
inline constexpr const char* textPrefix = "vorelexplorer-tab:";
// The id of the tab dragged last; empty until a tab drag starts.
std::optional<QUuid>& draggedTabID();
// The plain text a drag of the tab carries.
QString dragText(const QUuid& tab);
// A drag's data for the tab; remembers the tab as the dragged one.
QMimeData* startDrag(const QUuid& tab);
} // namespace TabDrag

struct TabDropDelegate {
    qsizetype index = 0;
    QPointer<PaneTabs> tabs;
    std::function<void(const QUuid& tab, qsizetype at)> receive;

    // Whether a drag with this data may drop here.
    bool validateDrop(const QMimeData* data) const;
    // Takes the drop; false when refused (no tab drag remembered, no plain text).
    bool performDrop(const QMimeData* data) const;
};
