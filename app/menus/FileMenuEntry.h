#pragma once
// One entry of a file context menu, as data: the window model builds ordered
// lists of these (RuduzovaModel::menuEntries) and the list views turn them
// into menus, handing the chosen action back with the items the menu was
// opened on. A view puts a separator before an entry that starts a group
// (except the first of its list), makes an entry with children a submenu
// titled like the entry (its own action is never performed), shows `icon`
// beside the title, a tag dot (tagColorDot) for a tint without an icon, and
// `state` as the check mark. Plain value; identified by its action.

#include "FileMenuAction.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

struct FileMenuEntry {
    FileMenuAction action;
    QString title; // already looked up
    bool startsGroup = false;
    Qt::CheckState state = Qt::Unchecked;
    std::optional<QColor> tint{}; // tag entries only
    std::optional<QIcon> icon{};  // applications of the Open With submenu only
    QList<FileMenuEntry> children{};

    const FileMenuAction& id() const { return action; }
};

// Draws a tag dot: fills the oval inscribed in `rect` inset by 1.5 on every
// side with `color`. Always succeeds (true).
bool tagColorDot(QPainter& painter, const QColor& color, const QRectF& rect);

// The 12 by 12 image menus show beside a tinted entry, drawn by tagColorDot.
QIcon tagColorDotIcon(const QColor& color);

// The image beside a tag entry of the Tags submenu, 16 by 16: its colour
// dot (nothing for a tag without colour) carrying the entry's state as a
// mark, white on the dot or in `markColor` without one: a tick when every
// item has the tag, a dash when some have it, nothing otherwise. Menus cannot show a mixed state of their own,
// and a style may draw a checked entry's icon sunken instead of ticking it.
QIcon tagMenuIcon(Qt::CheckState state, const std::optional<QColor>& tint, const QColor& markColor);
