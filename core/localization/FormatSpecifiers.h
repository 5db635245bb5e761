#pragma once
// The printf-style specifiers of a text, reduced to what must agree between
// an English text and its translation: the length modifier with the
// conversion character ("@", "ld", "lld", "d", "lu", "zu" ...). Argument
// positions, flags, width and precision are dropped, "%%" is no specifier,
// and a "%" that starts no valid specifier counts for nothing. So "%2$ld of
// %1$ld" agrees with "%ld of %ld", "%5.2f" with "%f", but "%d" not with "%ld"
// and one "%@" not with two. Pure; safe on any thread.

#include <QString>
#include <QStringList>

namespace FormatSpecifiers {

// The specifiers of `text`, sorted in ascending order.
QStringList specifiers(const QString& text);

// Whether both texts have the same sorted specifier lists.
bool matches(const QString& first, const QString& second);

} // namespace FormatSpecifiers
