#pragma once
// How a question names the items it is about, so that the user sees what a
// command will act on before it does: the first few shown names joined by
// ", ", each shortened in the middle when long, and "…" after them when more
// follow ("a.txt, b.txt, c.txt, …").

#include "core/filemodel/FileItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ItemNames {

inline constexpr qsizetype shownNames = 3;
inline constexpr qsizetype longestName = 40; // characters, "…" included

// The shown names: an item's name, a URL's last path component.
QStringList of(const QList<FileItem>& items);
QStringList of(const QList<QUrl>& urls);
// One name, shortened in the middle to longestName characters.
QString shortened(const QString& name);
// The first `count` names, shortened, joined, "…" after them when more follow.
QString firstNames(const QStringList& names, qsizetype count = shownNames);

} // namespace ItemNames
