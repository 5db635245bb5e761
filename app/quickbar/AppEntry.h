#pragma once
// One installed application as the quick bar's launcher knows it: its
// desktop entry's file, the name shown (the entry's localized Name) and the
// texts a query is matched against: the name and the desktop-file id without
// ".desktop", each composed (NFC) and lower-cased, without repeats.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct AppEntry {
    QUrl url;
    QString name;
    QStringList keys;

    AppEntry() = default;
    // Reads the desktop entry at `url`; the base name is its desktop-file id
    // (the path below an applications folder, "/" as "-"), else its file
    // name, without ".desktop".
    explicit AppEntry(const QUrl& url);
    AppEntry(const QUrl& url, const QString& name, const QString& baseName);

    // A text composed and lower-cased, as keys and queries are compared.
    static QString matchingKey(const QString& text);

    bool operator==(const AppEntry&) const = default;
};
