/*
 * Overloads that GoogleTest finds by argument-dependent lookup when an assertion prints a value,
 * so they sit in the global namespace beside the Qt types.
 */
#pragma once
// Readable GoogleTest output for Qt values (text instead of UTF-16 code units).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

// Bytes go out as they are, with no decoding or escaping.
inline void PrintTo(const QByteArray& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[';
    // The separator precedes every item but the first: a and b print as ["a", "b"], an empty list
    // as [].
    for (qsizetype i = 0; i < value.size(); ++i)
        *out << (i ? ", " : "") << '"' << value.at(i).toStdString() << '"';
    *out << ']';
}

inline void PrintTo(const QUrl& value, std::ostream* out)
{
    *out << value.toString().toStdString();
}
