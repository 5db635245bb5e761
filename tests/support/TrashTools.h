#pragma once
// What trash-cli, a program that lists the Trash from its .trashinfo records,
// reports: the original paths at or below a folder, sorted. trash-list looks
// at every mount's trash, also those of tests running beside this one, hence
// the folder. Header-only.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace TrashTools {

inline QStringList listedBelow(const QString& folder)
{
    QProcess list;
    list.start(QStringLiteral("trash-list"), {});
    if (!list.waitForFinished(30000))
        return {QStringLiteral("<trash-list did not finish>")};
    QStringList paths;
    // "2024-01-02 03:04:05 /original/path"
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        if (const QString path = line.section(u' ', 2); path == folder || path.startsWith(folder + u'/'))
            paths.append(path);
    paths.sort();
    return paths;
}

} // namespace TrashTools
