#include "core/platform/MountEvents.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MountEventsTest, ATmpfsMountedAndUnmountedIsTold)
{
    const QString folder = QDir(TestHome::makeScratchFolder(u"mountpoint"_s)).canonicalPath();
    MountEvents events;
    QSignalSpy changes(&events, &MountEvents::mountsChanged);
    ScratchMount mount(QFile::encodeName(folder), "1m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();

    ASSERT_TRUE(changes.wait(5000));
    auto mounted = changes.takeFirst().at(0).value<QList<MountEntry>>();
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.first().mountPoint, QFile::encodeName(folder));
    EXPECT_EQ(mounted.first().fileSystemType, QByteArray("tmpfs"));
    // One copy of the table: begin and end of two copies are of two lists.
    const QList<MountEntry> table = events.table();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                            [&](const MountEntry& e) { return e.mountPoint == QFile::encodeName(folder); }));

    mount.unmount();
    ASSERT_TRUE(changes.wait(5000));
    const QList<QVariant> change = changes.takeFirst();
    EXPECT_TRUE(change.at(0).value<QList<MountEntry>>().isEmpty());
    const auto unmounted = change.at(1).value<QList<MountEntry>>();
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.first().mountPoint, QFile::encodeName(folder));
}
