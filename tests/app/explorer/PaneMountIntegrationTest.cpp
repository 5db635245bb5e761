/*
 * Mounts small scratch volumes inside a test folder and checks how live panes react when the disk
 * beneath them changes. One test takes a volume away and expects the pane on it to move home while
 * a pane beside it stays put; the other lets a copy job write to a volume and expects the pane's
 * free space to fall. Both skip when the mount is refused, and both let the panes finish loading
 * before they touch the disk.
 */
#include "app/explorer/PaneModel.h"

#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/OperationCenter.h"
#include "core/foldersize/FolderSizer.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "core/platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PaneMountTest, AVolumeUnmountedUnderAPaneSendsItHome)
{
    // Canonical, so that the URLs compared below hold no symbolic links from the way to the
    // scratch folder.
    const QString root = QDir(TestHome::makeScratchFolder(u"volumes"_s)).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(root + u"/Projects"_s));
    // Shares its first letters with the mount point, so a plain text prefix test would wrongly
    // place it on the volume.
    ASSERT_TRUE(QDir().mkpath(root + u"/Projects2"_s));
    ScratchMount mount(QFile::encodeName(root + u"/Projects"_s), "1m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
    // Made after the mount: an earlier folder would lie underneath the volume and be hidden by it.
    ASSERT_TRUE(QDir().mkpath(root + u"/Projects/inside"_s));

    RuduzovaPreferences::shared().setShowsHiddenFiles(false);
    const QUrl inside = QUrl::fromLocalFile(root + u"/Projects/inside"_s);
    PaneModel onVolume(inside), beside(QUrl::fromLocalFile(root + u"/Projects2"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onVolume.isLoading() && !beside.isLoading(); }, vorelWaitMilliseconds(5000)));

    mount.unmount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return onVolume.url() == QUrl::fromLocalFile(AppPaths::home()); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(onVolume.backStack(), QList<QUrl>{inside}) << "the unmounted folder is on the back history";
    EXPECT_FALSE(onVolume.lostShare().has_value()) << "a local volume is no share";
    EXPECT_EQ(beside.url(), QUrl::fromLocalFile(root + u"/Projects2"_s)) << ".../Projects2 is not on .../Projects";
    EXPECT_TRUE(beside.backStack().isEmpty());
}

// A job of the application's own writes into a folder below the one a pane
// shows: the pane's free space follows the disk without a refresh.
TEST(PaneMountTest, FreeSpaceFollowsAJobThatWroteBelowThePane)
{
    const QString root = QDir(TestHome::makeScratchFolder(u"free-space"_s)).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(root + u"/disk"_s));
    ScratchMount mount(QFile::encodeName(root + u"/disk"_s), "32m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
    ASSERT_TRUE(QDir().mkpath(root + u"/disk/deep/below"_s));
    // 8 << 20 is 8,388,608 bytes, a drop too large to be mistaken for the cost of the folders
    // themselves.
    const QByteArray big(8 << 20, 'x');
    {
        // The inner scope closes the file, and so flushes it, before the job reads it.
        QFile file(root + u"/big.bin"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(big), big.size());
    }

    PaneModel pane(QUrl::fromLocalFile(root + u"/disk"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, vorelWaitMilliseconds(5000)));
    const std::optional<qint64> before = pane.freeSpace();
    ASSERT_TRUE(before);

    OperationCenter center;
    const std::expected<TransferPlan, TransferPlanError> plan =
        TransferPlanner::plan(TransferKind::copy, {QUrl::fromLocalFile(root + u"/big.bin"_s)},
                              QUrl::fromLocalFile(root + u"/disk/deep/below"_s));
    ASSERT_TRUE(plan);
    const std::shared_ptr<TransferJob> job = center.enqueue(*plan, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    ASSERT_TRUE(QFile::exists(root + u"/disk/deep/below/big.bin"_s));
    // The copy may cost more than the bytes of the file, so the drop is only bounded from below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.freeSpace() && *pane.freeSpace() <= *before - big.size(); },
                                vorelWaitMilliseconds(10000)))
        << "still " << pane.freeSpace().value_or(-1) << " free, " << *before << " before";
    EXPECT_EQ(pane.freeSpace(), FolderSizer::availableCapacity(QUrl::fromLocalFile(root + u"/disk"_s)));
}
