/*
 * Checks the lookup of sibling apps and the hand-over of a folder to the disk analyser. Each test
 * starts with a fresh system data folder, so the analyser counts as installed only where a test
 * registers a fake desktop entry for it. Refusals are seen through a counter fed by the beep hook,
 * and a successful launch through the arguments the fake app receives.
 */
#include "app/platform/SiblingApps.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "app/platform/SystemBeep.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SiblingAppsTest : public ::testing::Test {
protected:
    int beeps = 0;
    void SetUp() override
    {
        // The hook captures this, so TearDown has to replace it before the fixture is destroyed.
        SystemBeep::setHook([this] { ++beeps; });
        // Only the test's own applications folder counts.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(TestHome::makeScratchFolder(u"system-data"_s)));
    }
    void TearDown() override { SystemBeep::setHook({}); }
};

TEST_F(SiblingAppsTest, NamesOfTheSiblings)
{
    const QList<std::pair<QString, QString>> expected{
        {u"dunmore"_s, u"Dunmore"_s}, {u"quorvane"_s, u"Quorvane"_s}, {u"brelwick"_s, u"Brelwick"_s}};
    EXPECT_EQ(siblingApps(), expected);
    for (const auto& [identifier, name] : expected) {
        EXPECT_EQ(siblingAppName(identifier), name);
        // Lookup ignores case: "DUNMORE" still gives "Dunmore".
        EXPECT_EQ(siblingAppName(identifier.toUpper()), name);
    }
    EXPECT_EQ(siblingAppName(u"SomeApp"_s), u"SomeApp"_s) << "unknown identifiers keep their case";
}

TEST_F(SiblingAppsTest, WithoutTheAnalyserNothingOpensAndItBeeps)
{
    EXPECT_FALSE(isDiskAnalyserInstalled());
    openInDiskAnalyser(QUrl::fromLocalFile(TestHome::path()));
    EXPECT_EQ(beeps, 1);
}

TEST_F(SiblingAppsTest, TheAnalyserIsHandedTheFolder)
{
    FakeDesktopApp analyser(u"dunmore-analyser.desktop"_s, u"%u"_s, {u"x-scheme-handler/dunmore"_s});
    const QString folder = TestHome::makeScratchFolder(u"Music Files"_s);
    EXPECT_TRUE(isDiskAnalyserInstalled());
    openInDiskAnalyser(QUrl::fromLocalFile(folder));
    const QStringList run = analyser.waitForRun();
    ASSERT_EQ(run.size(), 2);
    // The slashes of the path stay as they are, while the space in "Music Files" becomes %20.
    EXPECT_EQ(run[1], u"dunmore://analyze?path="_s + QString::fromLatin1(QUrl::toPercentEncoding(folder, "/"))
                          + u"&from=vorelexplorer"_s);
    EXPECT_TRUE(run[1].contains(u"Music%20Files"_s));
    EXPECT_EQ(beeps, 0);
}

} // namespace
