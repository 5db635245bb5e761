#pragma once
// The listing entries an SFTP server gives for names of one of its folders,
// and the staging items an upload left there, where the server's folder is
// a folder of the test on this disk.

#include "core/remote/RemoteEntry.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

inline QList<RemoteEntry> serverFolderEntries(const QString& folder, const QStringList& names)
{
    QList<RemoteEntry> entries;
    for (const QString& name : names) {
        const QFileInfo info(folder + u'/' + name);
        RemoteEntry entry;
        entry.name = name;
        entry.kind = info.isSymLink() ? RemoteEntry::Kind::link
                     : info.isDir()   ? RemoteEntry::Kind::folder
                                      : RemoteEntry::Kind::file;
        entry.size = info.isSymLink() ? 0 : info.size();
        entries.append(entry);
    }
    return entries;
}

// The upload staging items (".vorel-up-" names) anywhere below a server
// folder, by path.
inline QStringList stagingBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString path = it.next(); it.fileName().startsWith(QStringLiteral(".vorel-up-")))
            found.append(path);
    return found;
}
