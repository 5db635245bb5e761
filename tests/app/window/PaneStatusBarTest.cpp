/*
 * Checks what a pane's status bar says by filling a plain Values struct, passing it with a fixed
 * time to PaneStatusBar::content, and comparing the returned Content. The parts that may be
 * missing are optionals, so the tests check both that they are empty when there is nothing to say
 * and their exact text when there is. The tests near the end build real widgets on a PaneModel:
 * the bar's view mode buttons, and the LostShareView that replaces a listing when a share has
 * gone.
 */
#include "app/window/PaneStatusBar.h"

#include "app/window/LostShareView.h"

#include "tests/support/TestHome.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Values = PaneStatusBar::Values;
using Content = PaneStatusBar::Content;
using SizeButton = PaneStatusBar::SizeButton;

// The clock is an argument of content(), so a fixed UTC time keeps relative texts such as
// "measured 2 hours ago" the same on every run and in every time zone.
const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);

// The unreadable count defaults to zero because a non-zero one changes the size's tool tip; the
// one case about that passes it explicitly.
FolderSize sizeOf(qint64 bytes, qint64 files, qint64 unreadable = 0)
{
    FolderSize size;
    size.bytes = bytes;
    size.fileCount = files;
    size.unreadableCount = unreadable;
    return size;
}

// Only host and account vary, as these decide the account label. An empty optional means the value
// is unknown, which the tests tell apart from a known name.
NetworkVolumes::Share shareWith(std::optional<QString> host, std::optional<QString> account)
{
    NetworkVolumes::Share share;
    share.mountPoint = QUrl::fromLocalFile(QStringLiteral("/mnt/team"));
    share.source = QStringLiteral("//nas/team");
    share.fileSystem = QStringLiteral("cifs");
    share.host = std::move(host);
    share.account = std::move(account);
    return share;
}

// A null branch stands for a detached head. With `changed` set, exactly one file is put in the
// status, which is where "1 changed" in the expected summary comes from.
GitView gitWith(std::optional<QString> branch, qint64 ahead, qint64 behind, bool changed)
{
    GitView git;
    git.root = QUrl::fromLocalFile(QStringLiteral("/work/repo"));
    git.status.branch = std::move(branch);
    git.status.ahead = ahead;
    git.status.behind = behind;
    if (changed)
        git.status.files.insert(QStringLiteral("a.txt"), GitStatus::Code::modified);
    return git;
}

struct CountCase {
    const char* name;
    Values values;
    const char* count;
};

TEST(PaneStatusBarTest, TheCountSaysSearchingLoadingResultsOrItems)
{
    // Each row starts from default Values and sets just the fields it is about, so a new field in
    // Values needs no edits here.
    const auto with = [](auto change) {
        Values values;
        change(values);
        return values;
    };
    // The rows fix the order of precedence: a running search hides the count even with 4 items
    // found, while loading hides it only as long as nothing is listed, so a reload with 3 items
    // does not flicker to "Loading…".
    const CountCase cases[] = {
        {"search running with results", with([](Values& v) { v.isSearching = true; v.itemCount = 4; }), "Searching…"},
        {"first load", with([](Values& v) { v.isLoading = true; }), "Loading…"},
        {"reload keeps the count", with([](Values& v) { v.isLoading = true; v.itemCount = 3; }), "3 items"},
        {"filtered", with([](Values& v) { v.isFiltering = true; v.itemCount = 2; }), "2 results"},
        {"plain", with([](Values& v) { v.itemCount = 7; }), "7 items"},
    };
    // The expected texts hold non-ASCII characters such as the ellipsis in narrow literals, so
    // they must be decoded as UTF-8 before comparing.
    for (const CountCase& c : cases)
        EXPECT_EQ(PaneStatusBar::content(c.values, now).count, QString::fromUtf8(c.count)) << c.name;
}

