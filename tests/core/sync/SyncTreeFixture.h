#pragma once
// Real folder trees for the sync tests: files with chosen sizes and
// modification times (utimensat, nanoseconds), folders and links, under one
// scratch folder of the test.

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SyncTreeFixture : public ::testing::Test {
protected:
    // A fixed date well in the past, seconds since 1970.
    static constexpr time_t baseTime = 1'700'000'000;

    QByteArray root = TestFiles::scratch("trees");

    QByteArray path(const QByteArray& relative) const { return root + '/' + relative; }
    QUrl url(const QByteArray& relative) const { return LocalURL::fromPath(path(relative)); }

    void folder(const QByteArray& relative) const { ASSERT_TRUE(FileOps::makeFolders(path(relative))); }

    // A file of `size` bytes dated baseTime + offset seconds (fractions allowed).
    void file(const QByteArray& relative, qint64 size = 1, double offset = 0) const
    {
        const QByteArray full = path(relative);
        ASSERT_TRUE(FileOps::makeFolders(full.left(full.lastIndexOf('/'))));
        TestFiles::writeFile(full, QByteArray(size, 'x'));
        date(relative, offset);
    }

    void date(const QByteArray& relative, double offset) const
    {
        const double whole = double(baseTime) + offset;
        const time_t seconds = time_t(whole);
        const timespec stamp{seconds, long((whole - double(seconds)) * 1e9 + 0.5)};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << relative.constData();
    }

    void link(const QByteArray& target, const QByteArray& relative) const
    {
        ASSERT_EQ(::symlink(target.constData(), path(relative).constData()), 0) << relative.constData();
    }

    // The kinds of item a path may hold, on either side of a sync.
    enum class ItemKind { file, folderWithContent, emptyFolder, link };

    // An item of that kind at `relative` whose contents (a file's bytes, the
    // file inside a folder, a link's target) tell `version` apart, dated
    // baseTime + offset.
    void make(ItemKind kind, const QByteArray& relative, const QByteArray& version, double offset) const
    {
        switch (kind) {
        case ItemKind::file:
            file(relative);
            TestFiles::writeFile(path(relative), version);
            break;
        case ItemKind::folderWithContent:
            file(relative + "/deep/f.txt");
            TestFiles::writeFile(path(relative + "/deep/f.txt"), version);
            date(relative + "/deep/f.txt", offset);
            date(relative + "/deep", offset);
            break;
        case ItemKind::emptyFolder:
            folder(relative);
            break;
        case ItemKind::link:
            folder(relative.left(relative.lastIndexOf('/')));
            link(version + "-elsewhere", relative);
            break;
        }
        date(relative, offset);
    }

    // What is at `relative`, as one line: its kind, and a file's bytes, a
    // link's target or what a folder holds.
    QString described(const QByteArray& relative) const
    {
        const std::expected<FileStat, int> stat = FileStat::of(path(relative));
        if (!stat)
            return QStringLiteral("nothing");
        if (stat->isSymlink()) {
            char target[256] = {};
            const ssize_t length = ::readlink(path(relative).constData(), target, sizeof target);
            return QStringLiteral("link to ") + QString::fromUtf8(target, length > 0 ? length : 0);
        }
        if (!stat->isDirectory())
            return QStringLiteral("file ") + QString::fromUtf8(TestFiles::readFile(QFile::decodeName(path(relative))));
        QString made = QStringLiteral("folder");
        const QMap<QString, QByteArray> below = TestFiles::contentsBelow(QFile::decodeName(path(relative)));
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            made += u' ' + it.key() + u'=' + QString::fromUtf8(*it);
        return made;
    }

public:
    static QDateTime at(double offset)
    {
        return QDateTime::fromMSecsSinceEpoch(qint64((double(baseTime) + offset) * 1000.0 + 0.5), Qt::UTC);
    }

protected:
    // Lets a process that gave up root walk down to the trees.
    void openPathForEveryone() const
    {
        for (QString folder = QFile::decodeName(root); folder.size() > 1; folder = QFileInfo(folder).path()) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            if (folder == TestHome::path())
                break;
        }
    }
};
