#pragma once
// The case every server upload meets when the user replaces a folder that
// the server also holds: a folder "docs" on both sides, with a file and a
// subfolder file on both, a file only the server holds and a subfolder only
// the local side holds. After the upload of the local "docs" with Replace,
// the local contents are in place, the server's replaced originals are kept
// in the run's ".vorel-replaced/<run>/docs/..." and nothing else changed.

#include "TestFiles.h"

#include <QDir>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace FolderReplaceCase {

inline void put(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    TestFiles::writeFile(QFile::encodeName(path), contents);
}

// The server's side, inside `remote`.
inline void makeServerSide(const QString& remote)
{
    put(remote + QStringLiteral("/docs/report.txt"), "SERVER ORIGINAL");
    put(remote + QStringLiteral("/docs/sub/deep.txt"), "server deep");
    put(remote + QStringLiteral("/docs/server only.txt"), "stays");
}

// The local side, inside `local`; returns the folder to upload.
inline QString makeLocalSide(const QString& local)
{
    put(local + QStringLiteral("/docs/report.txt"), "local new");
    put(local + QStringLiteral("/docs/sub/deep.txt"), "local deep");
    put(local + QStringLiteral("/docs/newsub/n.txt"), "new n");
    return local + QStringLiteral("/docs");
}

// Everything below `remote` after the replace, with the one run's folder.
inline void expectReplaced(const QString& remote)
{
    const QStringList runs = QDir(remote + QStringLiteral("/.vorel-replaced")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1) << runs.join(QStringLiteral(", ")).toStdString();
    const QString kept = QStringLiteral(".vorel-replaced/") + runs.first();
    const QMap<QString, QByteArray> expected{
        {QStringLiteral(".vorel-replaced"), "/"},
        {kept, "/"},
        {kept + QStringLiteral("/docs"), "/"},
        {kept + QStringLiteral("/docs/report.txt"), "SERVER ORIGINAL"},
        {kept + QStringLiteral("/docs/sub"), "/"},
        {kept + QStringLiteral("/docs/sub/deep.txt"), "server deep"},
        {QStringLiteral("docs"), "/"},
        {QStringLiteral("docs/report.txt"), "local new"},
        {QStringLiteral("docs/server only.txt"), "stays"},
        {QStringLiteral("docs/sub"), "/"},
        {QStringLiteral("docs/sub/deep.txt"), "local deep"},
        {QStringLiteral("docs/newsub"), "/"},
        {QStringLiteral("docs/newsub/n.txt"), "new n"},
    };
    EXPECT_EQ(TestFiles::contentsBelow(remote), expected);
}

} // namespace FolderReplaceCase
