/*
 * Gives GoogleTest PrintTo overloads, found by argument-dependent lookup and so kept in the Qt
 * types' global namespace, that print their text in failures.
 */
#pragma once
// Readable test failure output for Qt strings.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(u", ").toStdString() << ']';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}
