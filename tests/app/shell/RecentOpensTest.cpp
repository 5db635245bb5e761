// Files opened from the window, the quick bar and Open With reach the
// desktop's recent files, read back the way other programs read them (GLib's
// bookmark file, as GTK's recent manager and gio do).
#include "app/shell/AppCoordinator.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/filelist/FileTableView.h"
#include "app/menus/FileMenuAction.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/window/PaneView.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "core/recentfiles/RecentFiles.h"
#include "core/search/SearchHit.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#undef signals
#include <glib.h>

using namespace Qt::StringLiterals;

namespace {

// The applications another program's reader of recently-used.xbel finds for
// the file; empty when it lists no such file.
QStringList applicationsNotedFor(const QUrl& file)
{
    // A missing or unreadable bookmark file makes the load return false, and a file without an
    // entry makes the application list null. Both end in an empty list, so callers can poll before
    // anything has been written.
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    QStringList names;
    const QByteArray uri = file.toEncoded();
    if (g_bookmark_file_load_from_file(bookmarks, QFile::encodeName(RecentFiles::defaultPath()).constData(), nullptr)) {
        gsize count = 0;
        // GLib hands over a newly allocated array of strings, so g_strfreev must release it along
        // with the names, which are copied out first.
        if (gchar** apps = g_bookmark_file_get_applications(bookmarks, uri.constData(), &count, nullptr)) {
            for (gsize i = 0; i < count; ++i)
                names.append(QString::fromUtf8(apps[i]));
            g_strfreev(apps);
        }
    }
    g_bookmark_file_free(bookmarks);
    return names;
}

class RecentOpensTest : public ::testing::Test {
protected:
    // Symbolic links are resolved here because the tests compare URLs built from this path with
    // the ones the pane and launcher hand back.
    QString folder = QDir(TestHome::makeScratchFolder(u"opened"_s)).canonicalPath();
    QList<QUrl> launched;

    void SetUp() override
    {
        UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
        // Collects the URLs instead of starting programs. The lambda holds this fixture, so
        // TearDown has to replace it before the fixture is gone.
        DefaultPrograms::setLauncher([this](const QString&, const QList<QUrl>& urls) { launched += urls; });
    }
    void TearDown() override
    {
        DefaultPrograms::setLauncher({});
        DefaultPrograms::setOpenWithHooks({});
    }

    // The QFile closes when it leaves scope, so the one byte is on disk by the time the caller has
    // the URL.
    QUrl makeFile(const QString& name) const
    {
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return QUrl::fromLocalFile(file.fileName());
    }

    // Rereads the bookmark file on each try while the event loop runs, so a note written some time
    // after the open is still found.
    static bool waitNoted(const QUrl& file)
    {
        return QTest::qWaitFor([&] { return applicationsNotedFor(file).contains(u"Vorel Ruduzova"_s); }, vorelWaitMilliseconds(10000));
    }
};

TEST_F(RecentOpensTest, EveryOpenIsNotedInTheDesktopsRecentFiles)
{
    const QUrl fromList = makeFile(u"from-list.txt"_s);
    const QUrl fromQuickBar = makeFile(u"from-quick-bar.pdf"_s);
    const QUrl withProgram = makeFile(u"with-program.png"_s);
    const QUrl openWith = makeFile(u"open-with.txt"_s);

    // The window: Return on the selected item of the list.
    PaneModel pane(QUrl::fromLocalFile(folder), FileViewMode::details);
    // The selection needs a listed item, so the pane must first show the four files made above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 4; }, vorelWaitMilliseconds(10000)));
    PaneBody body(&pane, true, PaneActions{});
    body.resize(600, 400);
    body.show();
    ASSERT_TRUE(body.table());
    pane.setSelection({fromList});
    body.table()->setFocus();
    // The launcher is checked right after this call, so the key event itself has to lead to the
    // launch, with no waiting in between.
    QTest::keyClick(body.table(), Qt::Key_Return);
    EXPECT_TRUE(launched.contains(fromList));

    // The quick bar: a hit opened with its default program, and hits opened
    // with a chosen program.
    AppCoordinator coordinator;
    // Does nothing, because this test never creates the viewer.desktop passed to openItems; the
    // recent files are what matters here.
    coordinator.launchDesktopEntry = [](const QUrl&, const QList<QUrl>&) {};
    SearchHit hit;
    hit.fileURL = fromQuickBar;
    hit.displayName = fromQuickBar.fileName();
    hit.kind = ItemKind::file;
    EXPECT_EQ(coordinator.openSearchHits({hit}), std::nullopt);
    hit.fileURL = withProgram;
    EXPECT_EQ(coordinator.openItems({hit}, QUrl::fromLocalFile(AppPaths::dataHome() + u"/applications/viewer.desktop"_s)),
              std::nullopt);

    // Open With from the file menu.
    QList<QUrl> openedWith;
    // Only the middle hook is given. It gathers the URLs in a local list, and TearDown clears the
    // hooks afterwards.
    DefaultPrograms::setOpenWithHooks({{}, [&](const QList<QUrl>& urls, const QString&) { openedWith += urls; }, {}});
    DefaultPrograms::open({openWith}, u"viewer.desktop"_s);
    EXPECT_EQ(openedWith, QList<QUrl>{openWith});

    // Checked at the end, since the four routes write to the same bookmark file: a later note that
    // dropped an earlier one would show up here.
    for (const QUrl& file : {fromList, fromQuickBar, withProgram, openWith})
        EXPECT_TRUE(waitNoted(file)) << file.fileName().toStdString();
}

// An absence can't be waited for, so a document is opened after the program. Once the document is
// noted, the program's turn has passed and its missing entry means something.
TEST_F(RecentOpensTest, AProgramStartedFromItsDesktopEntryIsNoDocument)
{
    const QString applications = AppPaths::dataHome() + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + u"/tool.desktop"_s);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\n");
    // Closing flushes the entry to disk before it is opened by URL.
    entry.close();
    const QUrl program = QUrl::fromLocalFile(entry.fileName());
    const QUrl document = makeFile(u"after.txt"_s);
    DefaultPrograms::open({program});
    DefaultPrograms::open({document});
    ASSERT_TRUE(waitNoted(document));
    EXPECT_TRUE(applicationsNotedFor(program).isEmpty());
}

} // namespace
