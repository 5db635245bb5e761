/*
 * Checks AppCatalog from reading desktop entries to ranking search results. The fixture's tests
 * write real .desktop files below the data home and let GIO find them, for the scan and for the
 * lookup of applications that open a file. The search and refresh tests need no such files: they
 * fill apps directly or pass in their own clock and scan function. Launch counts are kept in the
 * user defaults rather than in a catalogue object, so a search on any instance is affected by what
 * was recorded before.
 */
#include "app/quickbar/AppCatalog.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "core/platform/AppPaths.h"
#include "core/platform/GioModules.h"
#include "core/platform/UserDefaults.h"

#include <QJsonObject>

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the entries, so comparing the names also checks the sorting.
QStringList entryNames(const QList<AppEntry>& entries)
{
    QStringList names;
    for (const AppEntry& entry : entries)
        names.append(entry.name);
    return names;
}

} // namespace

// Desktop entries of the test's own, the only ones GIO sees, under GNOME.
class AppCatalogTest : public ::testing::Test {
protected:
    // Used both to write the entries and to build the URLs expected back. It is set when the
    // fixture is constructed, before SetUp runs.
    QString applications = AppPaths::dataHome() + u"/applications"_s;

    void SetUp() override
    {
        FakeDesktopApp::useOnlyTestApplications();
        ASSERT_TRUE(QDir().mkpath(applications));
    }

    // An entry of the MIME types `mimeTypes` (listed in mimeinfo.cache).
    void addEntry(const QString& relative, const QString& name, const QByteArray& extra = {},
                  const QStringList& mimeTypes = {}) const
    {
        // The id of an entry in a subfolder joins the path with dashes, so tools/Café.desktop is
        // listed as tools-Café.desktop.
        FakeDesktopApp::listForMimeTypes(QString(relative).replace(u'/', u'-'), mimeTypes);
        const QString path = applications + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The lines in `extra` land inside the [Desktop Entry] group and have to end with a
        // newline, because a MimeType line may follow them directly.
        file.write("[Desktop Entry]\nType=Application\nExec=/bin/true %F\nName=" + name.toUtf8() + "\n" + extra);
        if (!mimeTypes.isEmpty())
            file.write("MimeType=" + mimeTypes.join(u';').toUtf8() + ";\n");
    }
};

