/*
 * Swaps line breaks, tabs and other control characters for visible marks, so that any name shows
 * on one line. oneLineText does it for whole texts; the field functions hand NameEdit the same
 * mapping one character at a time through oneLineMark, both when a field is filled and when its
 * edited text is turned back into a name.
 */
#include "OneLineText.h"

#include "core/filemodel/NameEdit.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t lineBreakMark = u'\u23CE';
constexpr char16_t tabMark = u'\u21E5';
constexpr char16_t deletePicture = u'\u2421';
constexpr char16_t firstControlPicture = u'\u2400';

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028'
        || c == u'\u2029';
}

bool needsMark(char16_t c)
{
    // The last test is needed for U+0085, U+2028 and U+2029, which lie above the control range.
    return c < 0x20 || c == 0x7F || isLineBreak(c);
}

} // namespace

QString oneLineNames(const QStringList& names)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names)
        shown.append(oneLineText(name));
    // Line breaks inside the names are marks by now, so each line of the result is one name.
    return shown.join(u'\n');
}

QString oneLineText(const QString& text)
{
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    qsizetype first = 0;
    while (first < size && !needsMark(chars[first]))
        ++first;
    // Most names need no mark and are returned as they are, without building a new string.
    if (first == size)
        return text;
    QString shown = text.left(first);
    shown.reserve(size);
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = chars[i];
        if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
            continue; // a CR LF pair is one line break: one mark
        // Line breaks and tabs are tested ahead of the general case, since most of them also lie
        // below 0x20. What is left maps by offset: 0x1B becomes U+241B.
        if (isLineBreak(c))
            shown.append(QChar(lineBreakMark));
        else if (c == u'\t')
            shown.append(QChar(tabMark));
        else if (c == 0x7F)
            shown.append(QChar(deletePicture));
        else if (c < 0x20)
            shown.append(QChar(char16_t(firstControlPicture + c)));
        else
            shown.append(QChar(c));
    }
    return shown;
}

namespace {

QChar oneLineMark(QChar c)
{
    // A lone CR has no LF after it here, so it gets a mark of its own.
    const QString shown = oneLineText(QString(c));
    return shown.size() == 1 ? shown.at(0) : c;
}

} // namespace

QString oneLineField(const QString& name)
{
    return NameEdit::shown(name, oneLineMark);
}

std::optional<QString> nameFromOneLineField(const QString& name, const QString& edited)
{
    return NameEdit::apply(name, edited, oneLineMark);
}

QString oneLineFieldRefusal(const QString& name)
{
    // The text spells out lineBreakMark and tabMark, so it has to change along with them.
    return localizedFormat(u"The name “%@” holds characters shown as marks (⏎ for a line break, ⇥ for a tab), and "
                           u"this change can’t be made without altering them. Change only the parts of the name "
                           u"that show as they are."_s,
                           {name});
}
