#pragma once
// The eight label colours and their names, indexed by the tag colour number
// (none 0, gray 1, green 2, purple 3, blue 4, yellow 5, red 6, orange 7): the
// tag dots and tag lists draw and name a tag's colour through these. Names
// pass through the text lookup. Safe on any thread.

#include "core/filemodel/FinderTag.h"

#include <QColor>
#include <QString>

namespace FileLabels {

// The colour of a label; transparent for none.
QColor color(FinderTag::Color label);
// The label's name in the interface language ("None", "Gray", "Green", ...).
QString name(FinderTag::Color label);

} // namespace FileLabels
