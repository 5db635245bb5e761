/*
 * Checks the stat wrapper against a file whose size, mode and times are fixed in SetUp, and
 * against a link to it. The same item is looked up by path, relative to an open folder and through
 * a descriptor, with and without following a final link. Failures are expected to come back as
 * plain errno values.
 */
#include "core/platform/FileStat.h"

#include "tests/support/TestHome.h"

#include <QFile>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class FileStatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::encodeName(TestHome::makeScratchFolder(u"stat"_s));
        const int fd = ::open(at("file").constData(), O_WRONLY | O_CREAT, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "12345", 5), 5);
        ::close(fd);
        ASSERT_EQ(::symlink("file", at("link").constData()), 0);
        // Set after the write, which would otherwise move the modification time. The two values
        // differ in both seconds and nanoseconds, so swapped or shortened fields show up.
        const timespec times[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at("file").constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QByteArray at(const char* relative) const { return root + '/' + relative; }

    QByteArray root;
};

TEST_F(FileStatTest, ReadsTypeSizeTimesAndIdentity)
{
    const auto st = FileStat::of(at("file"));
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->isRegular());
    EXPECT_EQ(st->size, 5u);
    // The mask strips the file type bits. A umask of 022 leaves 0640 as it is.
    EXPECT_EQ(st->mode & 07777, 0640u);
    EXPECT_EQ(st->uid, ::getuid());
    EXPECT_EQ(st->nlink, 1u);
    EXPECT_EQ(st->accessed, (FileTimestamp{1700000000, 123456789}));
    EXPECT_EQ(st->modified, (FileTimestamp{1600000000, 987654321}));
    // 1600000000 seconds is 12:26:40 UTC on that day; the 987654321 nanoseconds are cut to 987
    // milliseconds, not rounded up to 988.
    EXPECT_EQ(st->modified.toDateTime(), QDateTime::fromString(u"2020-09-13T12:26:40.987Z"_s, Qt::ISODateWithMs));
    EXPECT_NE(st->mountId, 0u);

    struct stat classic {};
    ASSERT_EQ(::lstat(at("file").constData(), &classic), 0);
    EXPECT_EQ(st->dev, classic.st_dev);
    EXPECT_EQ(st->ino, classic.st_ino);
    if (st->born) { // kept by most local file systems, not all
        // utimensat cannot set the birth time, so it stays later than the modification time given
        // in SetUp.
        EXPECT_GT(st->born->seconds, 1600000000);
    }
}

TEST_F(FileStatTest, FollowsAFinalLinkOnlyWhenAsked)
{
    const auto link = FileStat::of(at("link"));
    const auto target = FileStat::of(at("link"), true);
    ASSERT_TRUE(link && target);
    EXPECT_TRUE(link->isSymlink());
    EXPECT_TRUE(target->isRegular());
    EXPECT_TRUE(target->sameItem(*FileStat::of(at("file"))));
    EXPECT_FALSE(link->sameItem(*target));
}

TEST_F(FileStatTest, StatsRelativeToAFolderAndAnOpenFile)
{
    const int dir = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_TRUE(FileStat::at(dir, "link")->isSymlink());
    EXPECT_TRUE(FileStat::at(dir, "link", true)->isRegular());
    EXPECT_TRUE(FileStat::ofDescriptor(dir)->isDirectory());
    EXPECT_EQ(FileStat::at(dir, "missing").error(), ENOENT);
    ::close(dir);
}

TEST_F(FileStatTest, ReportsTheErrno)
{
    EXPECT_EQ(FileStat::of(at("missing")).error(), ENOENT);
    EXPECT_EQ(FileStat::of(at("file/below")).error(), ENOTDIR);
    EXPECT_EQ(FileStat::of(QByteArray()).error(), ENOENT);
    // Appended to root directly because at() takes a C string, which would end at the zero byte.
    // Cut there, the path would name the existing scratch folder and the call would succeed.
    EXPECT_EQ(FileStat::of(root + QByteArray("\0/file", 6)).error(), EINVAL);
}

} // namespace
