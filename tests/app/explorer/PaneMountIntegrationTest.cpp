#include "app/explorer/PaneModel.h"

#include "app/explorer/RuduzovaPreferences.h"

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
    const QString root = QDir(TestHome::makeScratchFolder(u"volumes"_s)).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(root + u"/Projects"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Projects2"_s));
    ScratchMount mount(QFile::encodeName(root + u"/Projects"_s), "1m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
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
