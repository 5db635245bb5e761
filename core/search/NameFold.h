#pragma once
// The case folding of names that searches match with: ASCII and those
// characters whose case-folded form has the same UTF-8 length are folded,
// everything else (other characters, bytes that are not UTF-8) is kept, so
// a folded name has the byte length of the name and one offset serves both.
// Pure functions; any thread.

#include <QByteArray>

#include <string_view>

namespace NameFold {

// Writes the folded text to out (text.size() bytes; may be text itself).
void foldInto(std::string_view text, char* out);
QByteArray fold(std::string_view text);

} // namespace NameFold