TEST_F(AppCatalogTest, TheScanFindsWhatTheDesktopWouldShow)
{
    // Of the eight entries three should survive. The others are hidden, marked as not for display,
    // meant for another desktop, excluded from GNOME, or name a program in TryExec that does not
    // exist.
    addEntry(u"org.example.Visible.desktop"_s, u"Visible"_s, "Name[de]=Sichtbar\n");
    addEntry(u"hidden.desktop"_s, u"Hidden"_s, "Hidden=true\n");
    addEntry(u"nodisplay.desktop"_s, u"No Display"_s, "NoDisplay=true\n");
    addEntry(u"kde.desktop"_s, u"KDE Only"_s, "OnlyShowIn=KDE;\n");
    addEntry(u"gnome.desktop"_s, u"Gnome"_s, "OnlyShowIn=GNOME;\n");
    addEntry(u"notgnome.desktop"_s, u"Not GNOME"_s, "NotShowIn=GNOME;\n");
    addEntry(u"tryexec.desktop"_s, u"Missing Program"_s, "TryExec=/nonexistent/vorel-program\n");
    // The name is written with a plain e and a combining accent. The entry keeps that decomposed
    // form as its name, while its keys use the composed one.
    addEntry(u"tools/Café.desktop"_s, u"Cafe\u0301 Tool"_s);

    QList<AppEntry> found = AppCatalog::scan();
    // Sorting here makes the indexes below independent of the scan's order: 0 is the café tool, 1
    // is Gnome and 2 is Visible.
    std::sort(found.begin(), found.end(), [](const AppEntry& a, const AppEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entryNames(found), (QStringList{u"Café Tool"_s.normalized(QString::NormalizationForm_D), u"Gnome"_s, u"Visible"_s}));
    EXPECT_EQ(found[2].url, QUrl::fromLocalFile(applications + u"/org.example.Visible.desktop"_s));
    EXPECT_EQ(found[2].keys, (QStringList{u"visible"_s, u"org.example.visible"_s}));
    // Keys are composed and lower-cased; the id of a nested entry joins its
    // path with "-".
    EXPECT_EQ(found[0].keys, (QStringList{u"café tool"_s, u"tools-café"_s}));
    EXPECT_EQ(found[0], AppEntry(found[0].url)) << "an entry made from its file is the same";
    EXPECT_EQ(found[1].keys, QStringList{u"gnome"_s}) << "the same key once";
}

TEST(AppCatalogScoreTest, OneKey)
{
    // The cases step down through the ranks: 100 for the whole key, 80 for its beginning, 60 for
    // the beginning of a later word, 50 for leading initials, 40 for a match elsewhere inside and
    // 0 for none. "vsc" takes the initials of all three words, while "o c" matches across a blank.
    const QString key = u"visual studio code"_s;
    struct Case {
        QString query;
        int score;
    };
    const QList<Case> cases{
        {u"visual studio code"_s, 100}, {u"visual"_s, 80}, {u"code"_s, 60}, {u"stud"_s, 60}, {u"vs"_s, 50},
        {u"vsc"_s, 50},  {u"dio"_s, 40}, {u"v"_s, 0},       {u"vsx"_s, 0},  {u"o c"_s, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppCatalog::score(c.query, key), c.score) << c.query.toStdString();
    EXPECT_EQ(AppCatalog::score(u"x"_s, u"x"_s), 100) << "one character: only the whole key";
    // The words are x, a, b and ab, and the last one gives 60. Were the dot not a separator, "ab"
    // would be a mere match inside the key.
    EXPECT_EQ(AppCatalog::score(u"ab"_s, u"x-a_b.ab"_s), 60) << "words split at - _ . and blanks";
    EXPECT_EQ(AppCatalog::score(u"xa"_s, u"x--a"_s), 50) << "empty words are dropped";
    // The accent belongs to the e before it, so the query ends in the middle of a character
    // although its code units are a prefix of the key.
    EXPECT_EQ(AppCatalog::score(u"cafe"_s, u"cafe\u0301"_s), 0) << "whole characters only";
}

TEST(AppCatalogSearchTest, RanksByScoreAndLaunches)
{
    AppCatalog catalog;
    // The URL is built from the name so that the recordLaunch calls below, which pass the same
    // path, count for these entries.
    const auto entry = [](const QString& name) {
        return AppEntry(QUrl::fromLocalFile(u"/apps/"_s + name + u".desktop"_s), name, name);
    };
    catalog.apps = {entry(u"App 10"_s), entry(u"App 2"_s), entry(u"Notes"_s), entry(u"Keynotes"_s),
                    entry(u"Nice Tool"_s), entry(u"Numbers Organizer"_s), entry(u"Zebra"_s)};
    // Both names begin with the query and tie at 80. The tie is settled by name with digits
    // compared as numbers, which puts 2 before 10.
    EXPECT_EQ(entryNames(catalog.search(u"app"_s, 4)), (QStringList{u"App 2"_s, u"App 10"_s}));
    EXPECT_TRUE(catalog.search(u"  \t"_s, 4).isEmpty());
    EXPECT_EQ(entryNames(catalog.search(u"  zeb "_s, 4)), QStringList{u"Zebra"_s});
    EXPECT_TRUE(catalog.search(u"z"_s, 4).isEmpty()) << "one character matches only a whole key";
    // App 10 stands first in apps, so getting App 2 shows that the limit is applied after sorting.
    EXPECT_EQ(entryNames(catalog.search(u"app"_s, 1)), QStringList{u"App 2"_s});

    EXPECT_EQ(entryNames(catalog.search(u"nt"_s, 4)), QStringList{u"Nice Tool"_s}) << "initials";

    // For "no", "Notes" scores 80, "Numbers Organizer" 50 (its initials) and
    // "Keynotes" 40. Ten launches add 30 and 25 add no more: 70 stays below
    // 80, and 50 + 30 ties with 80, ordered by name.
    for (int i = 0; i < 10; ++i)
        catalog.recordLaunch(QUrl::fromLocalFile(u"/apps/Keynotes.desktop"_s));
    for (int i = 0; i < 25; ++i)
        catalog.recordLaunch(QUrl::fromLocalFile(u"/apps/Numbers Organizer.desktop"_s));
    for (int i = 0; i < 40; ++i)
        catalog.recordLaunch(QUrl::fromLocalFile(u"/apps/Zebra.desktop"_s));
    // Only the bonus in the ranking is capped. The stored count goes on to 25, under the path of
    // the desktop file.
    EXPECT_EQ(AppCatalog::launchCounts().value(u"/apps/Numbers Organizer.desktop"_s), 25);
    EXPECT_EQ(entryNames(catalog.search(u"no"_s, 4)),
              (QStringList{u"Notes"_s, u"Numbers Organizer"_s, u"Keynotes"_s}))
        << "Zebra, launched most, does not match at all";
}

TEST(AppCatalogSearchTest, LaunchCountsOfAnotherShapeReadAsNone)
{
    // A single value of the wrong kind, here a string or a fraction, makes all counts read as
    // none, even the valid 3 beside it.
    for (const QJsonObject& stored : {QJsonObject{{u"/a.desktop"_s, 3}, {u"/b.desktop"_s, u"x"_s}},
                                      QJsonObject{{u"/a.desktop"_s, 2.5}}}) {
        UserDefaults::standard().setDictionary(u"quickbar.appLaunches"_s, stored);
        EXPECT_TRUE(AppCatalog::launchCounts().isEmpty());
    }
    // Recording after unreadable counts begins again at 1 and keeps nothing of the old dictionary.
    AppCatalog::shared().recordLaunch(QUrl::fromLocalFile(u"/c.desktop"_s));
    EXPECT_EQ(AppCatalog::launchCounts(), (QHash<QString, qint64>{{u"/c.desktop"_s, 1}}));
}

TEST(AppCatalogRefreshTest, AtMostOnceAMinute)
{
    // The catalogue's clock and scan function refer to `now` and `scans`, so both are declared
    // before it and outlive it. Changing `now` moves the catalogue's clock.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    int scans = 0;
    AppCatalog catalog([&] { return now; },
                       [&] {
                           ++scans;
                           return QList<AppEntry>{AppEntry(QUrl::fromLocalFile(u"/a.desktop"_s), u"A"_s, u"a"_s)};
                       });
    // Runs the event loop until the scan has ended. `scans` is read only after this, when no scan
    // is changing it.
    const auto settle = [&] { return QTest::qWaitFor([&] { return !catalog.isScanning; }, vorelWaitMilliseconds(10000)); };

    catalog.refreshIfNeeded();
    // The flag is already set when refreshIfNeeded returns, which lets the second call see the
    // running scan and start no other.
    EXPECT_TRUE(catalog.isScanning);
    catalog.refreshIfNeeded(); // while one runs
    ASSERT_TRUE(settle());
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(catalog.apps.size(), 1);
    EXPECT_EQ(catalog.scannedAt, now);

    struct Step {
        qint64 advance;
        int scans;
    };
    // The first scan is at 0 s. At 59 s nothing happens, at 60 s the second scan runs. Setting the
    // clock back an hour starts none, 119 s is only 59 s after the last scan, and 120 s brings the
    // third.
    for (const Step& step : {Step{59, 1}, Step{1, 2}, Step{-3600, 2}, Step{3659, 2}, Step{1, 3}}) {
        now = now.addSecs(step.advance);
        catalog.refreshIfNeeded();
        ASSERT_TRUE(settle());
        EXPECT_EQ(scans, step.scans) << "after " << step.advance << " s";
    }
}

// The scan runs on a worker while the window's thread reads GIO's volume
// monitor; GIO's first use on both at once can hang the start for good.
TEST(AppCatalogRefreshTest, TheScanStartsOnlyOnceGioHasLoadedItsModules)
{
    // Atomic because the worker writes it and this thread reads it.
    std::atomic<bool> loadedWhenScanned{false};
    AppCatalog catalog({}, [&] {
        // Sampled inside the scan itself, since a look afterwards could not tell whether the
        // modules were loaded before it began.
        loadedWhenScanned = GioModules::isLoaded();
        return QList<AppEntry>{};
    });
    catalog.refreshIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog.isScanning; }, vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(loadedWhenScanned);
}

TEST_F(AppCatalogTest, ApplicationsToOpenAFile)
{
    addEntry(u"zed.desktop"_s, u"Zed Reader"_s, {}, {u"application/pdf"_s});
    addEntry(u"beta.desktop"_s, u"Beta Viewer"_s, {}, {u"application/pdf"_s});
    addEntry(u"alpha.desktop"_s, u"Alpha Viewer"_s, {}, {u"application/pdf"_s, u"text/plain"_s});
    addEntry(u"other.desktop"_s, u"Other"_s, {}, {u"text/plain"_s});
    QDir().mkpath(AppPaths::configHome());
    QFile list(AppPaths::configHome() + u"/mimeapps.list"_s);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\napplication/pdf=zed.desktop\n");
    // Closing writes out QFile's buffer, so GIO finds the default in the file when it is asked
    // below.
    list.close();

    // The default first even when its name sorts last, and only once,
    // though GIO lists it among all the others too.
    const QList<AppEntry> found = AppCatalog::applications(QUrl::fromLocalFile(u"/nowhere/Report.PDF"_s));
    EXPECT_EQ(entryNames(found), (QStringList{u"Zed Reader"_s, u"Alpha Viewer"_s, u"Beta Viewer"_s}));
    EXPECT_EQ(found[0].url, QUrl::fromLocalFile(applications + u"/zed.desktop"_s));
    EXPECT_TRUE(AppCatalog::applications(QUrl::fromLocalFile(u"/nowhere/a.vorel-unknown"_s)).isEmpty());
}