TEST(PaneStatusBarTest, TheAccountPartNamesTheShareOnlyWhenItHasAHost)
{
    Values values;
    values.share = shareWith(QStringLiteral("nas"), QStringLiteral("ana"));
    std::optional<PaneStatusBar::Label> account = PaneStatusBar::content(values, now).account;
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text, QStringLiteral("ana@nas"));
    EXPECT_EQ(account->toolTip, QStringLiteral("Connected with SMB as ana"));

    values.share = shareWith(QStringLiteral("nas"), std::nullopt);
    account = PaneStatusBar::content(values, now).account;
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text, QStringLiteral("nas"));
    EXPECT_EQ(account->toolTip, QStringLiteral("Connected with SMB as a saved account from the keyring"));

    // An account without a host gives no label at all, the same result as having no share.
    values.share = shareWith(std::nullopt, QStringLiteral("ana"));
    EXPECT_FALSE(PaneStatusBar::content(values, now).account);
    values.share.reset();
    EXPECT_FALSE(PaneStatusBar::content(values, now).account);
}

TEST(PaneStatusBarTest, SelectionAndReadOnlyParts)
{
    Values values;
    EXPECT_FALSE(PaneStatusBar::content(values, now).selection);
    EXPECT_FALSE(PaneStatusBar::content(values, now).readOnly);
    values.isReadOnlyFolder = true;
    EXPECT_TRUE(PaneStatusBar::content(values, now).readOnly);

    // The same two selected items go through three stages: no size known, a running total, and a
    // final one. Sizes use decimal units, so 1500 bytes read "1.5 kB" and 2'000'000 read "2.0 MB".
    values.selectionCount = 2;
    EXPECT_EQ(PaneStatusBar::content(values, now).selection, QStringLiteral("2 selected"));
    values.selectionSize = SizeState::measuring(sizeOf(1500, 1));
    EXPECT_EQ(PaneStatusBar::content(values, now).selection, QStringLiteral("2 selected, calculating… 1.5 kB"));
    values.selectionSize = SizeState::done(sizeOf(2'000'000, 2));
    EXPECT_EQ(PaneStatusBar::content(values, now).selection, QStringLiteral("2 selected, 2.0 MB"));
}

// One row is a size state plus where it came from; an empty savedAt means the size carries no
// date, so no age is added to the text.
struct SizeCase {
    const char* name;
    bool network;
    SizeState size;
    std::optional<QDateTime> savedAt;
    const char* text;
    const char* toolTip;
    SizeButton button;
};

