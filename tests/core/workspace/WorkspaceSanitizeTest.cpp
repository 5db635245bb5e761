/*
 * Checks how a stored workspace is repaired before use: panes are filled up, tabs whose folder is
 * gone are dropped or moved to the home folder, and the active indexes are brought back into
 * range. The existence check is passed in as a function, so no case touches the disk. Helpers
 * build kept tabs and the fallback tab with different sorting, so one cannot pass for the other.
 */
#include "core/workspace/WorkspaceSnapshot.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QUrl home = QUrl::fromLocalFile(u"/home/u"_s);

WorkspaceSnapshot::Tab tab(const QString& path, const QString& viewMode = u"details"_s)
{
    WorkspaceSnapshot::Tab t;
    t.path = path;
    t.viewMode = viewMode;
    t.sortKey = u"size"_s;
    t.sortAscending = false;
    return t;
}

// A remote tab still has a local path, and that path is checked for existence like any other.
WorkspaceSnapshot::Tab sftpTab(const QString& path, const QString& host)
{
    WorkspaceSnapshot::Tab t = tab(path);
    t.server = SFTPServer{host, u"me"_s, 22, u"/srv"_s};
    return t;
}

WorkspaceSnapshot::Tab webdavTab(const QString& path)
{
    WorkspaceSnapshot::Tab t = tab(path);
    t.webdav = WebDAVServer{u"https://dav.example.org"_s, u"me"_s, u"/"_s, false};
    return t;
}

// Everything under /exists exists; nothing else does.
bool exists(const QString& path)
{
    return path.startsWith(u"/exists"_s);
}

// The tab expected when a pane has nothing left: the home folder, sorted by name. The view mode is
// a parameter because it is taken from the pane's first stored tab.
WorkspaceSnapshot::Tab fallback(const QString& viewMode = u"details"_s)
{
    WorkspaceSnapshot::Tab t;
    t.path = u"/home/u"_s;
    t.viewMode = viewMode;
    t.sortKey = u"name"_s;
    t.sortAscending = true;
    return t;
}

} // namespace

TEST(WorkspaceSanitizeTest, PanesAndActivePane)
{
    WorkspaceSnapshot empty;
    empty.name = u"n"_s;
    const struct {
        // The active pane is clamped to the panes that exist after filling up: 7 becomes 1, the
        // last of two, and -3 becomes 0.
        qint64 stored, expected;
    } activePanes[] = {{1, 1}, {7, 1}, {-3, 0}, {0, 0}};
    for (const auto& c : activePanes) {
        empty.activePane = c.stored;
        const WorkspaceSnapshot clean = empty.sanitized(home, exists);
        EXPECT_EQ(clean.activePane, c.expected) << c.stored;
        ASSERT_EQ(clean.panes.size(), 2);
        for (const auto& pane : clean.panes)
            EXPECT_EQ(pane, (WorkspaceSnapshot::Pane{{fallback()}, 0}));
        EXPECT_EQ(clean.name, u"n"_s);
    }

    WorkspaceSnapshot three;
    // Two panes are a minimum, not a fixed number: missing ones are added, but a third is kept.
    three.panes = {{{tab(u"/exists/a"_s)}, 0}, {{tab(u"/exists/b"_s)}, 0}, {{tab(u"/exists/c"_s)}, 0}};
    EXPECT_EQ(three.sanitized(home, exists).panes, three.panes) << "a third pane remains";

    WorkspaceSnapshot one;
    one.panes = {{{tab(u"/exists/a"_s)}, 0}};
    EXPECT_EQ(one.sanitized(home, exists).panes.size(), 2);
}

TEST(WorkspaceSanitizeTest, TabsAndActiveTab)
{
    using Pane = WorkspaceSnapshot::Pane;
    // The active tab is looked up again among the kept tabs instead of keeping its index. When
    // /gone drops out before it, index 2 becomes 1, and of two equal tabs the first is chosen.
    // Remote tabs are never dropped; their missing path becomes the home folder. An SFTP tab is
    // then matched by its site, while a moved WebDAV tab is not found and index 0 is used. An
    // index out of range, such as 5 of three tabs or -1, also gives 0, unlike the active pane,
    // which is clamped to the nearest end.
    const struct {
        const char* what;
        Pane stored;
        Pane expected;
    } cases[] = {
        {"missing local folders give one fallback tab in the first tab's view mode",
         {{tab(u"/gone/a"_s, u"icons"_s), tab(u"/gone/b"_s)}, 1},
         {{fallback(u"icons"_s)}, 0}},
        {"a pane with no tabs", {{}, 0}, {{fallback()}, 0}},
        {"an active SFTP tab whose folder is gone survives at home and stays active",
         {{tab(u"/exists/a"_s), sftpTab(u"/gone"_s, u"h"_s)}, 1},
         {{tab(u"/exists/a"_s), sftpTab(u"/home/u"_s, u"h"_s)}, 1}},
        {"an earlier tab on the same SFTP site becomes active instead",
         {{sftpTab(u"/exists/x"_s, u"h"_s), sftpTab(u"/gone"_s, u"h"_s)}, 1},
         {{sftpTab(u"/exists/x"_s, u"h"_s), sftpTab(u"/home/u"_s, u"h"_s)}, 0}},
        {"an active WebDAV tab whose folder is gone survives, the first tab becomes active",
         {{tab(u"/exists/a"_s), webdavTab(u"/gone"_s)}, 1},
         {{tab(u"/exists/a"_s), webdavTab(u"/home/u"_s)}, 0}},
        {"activeTab beyond the tabs", {{tab(u"/exists/a"_s), tab(u"/exists/b"_s), tab(u"/exists/c"_s)}, 5},
         {{tab(u"/exists/a"_s), tab(u"/exists/b"_s), tab(u"/exists/c"_s)}, 0}},
        {"activeTab negative", {{tab(u"/exists/a"_s), tab(u"/exists/b"_s)}, -1},
         {{tab(u"/exists/a"_s), tab(u"/exists/b"_s)}, 0}},
        {"two identical tabs, the second active: the first becomes active",
         {{tab(u"/exists/a"_s), tab(u"/exists/a"_s)}, 1}, {{tab(u"/exists/a"_s), tab(u"/exists/a"_s)}, 0}},
        {"a dropped tab before the active one shifts its index",
         {{tab(u"/gone"_s), tab(u"/exists/a"_s), tab(u"/exists/b"_s)}, 2},
         {{tab(u"/exists/a"_s), tab(u"/exists/b"_s)}, 1}},
    };
    for (const auto& c : cases) {
        QStringList asked;
        // Records each question as well as answering it. The count is compared with the stored
        // tabs, since dropped tabs are asked about too.
        const Pane clean = c.stored.sanitized(home, [&](const QString& path) {
            asked << path;
            return exists(path);
        });
        EXPECT_EQ(clean, c.expected) << c.what;
        EXPECT_EQ(asked.size(), c.stored.tabs.size()) << c.what << ": the predicate runs once per tab";
    }
}
