#pragma once
// Small text rules the remote builders share.

#include <QStringView>

namespace RemoteText {

// The text without spaces and tabs at either end; line breaks stay.
inline QStringView trimmedBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The text without spaces, tabs, line feeds and carriage returns at either
// end (how addresses, XML property texts and server dates are read).
inline QStringView trimmedBlanksAndLineBreaks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace RemoteText
