// What's New in the application: the launch step over the stored last-seen
// version, the window's entries, and the What's New command.
#include "tests/support/TestHome.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseNotesResource.h"
#include "app/release/ReleaseViews.h"
#include "app/release/WhatsNewView.h"
#include "app/shell/AppDelegate.h"
#include "app/platform/ToolWindows.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString lastSeenKey = u"whatsNew.lastSeenVersion"_s;

QByteArray notesFor(const QStringList& versions, const QString& language = u"en"_s)
{
    QStringList releases;
    for (const QString& version : versions)
        releases << uR"({"version": "%1", "%2": {"added": ["Feature of %1"], "fixed": ["Fix of %1"]}})"_s.arg(version,
                                                                                                                language);
    return (u"{\"releases\": ["_s + releases.join(u',') + u"]}"_s).toUtf8();
}

QStringList shownVersions()
{
    QStringList versions;
    auto* view = ToolWindows::window(u"whatsnew"_s) ? ToolWindows::window(u"whatsnew"_s)->findChild<WhatsNewView*>()
                                                    : nullptr;
    if (view)
        for (const WhatsNewView::Entry& entry : view->shownEntries())
            versions << entry.version;
    return versions;
}

class WhatsNewAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleaseViews::installMakers();
        AppVersion::overrideShortVersion(u"1.4"_s);
        AppDelegate::whatsNewDelay = std::chrono::milliseconds(1500);
    }
    void TearDown() override
    {
        ToolWindows::close(u"whatsnew"_s);
        ReleaseNotesResource::setLoader({});
        AppVersion::overrideShortVersion(std::nullopt);
    }
};

// After an upgrade from 1.2 to 1.4 the notes of 1.4 and 1.3 wait (1.5 is
// newer than the running version); the version is recorded only when the
// window opens, and then the same launch step finds nothing.
TEST_F(WhatsNewAppTest, UpgradeShowsTheNewVersionsOnceAndRecordsOnlyWhenShown)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(lastSeenKey, u"1.2"_s);
    ReleaseNotesResource::setLoader([] { return notesFor({u"1.3"_s, u"1.5"_s, u"1.4"_s, u"1.2"_s}); });

    AppDelegate delegate;
    delegate.setAppFolderExisted(true);
    delegate.checkWhatsNew();
    EXPECT_EQ(delegate.pendingWhatsNewEntries().size(), 2);
    EXPECT_EQ(defaults.stringValue(lastSeenKey), u"1.2"_s) << "not recorded before the window opens";

    delegate.showPendingWhatsNew();
    EXPECT_EQ(shownVersions(), (QStringList{u"1.4"_s, u"1.3"_s}));
    EXPECT_EQ(defaults.stringValue(lastSeenKey), u"1.4"_s);
    EXPECT_TRUE(delegate.pendingWhatsNewEntries().isEmpty());
    ToolWindows::close(u"whatsnew"_s);
    QTest::qWait(0);

    AppDelegate next;
    next.setAppFolderExisted(true);
    next.checkWhatsNew();
    EXPECT_TRUE(next.pendingWhatsNewEntries().isEmpty()) << "the next launch shows nothing";
    next.showPendingWhatsNew();
    EXPECT_EQ(ToolWindows::window(u"whatsnew"_s), nullptr);
}

// A first installation records the running version and shows nothing; pending
// notes in no usable language are recorded as seen without a window.
TEST_F(WhatsNewAppTest, FirstRunAndNotesWithoutAUsableLanguage)
{
    UserDefaults& defaults = UserDefaults::standard();
    ReleaseNotesResource::setLoader([] { return notesFor({u"1.4"_s}, u"fr"_s); });
    {
        AppDelegate delegate;
        delegate.setAppFolderExisted(false);
        delegate.checkWhatsNew();
        EXPECT_TRUE(delegate.pendingWhatsNewEntries().isEmpty());
        EXPECT_EQ(defaults.stringValue(lastSeenKey), u"1.4"_s);
    }
    defaults.setString(lastSeenKey, u"1.3"_s);
    AppDelegate delegate;
    delegate.setAppFolderExisted(true);
    delegate.checkWhatsNew();
    ASSERT_EQ(delegate.pendingWhatsNewEntries().size(), 1) << "French notes wait";
    delegate.showPendingWhatsNew();
    EXPECT_EQ(ToolWindows::window(u"whatsnew"_s), nullptr) << "neither the interface language nor English";
    EXPECT_EQ(defaults.stringValue(lastSeenKey), u"1.4"_s);
}

// The command shows the five newest releases up to the running version;
// asked again while open, it only brings the window forward.
TEST_F(WhatsNewAppTest, TheCommandShowsTheFiveNewestAndReusesAnOpenWindow)
{
    ReleaseNotesResource::setLoader([] {
        return notesFor({u"0.7"_s, u"0.8"_s, u"0.9"_s, u"1.0"_s, u"1.1"_s, u"1.2"_s, u"1.3"_s, u"1.4"_s, u"2.0"_s});
    });
    AppDelegate delegate;
    delegate.coordinator().showReleaseNotes();
    EXPECT_EQ(shownVersions(), (QStringList{u"1.4"_s, u"1.3"_s, u"1.2"_s, u"1.1"_s, u"1.0"_s}));
    QWidget* window = ToolWindows::window(u"whatsnew"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"What's New in Vorel Ruduzova"_s);

    ReleaseNotesResource::setLoader([] { return notesFor({u"1.4"_s}); });
    delegate.coordinator().showReleaseNotes();
    EXPECT_EQ(ToolWindows::window(u"whatsnew"_s), window);
    EXPECT_EQ(shownVersions().size(), 5) << "the open window keeps its content";

    auto* view = window->findChild<WhatsNewView*>();
    view->closeButton()->click();
    EXPECT_FALSE(window->isVisible());

    ReleaseNotesResource::setLoader([] { return std::optional<QByteArray>(); });
    QTest::qWait(0);
    delegate.coordinator().showReleaseNotes();
    EXPECT_EQ(ToolWindows::window(u"whatsnew"_s), nullptr) << "no notes, no window";
}

// The shipped notes parse and name the running version.
TEST_F(WhatsNewAppTest, TheShippedNotesCoverTheRunningVersion)
{
    AppVersion::overrideShortVersion(std::nullopt);
    const std::optional<ReleaseNotes> notes = ReleaseNotesResource::notes();
    ASSERT_TRUE(notes);
    ASSERT_FALSE(currentShortVersion().isEmpty());
    EXPECT_EQ(notes->releasesBetween(std::nullopt, currentShortVersion()).size(), 1);
    EXPECT_NE(appBuildNumber(), u"?"_s);
}

} // namespace
