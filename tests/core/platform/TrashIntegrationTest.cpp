// The trash against a second volume and against the desktop's own trash tools.
#include "core/platform/Trash.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes an empty file or empties an existing one. An ASSERT failure here returns from this helper
// alone; the calling test goes on.
void touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
}

// lstat looks at the link itself, so a link whose target is gone counts as existing.
bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray uid()
{
    return QByteArray::number(static_cast<qulonglong>(::geteuid()));
}

// The original paths `trash-list` reports below `roots`, one per trashed
// item (it looks at every mount, also those of tests running beside this one).
QStringList listedByTrashTools(const QList<QByteArray>& roots)
{
    QProcess list;
    list.start(QStringLiteral("trash-list"), {});
    // The marker text takes the place of the path list, so a tool that hangs shows up as a
    // mismatch in the caller's comparison.
    if (!list.waitForFinished(30000))
        return {QStringLiteral("<trash-list did not finish>")};
    QStringList paths;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // Ten characters of date, a space, eight of time and another space make the 20 cut off.
        const QString path = line.mid(20); // "2024-01-02 03:04:05 /original/path"
        for (const QByteArray& root : roots)
            if (path.startsWith(QFile::decodeName(root) + u'/'))
                paths << path;
    }
    paths.sort();
    return paths;
}

class TrashVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = QFile::encodeName(TestHome::makeScratchFolder(QStringLiteral("trash-volume")));
        volume_ = std::make_unique<ScratchMount>(folder_, "8m");
        // A skip in SetUp keeps the test body from running, so the tests may take the volume as
        // mounted.
        if (!volume_->mounted())
            GTEST_SKIP() << volume_->reason().toStdString();
    }

    QByteArray folder_;
    // Declared after folder_, so destroyed before it.
    std::unique_ptr<ScratchMount> volume_;
};


TEST_F(TrashVolumeTest, picksTheVolumesTrashFolder)
{
    struct Case {
        const char* name;
        const char* shared; // what "$topdir/.Trash" is before trashing
        QByteArray expectedTrash;
    };
    // The shared trash is used when it is a real folder with the sticky bit; in the other three
    // cases the item goes to the user's own folder. With uid 1000 the second row expects
    // ".Trash/1000", the rest ".Trash-1000".
    const Case cases[] = {
        {"no shared trash", "", ".Trash-" + uid()},
        {"sticky shared trash", "sticky", ".Trash/" + uid()},
        {"shared trash without the sticky bit", "plain", ".Trash-" + uid()},
        {"shared trash that is a link", "link", ".Trash-" + uid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray shared = folder_ + "/.Trash";
        // Each case starts without the trash folders of the one before. rm takes a link away
        // without touching its target, so "elsewhere" is named as well.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QFile::decodeName(shared),
                                                 QFile::decodeName(folder_ + "/.Trash-" + uid()), QFile::decodeName(folder_ + "/elsewhere")});
        if (std::strcmp(c.shared, "sticky") == 0 || std::strcmp(c.shared, "plain") == 0) {
            ASSERT_EQ(::mkdir(shared.constData(), 0777), 0);
            // chmod sets the mode exactly, since the umask cuts mkdir's: with 022, 0777 becomes
            // 0755.
            ASSERT_EQ(::chmod(shared.constData(), std::strcmp(c.shared, "sticky") == 0 ? 01777 : 0777), 0);
        } else if (std::strcmp(c.shared, "link") == 0) {
            ASSERT_EQ(::mkdir(QByteArray(folder_ + "/elsewhere").constData(), 01777), 0);
            ASSERT_EQ(::chmod(QByteArray(folder_ + "/elsewhere").constData(), 01777), 0);
            // The target has the sticky bit, so the link is what rules it out.
            ASSERT_EQ(::symlink("elsewhere", shared.constData()), 0);
        }
        // "docs" outlives each case, so from the second one on mkdir fails with EEXIST, which is
        // fine here.
        ASSERT_EQ(::mkdir(QByteArray(folder_ + "/docs").constData(), 0755) == 0 || errno == EEXIST, true);
        const QByteArray item = folder_ + "/docs/notes with space.txt";
        touch(item);

        const auto trashed = Trash::moveToTrash(item);
        ASSERT_TRUE(trashed) << trashed.error().localizedDescription().toStdString();
        EXPECT_EQ(*trashed, folder_ + '/' + c.expectedTrash + "/files/notes with space.txt");
        const auto record = Trash::entry(*trashed);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->originalPath, item);
        QFile info(QFile::decodeName(record->infoPath));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        EXPECT_TRUE(info.readAll().contains("\nPath=docs/notes%20with%20space.txt\n")); // relative to the volume
        ASSERT_TRUE(Trash::restore(*trashed));
        EXPECT_TRUE(exists(item));
    }
}

TEST_F(TrashVolumeTest, itemsFromHomeAndAVolumeAreListedByTheTrashToolsAndRestored)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty())
        GTEST_SKIP() << "trash-list (package trash-cli) is not installed";
    const QByteArray home = QFile::encodeName(TestHome::makeScratchFolder(QStringLiteral("trash-home")));
    const QByteArray fromHome = home + "/from home.txt";
    const QByteArray fromVolume = folder_ + "/from volume";
    touch(fromHome);
    ASSERT_EQ(::mkdir(fromVolume.constData(), 0755), 0);
    touch(fromVolume + "/inside");

    const auto homeTrashed = Trash::moveToTrash(fromHome);
    const auto volumeTrashed = Trash::moveToTrash(fromVolume);
    ASSERT_TRUE(homeTrashed && volumeTrashed);
    EXPECT_TRUE(homeTrashed->startsWith(QByteArray(Trash::homeTrash() + "/")));
    EXPECT_TRUE(volumeTrashed->startsWith(QByteArray(folder_ + "/")));

    // The helper returns sorted paths, so this comparison counts on the home path sorting before
    // the volume's.
    EXPECT_EQ(listedByTrashTools({home, folder_}), QStringList({QFile::decodeName(fromHome), QFile::decodeName(fromVolume)}));

    ASSERT_TRUE(Trash::restore(*homeTrashed));
    ASSERT_TRUE(Trash::restore(*volumeTrashed));
    EXPECT_TRUE(exists(fromHome));
    EXPECT_TRUE(exists(fromVolume + "/inside"));
    // An empty list means the restores took the records away too, not just the items.
    EXPECT_EQ(listedByTrashTools({home, folder_}), QStringList());
}

TEST_F(TrashVolumeTest, restoresWhatTheTrashToolsTrashed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trash-put")).isEmpty())
        GTEST_SKIP() << "trash-put (package trash-cli) is not installed";
    const QByteArray item = folder_ + "/put by the tools";
    touch(item);
    ASSERT_EQ(QProcess::execute(QStringLiteral("trash-put"), {QFile::decodeName(item)}), 0);
    ASSERT_FALSE(exists(item));
    // Nothing made a ".Trash" on this volume, so the tool is expected to use the user's own
    // ".Trash-" folder.
    const QByteArray trashed = folder_ + "/.Trash-" + uid() + "/files/put by the tools";
    ASSERT_TRUE(exists(trashed));
    const auto restored = Trash::restore(trashed);
    ASSERT_TRUE(restored) << restored.error().localizedDescription().toStdString();
    EXPECT_EQ(*restored, item);
    EXPECT_TRUE(exists(item));
}

} // namespace
