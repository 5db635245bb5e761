#pragma once
// Text rules of typed queries (commands, the quick bar, application names).
// A "character" is a user-perceived character (a grapheme cluster): a base
// letter with its combining marks, an emoji with its modifiers, a Hangul
// syllable made of jamo. Prefix and substring tests only match whole
// characters of the searched text. Pure functions, safe on any thread.

#include <QString>
#include <QStringView>

namespace QueryText {

// A blank or a tab: the Unicode space separators and U+0009 (no line breaks).
bool isBlank(QChar c);
// `text` without blanks and tabs at both ends.
QString trimBlanks(QStringView text);

// The number of characters of `text`.
qsizetype characterCount(QStringView text);
// The code-unit offset just after the first `count` characters of `text`
// (its size when it has fewer).
qsizetype offsetAfterCharacters(QStringView text, qsizetype count);
// The first character of `text` (empty for empty text).
QStringView firstCharacter(QStringView text);
// Whether `offset` lies between two characters of `text` (both ends do).
bool isCharacterBoundary(QStringView text, qsizetype offset);

// `text` begins with the whole characters of `prefix`.
bool startsWith(QStringView text, QStringView prefix);
// `text` holds `part` as a run of whole characters.
bool contains(QStringView text, QStringView part);

} // namespace QueryText
