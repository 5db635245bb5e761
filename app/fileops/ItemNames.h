#pragma once
// How a question names the items it is about, so that the user sees what a
// command will act on before it does: the first few shown names joined by
// ", ", each shortened in the middle when long, and "…" after them when more
// follow ("a.txt, b.txt, c.txt, …"). A question names them on one line: a
// line break or a tab in a name shows as its mark (oneLineText).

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
// A URL's last path component as the file list shows it: a byte of a local
// name that is not UTF-8 as one U+FFFD.
QString nameOf(const QUrl& url);
// One name on one line, shortened in the middle to longestName characters.
QString shortened(const QString& name);
// The first `count` names, shortened, joined, "…" after them when more follow.
QString firstNames(const QStringList& names, qsizetype count = shownNames);

// A sentence that may hold names, for a place that wraps its text at blanks
// (an alert, a card): a run without a blank (a long name, a path) of more
// than longestWord characters is shortened in the middle to that length, so
// that no word is wider than its line. The rest stays as it is.
inline constexpr qsizetype longestWord = 40;
QString withLongWordsShortened(const QString& text);

// The title of an alert or question: its message on one line, long names
// shortened, cut after longestTitle characters, as a title bar shows no more
// (and a message box widens itself to show its whole title).
inline constexpr qsizetype longestTitle = 80;
QString alertTitle(const QString& message);

} // namespace ItemNames
