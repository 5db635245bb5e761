#pragma once
// The facts of one side of a compared path: size and modification date.
// Folders have size 0. Plain value.

#include "core/platform/FileStat.h"

#include <QDateTime>
#include <QtGlobal>

struct FileStamp {
    qint64 size = 0;
    QDateTime modified; // UTC

    // The date an item gets when its values cannot be read.
    static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

    // The stamp of an item's own values (a folder's size counts as 0), as a scan records it.
    static FileStamp of(const FileStat& stat)
    {
        return FileStamp{stat.isDirectory() ? 0 : qint64(stat.size), stat.modified.toDateTime()};
    }

    bool operator==(const FileStamp&) const = default;
};
