#pragma once
// Small helpers of the backup tests: looking at what a run left on disk.

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "tests/support/QtPrinters.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QStringList>

#include <sys/types.h>

namespace BackupTestFiles {

// A path for a system call; the argument lives until the call returns.
inline const char* cPath(const QByteArray& path)
{
    return path.constData();
}

inline mode_t permissions(const QByteArray& path)
{
    const auto stat = FileStat::of(path);
    return stat ? stat->mode & 07777 : 0;
}

inline ino_t inode(const QByteArray& path)
{
    const auto stat = FileStat::of(path);
    return stat ? stat->ino : 0;
}

// Every name in the folder, hidden ones included, sorted.
inline QStringList namesIn(const QByteArray& folder)
{
    return QDir(FileOps::decodePath(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The regular files below the folder that someone may still write, their
// paths relative to it, sorted; a finished snapshot has none.
inline QStringList writableFilesIn(const QByteArray& folder)
{
    QStringList found;
    QDirIterator it(FileOps::decodePath(folder), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = FileOps::encodePath(it.next());
        if ((permissions(path) & 0222) != 0)
            found.append(it.filePath().mid(FileOps::decodePath(folder).size() + 1));
    }
    found.sort();
    return found;
}

} // namespace BackupTestFiles
