#pragma once
// One installed application as the quick bar's launcher knows it: its
// desktop entry's file, the name shown (the entry's localized Name) and the
// texts a query is matched against: the name and the desktop-file id without
// ".desktop", each composed (NFC) and lower-cased, without repeats. Entries
// the catalogue reads also carry the entry's icon (a theme name or a file).

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct AppEntry {
    QUrl url;
    QString name;
    QStringList keys;
    QString iconName; // the entry's Icon as GIO gives it; empty when unknown

    AppEntry() = default;
    // Reads the desktop entry at `url`; the base name is its desktop-file id
    // (the path below an applications folder, "/" as "-"), else its file
    // name, without ".desktop".
    explicit AppEntry(const QUrl& url);
    AppEntry(const QUrl& url, const QString& name, const QString& baseName);

    // A text composed and lower-cased, as keys and queries are compared.
    static QString matchingKey(const QString& text);

    // The icon of the entry (a theme icon or an image file); a generic
    // program icon without one. Made once per icon name.
    QIcon icon() const;

    // Equal by file, name and keys; the icon does not count.
    bool operator==(const AppEntry& other) const
    {
        return url == other.url && name == other.name && keys == other.keys;
    }
};
