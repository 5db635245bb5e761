/*
 * Measures, cuts and searches text by whole characters. Counting and offsets come from Qt's
 * grapheme boundary finder, with a short way for text that is plainly one code unit per character.
 * Prefix and substring tests compare code units first, then accept a hit only if its edges are
 * character boundaries.
 */
#include "QueryText.h"

#include <QTextBoundaryFinder>

namespace QueryText {

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

namespace {

// Below U+0300 no character combines with its neighbour (no marks, joiners,
// Hangul or regional indicators), so every offset between two such code units
// is a boundary except inside CR LF.
bool isSimpleBoundary(QChar before, QChar after)
{
    return before.unicode() < 0x300 && after.unicode() < 0x300 && !(before == u'\r' && after == u'\n');
}

bool isSimpleText(QStringView text)
{
    // A carriage return sends the text to the finder because CR LF is one character of two code
    // units.
    for (const QChar c : text)
        if (c.unicode() >= 0x300 || c == u'\r')
            return false;
    return true;
}

} // namespace

qsizetype characterCount(QStringView text)
{
    if (isSimpleText(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype offsetAfterCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    if (isSimpleText(text))
        return std::min(count, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype offset = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once no boundary is left, so asking for 5 characters of a text
        // with 3 gives its size.
        if (next < 0)
            return text.size();
        offset = next;
    }
    return offset;
}

QStringView firstCharacter(QStringView text)
{
    if (text.isEmpty())
        return text;
    if (text.size() == 1 || isSimpleBoundary(text[0], text[1]))
        return text.first(1);
    return text.first(offsetAfterCharacters(text, 1));
}

bool isCharacterBoundary(QStringView text, qsizetype offset)
{
    if (offset <= 0 || offset >= text.size())
        return offset == 0 || offset == text.size();
    // Settling it from the two neighbours alone avoids running a finder over the text.
    if (isSimpleBoundary(text[offset - 1], text[offset]))
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    return finder.isAtBoundary();
}

bool startsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

bool contains(QStringView text, QStringView part)
{
    // Going on from at + 1 also tries overlapping hits. Looking for "e" in an e with a separate
    // accent followed by a plain e, the hit at 0 ends before the accent and fails, and the one at
    // 2 counts.
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1))
        if (isCharacterBoundary(text, at) && isCharacterBoundary(text, at + part.size()))
            return true;
    return false;
}

} // namespace QueryText
