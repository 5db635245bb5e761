#pragma once
// The facts of one side of a compared path: size and modification date.
// Folders have size 0. Plain value.

#include <QDateTime>
#include <QtGlobal>

struct FileStamp {
    qint64 size = 0;
    QDateTime modified; // UTC

    // The date an item gets when its values cannot be read.
    static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

    bool operator==(const FileStamp&) const = default;
};
