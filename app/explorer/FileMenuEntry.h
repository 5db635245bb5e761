#pragma once
// One entry of a file context menu as the explorer model builds it: the
// command, the title (already translated), whether a separator goes before
// it, its check state (off 0, on 1, mixed -1), a tag colour or an icon, and
// the entries of its submenu (a submenu when not empty).
//
// tagColorDot paints the small tag-colour image of such an entry: an oval in
// the colour inside the rectangle inset by 1.5 on every side.

#include "explorer/FileMenuAction.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

struct FileMenuEntry {
    FileMenuAction action;
    QString title;
    bool startsGroup = false;
    int state = 0; // off 0, on 1, mixed -1
    std::optional<QColor> tint;
    QIcon icon;
    QList<FileMenuEntry> children;
};

// Fills an oval in `color` inside `rect` inset by 1.5; answers true.
bool tagColorDot(QPainter& painter, const QRectF& rect, const QColor& color);
