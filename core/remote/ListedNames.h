#pragma once
// The one rule every server listing (SFTP, FTP, WebDAV, object stores) keeps
// for the names it hands on: a name is one item in its folder, so an entry
// whose name is empty, "." or "..", or holds "/" or NUL
// (BytePath::isPlainName) is left out, whatever the server sent. Acting on
// such a name would reach another item than the one listed.

#include "core/platform/BytePath.h"

#include <QByteArrayView>
#include <QList>
#include <QStringView>

namespace ListedNames {

// Logs once, for one listing, how many entries were left out.
void noteDropped(const char* listing, qsizetype count);

// Whether the bytes are UTF-8 exactly as sent: a name that is not cannot be
// shown, nor sent back, as the name the server holds.
bool isExactUTF8(QByteArrayView bytes);

// Takes out the entries whose `name` is not a plain name, logs it once and
// hands them back, in listing order.
template <typename Entry>
QList<Entry> takeUnplain(QList<Entry>& entries, const char* listing)
{
    QList<Entry> taken;
    entries.removeIf([&taken](const Entry& entry) {
        if (BytePath::isPlainName(QStringView(entry.name)))
            return false;
        taken.append(entry);
        return true;
    });
    if (!taken.isEmpty())
        noteDropped(listing, taken.size());
    return taken;
}

// Leaves out the entries whose `name` is not a plain name and logs it once.
template <typename Entry>
void dropUnplain(QList<Entry>& entries, const char* listing)
{
    takeUnplain(entries, listing);
}

} // namespace ListedNames
