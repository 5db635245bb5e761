#pragma once
// A name on disk edited as text in a field. A field shows the name with each
// byte that is not UTF-8 as U+FFFD, one character per byte, as
// QFile::decodeName does; the lossless form (FileOps::decodePath) holds a lone
// surrogate for each such byte. Both have the same length, character for
// character, so an edit of the shown text lays over the lossless form: what
// the user left as it was keeps its bytes, and only the stretch they changed
// is taken from the field. A field may also show other characters of the
// name as marks, one for one (a one-line field: a line break as "⏎"); the
// same holds for them. Pure functions, no file system access.

#include <QChar>
#include <QString>

#include <functional>
#include <optional>

namespace NameEdit {

// What a field shows for one character of a name (not a byte that is not
// UTF-8): the character itself, or a mark standing in for it.
using StandIn = std::function<QChar(QChar)>;

// The text a field shows for `name`, given in the lossless form.
QString shown(const QString& name, const StandIn& standIn = {});

// The name, in the lossless form, that the user meant by turning
// shown(name, standIn) into `edited`. Nothing when that cannot be told
// exactly: the changed stretch could lie in more than one place and the
// places give different bytes (next to characters shown alike), or it holds
// a character that stands in for another in this name (U+FFFD while the name
// has bytes that show as U+FFFD, "⏎" while it has a line break shown so).
std::optional<QString> apply(const QString& name, const QString& edited, const StandIn& standIn = {});

} // namespace NameEdit
