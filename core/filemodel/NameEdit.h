#pragma once
// A name on disk edited as text in a field. A field shows the name with each
// byte that is not UTF-8 as U+FFFD, one character per byte, as
// QFile::decodeName does; the lossless form (FileOps::decodePath) holds a lone
// surrogate for each such byte. Both have the same length, character for
// character, so an edit of the shown text lays over the lossless form: what
// the user left as it was keeps its bytes, and only the stretch they changed
// is taken from the field. Pure functions, no file system access.

#include <QString>

#include <optional>

namespace NameEdit {

// The text a field shows for `name`, given in the lossless form.
QString shown(const QString& name);

// The name, in the lossless form, that the user meant by turning shown(name)
// into `edited`. Nothing when that cannot be told exactly: the changed
// stretch could lie in more than one place and the places give different
// bytes (next to characters shown alike), or it holds U+FFFD while the name
// has bytes that show as U+FFFD.
std::optional<QString> apply(const QString& name, const QString& edited);

} // namespace NameEdit