TEST(PaneStatusBarTest, TheFolderSizeFollowsItsStateAndWhereItCameFrom)
{
    const char* total = "Total of all files in this folder and its subfolders, including hidden files.";
    // The volume kind matters for the button: an unmeasured local folder offers none, an
    // unmeasured network folder offers to calculate, and a dated result offers to recalculate.
    // Unreadable folders leave the text alone but replace the usual tool tip.
    const SizeCase cases[] = {
        {"local, never measured", false, SizeState::idle(), {}, "", total, SizeButton::none},
        {"network, never measured", true, SizeState::idle(), {}, "", "Network folders are not measured automatically.",
         SizeButton::calculate},
        {"nothing counted yet", false, SizeState::measuring(sizeOf(0, 0)), {}, "Folder size: calculating…", total,
         SizeButton::none},
        {"counting", false, SizeState::measuring(sizeOf(3000, 2)), {}, "Folder size: calculating… 3.0 kB", total,
         SizeButton::none},
        {"done", false, SizeState::done(sizeOf(3000, 2)), {}, "Folder size: 3.0 kB (2 files)", total, SizeButton::none},
        {"done with unreadable folders", false, SizeState::done(sizeOf(3000, 2, 4)), {},
         "Folder size: 3.0 kB (2 files)", "4 folders could not be read and are not included.", SizeButton::none},
        {"saved earlier", true, SizeState::done(sizeOf(3000, 2)), now.addSecs(-2 * 3600),
         "Folder size: 3.0 kB (2 files), measured 2 hours ago", total, SizeButton::recalculate},
    };
    for (const SizeCase& c : cases) {
        Values values;
        values.isOnNetworkVolume = c.network;
        values.folderSize = c.size;
        values.folderSizeDate = c.savedAt;
        const Content content = PaneStatusBar::content(values, now);
        EXPECT_EQ(content.folderSize.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(content.folderSize.toolTip, QString::fromUtf8(c.toolTip)) << c.name;
        EXPECT_EQ(content.sizeButton, c.button) << c.name;
    }
}

TEST(PaneStatusBarTest, GitSummaryAndFreeSpace)
{
    // Zero counts are left out of the summary, so a clean branch shows its name alone, while 2
    // ahead, 1 behind and one changed file add "↑2 ↓1 · 1 changed". The orange flag follows the
    // changed file.
    struct GitCase {
        GitView git;
        const char* text;
        bool orange;
    } cases[] = {
        {gitWith(QStringLiteral("main"), 0, 0, false), "⎇ main", false},
        {gitWith(std::nullopt, 0, 0, false), "⎇ detached", false},
        {gitWith(QStringLiteral("main"), 2, 1, true), "⎇ main ↑2 ↓1 · 1 changed", true},
    };
    for (const GitCase& c : cases) {
        Values values;
        values.git = c.git;
        const Content content = PaneStatusBar::content(values, now);
        ASSERT_TRUE(content.git);
        EXPECT_EQ(content.git->text, QString::fromUtf8(c.text));
        EXPECT_EQ(content.git->toolTip, QStringLiteral("/work/repo"));
        EXPECT_EQ(content.gitHasChanges, c.orange) << c.text;
    }
    Values values;
    EXPECT_FALSE(PaneStatusBar::content(values, now).git);
    EXPECT_FALSE(PaneStatusBar::content(values, now).freeSpace);
    // Free space is in decimal units as well: 60'400'000'000 bytes divided by 10^9 gives 60.4 GB.
    values.freeSpace = 60'400'000'000;
    EXPECT_EQ(PaneStatusBar::content(values, now).freeSpace, QStringLiteral("60.4 GB free"));
}

TEST(PaneStatusBarTest, ViewButtonsSwitchThePaneMode)
{
    PaneModel pane(QUrl::fromLocalFile(TestHome::makeScratchFolder(QStringLiteral("bar"))), FileViewMode::details);
    PaneStatusBar bar(&pane);
    EXPECT_EQ(bar.viewModeButton(FileViewMode::details)->toolTip(), QStringLiteral("Details (Ctrl+2)"));
    EXPECT_EQ(bar.viewModeButton(FileViewMode::columns)->toolTip(), QStringLiteral("Columns (Ctrl+3)"));
    EXPECT_EQ(bar.viewModeButton(FileViewMode::icons)->toolTip(), QStringLiteral("Icons (Ctrl+1)"));
    bar.viewModeButton(FileViewMode::icons)->click();
    EXPECT_EQ(pane.viewMode(), FileViewMode::icons);
    // A second click on the active mode must leave it chosen rather than switch it off, since a
    // pane has to have some view mode.
    bar.viewModeButton(FileViewMode::icons)->click();
    EXPECT_EQ(pane.viewMode(), FileViewMode::icons);
}

TEST(LostShareViewTest, ConnectAgainOnlyWithAnAddress)
{
    PaneModel pane(QUrl::fromLocalFile(TestHome::makeScratchFolder(QStringLiteral("lost"))), FileViewMode::details);
    const LostShareView without(&pane, PaneModel::LostShare{QStringLiteral("team"), std::nullopt});
    EXPECT_EQ(without.titleLabel()->text(), QStringLiteral("“team” is not connected"));
    EXPECT_FALSE(without.connectButton());
    EXPECT_EQ(without.homeButton()->text(), QStringLiteral("Go Home"));
    EXPECT_FALSE(without.homeButton()->isDefault());

    // With an address to reconnect to, Connect Again exists and takes the default role; without
    // one, as above, Go Home stays but is not made the default.
    const LostShareView with(&pane, PaneModel::LostShare{QStringLiteral("team"), QUrl(QStringLiteral("smb://nas/team"))});
    ASSERT_TRUE(with.connectButton());
    EXPECT_EQ(with.connectButton()->text(), QStringLiteral("Connect Again"));
    EXPECT_TRUE(with.connectButton()->isDefault());
}

} // namespace
