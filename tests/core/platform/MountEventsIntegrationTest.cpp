#include "core/platform/MountEvents.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// Other programs may mount and unmount beside this one (tests run side by
// side): only the changes that name this case's own folder count.
TEST(MountEventsTest, ATmpfsMountedAndUnmountedIsTold)
{
    const QString folder = QDir(TestHome::makeScratchFolder(u"mountpoint"_s)).canonicalPath();
    const QByteArray point = QFile::encodeName(folder);
    MountEvents events;
    QSignalSpy changes(&events, &MountEvents::mountsChanged);
    const auto naming = [&point](const QList<MountEntry>& entries) {
        QList<MountEntry> ours;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(ours),
                     [&](const MountEntry& entry) { return entry.mountPoint == point; });
        return ours;
    };
    // The next change that mounts (side 0) or unmounts (side 1) the folder,
    // as its two lists cut down to the folder's entries.
    const auto nextChangeOfTheFolder = [&](int side) -> std::optional<std::pair<QList<MountEntry>, QList<MountEntry>>> {
        QDeadlineTimer deadline(vorelWaitMilliseconds(5000));
        while (true) {
            while (!changes.isEmpty()) {
                const QList<QVariant> change = changes.takeFirst();
                const QList<MountEntry> mounted = naming(change.at(0).value<QList<MountEntry>>());
                const QList<MountEntry> unmounted = naming(change.at(1).value<QList<MountEntry>>());
                if (!(side == 0 ? mounted : unmounted).isEmpty())
                    return std::pair(mounted, unmounted);
            }
            if (deadline.hasExpired() || !changes.wait(int(std::max<qint64>(deadline.remainingTime(), 1))))
                return std::nullopt;
        }
    };
    ScratchMount mount(point, "1m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();

    const auto mountedChange = nextChangeOfTheFolder(0);
    ASSERT_TRUE(mountedChange) << "the mount was never told";
    const QList<MountEntry>& mounted = mountedChange->first;
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.first().mountPoint, point);
    EXPECT_EQ(mounted.first().fileSystemType, QByteArray("tmpfs"));
    EXPECT_TRUE(mountedChange->second.isEmpty());
    // One copy of the table: begin and end of two copies are of two lists.
    const QList<MountEntry> table = events.table();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const MountEntry& e) { return e.mountPoint == point; }));

    mount.unmount();
    const auto unmountedChange = nextChangeOfTheFolder(1);
    ASSERT_TRUE(unmountedChange) << "the unmount was never told";
    EXPECT_TRUE(unmountedChange->first.isEmpty());
    ASSERT_EQ(unmountedChange->second.size(), 1);
    EXPECT_EQ(unmountedChange->second.first().mountPoint, point);
}
