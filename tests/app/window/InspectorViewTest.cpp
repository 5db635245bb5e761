/*
 * Tests what the inspector shows for the listed folder, one selected item and several selected
 * items, and how a window places it. Most tests build a PaneModel on real files under the
 * fixture's root, wait until it has loaded, put an InspectorContent on it, change the selection
 * and read back the detail rows and the upper part, which is a placeholder, a preview or a video's
 * still frame. Sizes are measured asynchronously, so final size texts are read only after the pane
 * reports the measurement as done. The window test drives a RuduzovaView through its model instead
 * and looks at the column, the active tab and the split.
 */
#include "app/window/InspectorView.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/WaitUntil.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/FileStat.h"
#include "app/preview/MediaPlayerView.h"
#include "app/preview/PreviewWidget.h"
#include "app/window/ForeignVideoPreview.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"

#include <QFile>
#include <QProcess>
#include <QToolButton>
#include <QStandardPaths>
#include <QLocale>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QSplitter>

#include <sys/time.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Rows = QList<DetailsList::Row>;

// Fixes the process-wide settings that the expected texts depend on and adds helpers for files,
// selections and rows. The helpers that use ASSERT_TRUE return void, as gtest requires, and a
// failure there leaves only the helper: the test is marked as failed but goes on.
class InspectorViewTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The expected texts are English literals with a decimal point, such as "1.5 kB", and the
        // date check formats through the default QLocale, so the machine's own locale must not
        // decide them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The delays are reached through a static reference and so hold for the panes a test
        // creates afterwards. Ten milliseconds keeps the waits for selection and folder sizes
        // short.
        PaneModel::Delays& delays = PaneModel::delays();
        delays.selectionSize = 10ms;
        delays.folderSize = 10ms;
        RuduzovaPreferences::shared().setShowsHiddenFiles(false);
        // No ffmpeg runs for the videos of these tests.
        ForeignVideoPreview::ffmpegPlaces() = {};
    }
    void TearDown() override
    {
        // The list is reached through a static accessor, so the empty one from SetUp would
        // otherwise stay in place for later tests in the same process.
        ForeignVideoPreview::ffmpegPlaces() = ffmpegPlaces();
        WindowFixture::TearDown();
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    // Makes a file of exactly the given length without writing any content. The parent folder must
    // exist already, since open does not create it.
    void makeFile(const QString& relative, qint64 size = 0) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    // Waits up to a nominal 10 seconds for both the listing and a search to end. Returns false on
    // timeout, so callers wrap it in ASSERT_TRUE.
    static bool waitLoaded(PaneModel& pane)
    {
        return QTest::qWaitFor([&] { return !pane.isLoading() && !pane.isSearching(); }, vorelWaitMilliseconds(10000));
    }
    // Prefers the URL of the listed item, so that a selection holds the same value as the pane. A
    // name that is not listed, such as a file hidden by the filter, gets a URL built from the
    // pane's folder, which lets a test select something the pane does not show.
    static QUrl urlOf(const PaneModel& pane, const QString& name)
    {
        for (const FileItem& item : pane.items())
            if (item.name == name)
                return item.url;
        return QUrl::fromLocalFile(pane.url().toLocalFile() + u'/' + name);
    }
    // Replaces the whole selection, and an empty list clears it. Names become a set, so their
    // order and repeats do not matter.
    static void select(PaneModel& pane, const QStringList& names)
    {
        QSet<QUrl> urls;
        for (const QString& name : names)
            urls.insert(urlOf(pane, name));
        pane.setSelection(urls);
    }
    // Returns the value of the first row with this label. A missing row gives a text of its own,
    // so a failed comparison tells it apart from a row that shows a dash.
    static QString value(const Rows& rows, const QString& label)
    {
        for (const DetailsList::Row& row : rows)
            if (row.first == label)
                return row.second;
        return u"<no row>"_s;
    }
    static QStringList labels(const Rows& rows)
    {
        QStringList result;
        for (const DetailsList::Row& row : rows)
            result.append(row.first);
        return result;
    }
    // The folder's path as the pane writes it, "~" for the home folder.
    QString tildePath(const QString& relative = {}) const
    {
        QString full = relative.isEmpty() ? root : path(relative);
        const QString home = QDir::homePath();
        // The slash after the home path keeps a sibling from matching: with the home folder
        // /home/ann, /home/ann/x becomes ~/x while /home/anna/x stays as it is. The home folder
        // itself, without a trailing slash, is also returned in full.
        return full.startsWith(home + u'/') ? u'~' + full.mid(home.size()) : full;
    }
};

// Lists are compared with their order, so these two also fix the sequence of the rows. The Tags
// row is absent from the item labels because it appears only for an item with tags, after the
// others.
const QStringList folderLabels{u"Items"_s, u"Folder size"_s, u"Free space"_s, u"Where"_s};
const QStringList itemLabels{u"Name"_s, u"Kind"_s, u"Size"_s, u"Created"_s, u"Date Modified"_s, u"Where"_s};


// Covers the states a size can be in. Idle gives a dash, a running measurement shows the total so
// far without a file count, and a finished one adds the count, even when it is zero. Units step by
// 1000: 1500 bytes read as 1.5 kB and 2,300,000 as 2.3 MB.
TEST_F(InspectorViewTest, SizeTexts)
{
    struct Case {
        SizeState state;
        QString text;
    };
    const std::vector<Case> cases{
        {SizeState::idle(), u"\u2014"_s},
        {SizeState::measuring(FolderSize{1500, 2, 0}), u"Calculating… 1.5 kB"_s},
        {SizeState::done(FolderSize{2'300'000, 14, 0}), u"2.3 MB (14 files)"_s},
        {SizeState::done(FolderSize{0, 0, 0}), u"0 bytes (0 files)"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectorContent::sizeText(c.state), c.text);
}

TEST_F(InspectorViewTest, NothingSelectedDescribesTheListedFolder)
{
    ASSERT_TRUE(QDir().mkpath(path(u"empty"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"mixed"_s)));
    for (const char* name : {"a.txt", "b.txt", "c.md"})
        makeFile(u"mixed/"_s + QLatin1String(name));

    {
        // The inner scope ends this pane and its content before the second folder is opened. The
        // content is declared after the pane it points to, here and in the other tests, so it is
        // destroyed first.
        PaneModel pane(QUrl::fromLocalFile(path(u"empty"_s)));
        ASSERT_TRUE(waitLoaded(pane));
        InspectorContent content(&pane);
        ASSERT_TRUE(content.placeholder());
        EXPECT_TRUE(content.placeholder()->hasImage()) << "the folder's icon";
        EXPECT_FALSE(content.placeholder()->symbol());
        EXPECT_EQ(content.placeholder()->title(), u"empty"_s);
        EXPECT_TRUE(content.divider());
        const Rows rows = content.details()->rows();
        EXPECT_EQ(labels(rows), folderLabels);
        EXPECT_EQ(value(rows, u"Items"_s), u"0"_s);
        EXPECT_EQ(value(rows, u"Where"_s), tildePath(u"empty"_s));
        // This holds only while the fixture's root lies below the home folder. It makes sure that
        // the comparison above was made with a shortened path, not with two full ones.
        EXPECT_TRUE(value(rows, u"Where"_s).startsWith(u"~/"_s));
        ASSERT_TRUE(pane.freeSpace());
        EXPECT_EQ(value(rows, u"Free space"_s), PaneStatusBar::byteText(*pane.freeSpace()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane.folderSize().isDone(); }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(value(content.details()->rows(), u"Folder size"_s), u"0 bytes (0 files)"_s);
    }

    PaneModel pane(QUrl::fromLocalFile(path(u"mixed"_s)));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);
    EXPECT_EQ(value(content.details()->rows(), u"Items"_s), u"3"_s);

    // Two of the three names contain "txt", so the item count must drop from 3 to 2 in the content
    // that already exists, without building a new one.
    pane.setFilterText(u"txt"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 2; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(value(content.details()->rows(), u"Items"_s), u"2"_s) << "only the listed items count";

    // A selected file the filter hides is neither counted nor described.
    select(pane, {u"c.md"_s});
    // The pane does keep the hidden file in its selection. The inspector therefore has to go by
    // the selected items that are listed, of which there are none, and falls back to describing
    // the folder.
    ASSERT_EQ(pane.selection().size(), 1);
    EXPECT_TRUE(content.placeholder());
    EXPECT_FALSE(content.preview());
    EXPECT_EQ(labels(content.details()->rows()), folderLabels);
}

// Walks a single selection through a plain file, an unplayable video, a tagged file, a folder and
// a link, all on one pane and one content. Each case therefore also checks that the upper part
// left by the case before it is replaced.
TEST_F(InspectorViewTest, OneItemIsPreviewedAboveItsRows)
{
    makeFile(u"notes.txt"_s, 1500);
    makeFile(u"clip.MKV"_s);
    makeFile(u"movie.mp4"_s);
    ASSERT_TRUE(QDir().mkpath(path(u"Photos"_s)));
    makeFile(u"Photos/one.raw"_s, 4000);
    ASSERT_TRUE(QFile::link(path(u"notes.txt"_s), path(u"link"_s)));
    ASSERT_TRUE(FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}, FinderTag{u"Work"_s}},
                                  QUrl::fromLocalFile(path(u"movie.mp4"_s))));

    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);

    // Dates come from the disk at each rebuild, not from the listing.
    const QDateTime touched = QDateTime::fromSecsSinceEpoch(978'307'200, Qt::UTC); // 2001-01-01
    const timeval times[2] = {{978'307'200, 0}, {978'307'200, 0}};
    // Runs after the pane has loaded, so the listing still holds the older date and only a fresh
    // look at the disk can give 2001. The two entries are the access and the modification time,
    // both set to the same second.
    ASSERT_EQ(::utimes(QFile::encodeName(path(u"notes.txt"_s)).constData(), times), 0);

    enum class Upper { preview, video };
    struct Case {
        const char* label;
        QString name;
        Upper upper;
        std::function<void(const Rows&)> check;
    };
    // The checks capture the pane by reference and run inside the loop, after the case's item is
    // selected, so they see the size state of that moment.
    const std::vector<Case> cases{
        {"a file with its size and fresh dates", u"notes.txt"_s, Upper::preview,
         [&](const Rows& rows) {
             EXPECT_EQ(labels(rows), itemLabels) << "no tags, no Tags row";
             EXPECT_EQ(value(rows, u"Name"_s), u"notes.txt"_s);
             EXPECT_EQ(value(rows, u"Kind"_s), QMimeDatabase().mimeTypeForName(u"text/plain"_s).comment());
             EXPECT_EQ(value(rows, u"Size"_s), u"1.5 kB"_s) << "no file count for a file";
             // The instant is midnight UTC, which is still 31 December 2000 in zones west of it.
             // The expected text is therefore converted to local time instead of being written
             // out.
             EXPECT_EQ(value(rows, u"Date Modified"_s), QLocale().toString(touched.toLocalTime(), QLocale::ShortFormat));
             const auto stat = FileStat::of(QFile::encodeName(path(u"notes.txt"_s)));
             ASSERT_TRUE(stat);
             // Not every file system reports a creation time, so the expected value is a dash
             // where the status has none.
             EXPECT_EQ(value(rows, u"Created"_s),
                       stat->born ? InspectorContent::dateText(stat->born->toDateTime()) : u"\u2014"_s);
             EXPECT_EQ(value(rows, u"Where"_s), tildePath());
         }},
        {"MKV in capitals: the video preview", u"clip.MKV"_s, Upper::video,
         [&](const Rows& rows) { EXPECT_EQ(value(rows, u"Size"_s), u"0 bytes"_s); }},
        {"mp4 with two tags: the preview widget and a Tags row", u"movie.mp4"_s, Upper::preview,
         [&](const Rows& rows) {
             EXPECT_EQ(labels(rows), itemLabels + QStringList{u"Tags"_s});
             EXPECT_EQ(value(rows, u"Tags"_s), u"Red, Work"_s);
         }},
        {"a folder: the preview widget and the selection size", u"Photos"_s, Upper::preview,
         [&](const Rows& rows) {
             EXPECT_EQ(value(rows, u"Size"_s), InspectorContent::sizeText(pane.selectionSize()));
             EXPECT_NE(value(rows, u"Size"_s), u"\u2014"_s);
         }},
        {"a link: the selection size, not a byte count of its own", u"link"_s, Upper::preview,
         [&](const Rows& rows) {
             EXPECT_EQ(value(rows, u"Size"_s), InspectorContent::sizeText(pane.selectionSize()));
             EXPECT_EQ(value(rows, u"Where"_s), tildePath());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        select(pane, {c.name});
        // Selecting a URL that is not listed would leave this empty, so the check proves that the
        // name was found before the first item is used below.
        ASSERT_EQ(pane.selectedItems().size(), 1);
        if (c.upper == Upper::video) {
            // An empty "video" cannot be played: its still frame takes the
            // player's place and says so.
            VOREL_WAIT_UNTIL(content.videoPreview());
            EXPECT_EQ(content.videoPreview()->item().url, urlOf(pane, c.name));
            EXPECT_TRUE(content.videoPreview()->isUnplayable());
        } else {
            ASSERT_TRUE(content.preview());
            EXPECT_TRUE(content.preview()->shows(urlOf(pane, c.name)));
        }
        EXPECT_FALSE(content.placeholder());
        EXPECT_TRUE(content.divider());
        // The folder and the link are measured: wait for the done texts.
        if (pane.selectedItems().first().kind != ItemKind::file) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane.selectionSize().isDone(); }, vorelWaitMilliseconds(5000)));
        }
        c.check(content.details()->rows());
    }

    // The folder's done text: "%@ (%ld files)" with the total and the count.
    select(pane, {u"Photos"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.selectionSize().isDone(); }, vorelWaitMilliseconds(5000)));
    // One file of 4000 bytes gives 4.0 kB. The word "files" stays in the plural for a count of
    // one.
    EXPECT_EQ(value(content.details()->rows(), u"Size"_s), u"4.0 kB (1 files)"_s);
}

// Passes itemRows a hand-made item whose file does not exist and whose size and type are not set.
// All six rows must still be there, each unknown value as a dash, so that the layout does not
// depend on what could be read.
TEST_F(InspectorViewTest, AFileWithoutASizeShowsADash)
{
    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);
    FileItem item;
    item.url = QUrl::fromLocalFile(path(u"gone.bin"_s));
    item.name = u"gone.bin"_s;
    const Rows rows = content.itemRows(item);
    EXPECT_EQ(value(rows, u"Size"_s), u"\u2014"_s);
    EXPECT_EQ(value(rows, u"Kind"_s), u"\u2014"_s);
    EXPECT_EQ(value(rows, u"Created"_s), u"\u2014"_s) << "the status query failed";
    EXPECT_EQ(value(rows, u"Date Modified"_s), u"\u2014"_s);
    EXPECT_EQ(labels(rows), itemLabels);
}

TEST_F(InspectorViewTest, TwoItemsShowTheirCountAndOnlyTheSize)
{
    makeFile(u"one.txt"_s, 1000);
    makeFile(u"two.txt"_s, 2000);
    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);
    // Two selected items have no single preview: a symbol and the count take its place. The row
    // comparison below is exact, so a Name, Kind or Where row would fail it. The sum is 1000 +
    // 2000 = 3000 bytes, shown as 3.0 kB.
    select(pane, {u"one.txt"_s, u"two.txt"_s});
    ASSERT_TRUE(content.placeholder());
    EXPECT_EQ(content.placeholder()->symbol(), u"doc.on.doc"_s);
    EXPECT_FALSE(content.placeholder()->hasImage());
    EXPECT_EQ(content.placeholder()->title(), u"2 items selected"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.selectionSize().isDone(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(content.details()->rows(), (Rows{{u"Size"_s, u"3.0 kB (2 files)"_s}}));
}

// New sizes and a refresh rebuild the rows, but the preview must stay the same object, since a new
// one would load the file again. The content has to tell a redraw of the same item from a change
// of item.
TEST_F(InspectorViewTest, ARedrawForASizeKeepsThePreview)
{
    makeFile(u"doc.txt"_s, 10);
    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);
    select(pane, {u"doc.txt"_s});
    // A QPointer turns null when the widget is deleted, so the checks after the selection changes
    // can accept either a deleted preview or a stopped one.
    QPointer<PreviewWidget> preview = content.preview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isLoaded(); }, vorelWaitMilliseconds(5000)));

    QSignalSpy sizes(&pane, &PaneModel::folderSizeChanged);
    pane.measureFolderSize(true);
    // The folder may have been measured already when the pane loaded, so isDone alone could be
    // true at once. Waiting for the signal as well proves that a change was reported after the spy
    // was set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.size() >= 1 && pane.folderSize().isDone(); }, vorelWaitMilliseconds(5000)));
    pane.refresh();
    ASSERT_TRUE(waitLoaded(pane));
    EXPECT_EQ(content.preview(), preview.data()) << "the same preview, not reloaded";
    EXPECT_FALSE(preview->isStopped());

    // Another item replaces it and stops the old one.
    select(pane, {});
    EXPECT_FALSE(content.preview());
    EXPECT_TRUE(!preview || preview->isStopped());
}

// The value is 310 characters long, "start-" plus 300 letters plus "-end", which is far too much
// for a list 240 pixels wide. The cut has to fall in the middle, because the end of a path or file
// name often matters as much as its start.
TEST_F(InspectorViewTest, LongValuesKeepTheirEndsWithinThreeLines)
{
    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    const QString longName = QString(300, u'x') + u"-end"_s;
    DetailsList list({{u"Name"_s, u"short"_s}, {u"Where"_s, u"start-"_s + longName}});
    list.resize(240, 400);
    list.show();
    // What is shown depends on the laid-out width, so the list must be on screen before its texts
    // are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.shownValue(0), u"short"_s);
    const QString shown = list.shownValue(1);
    EXPECT_TRUE(shown.startsWith(u"start-"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"-end"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'\u2026'));
    EXPECT_LT(shown.size(), longName.size());
}

TEST_F(InspectorViewTest, ThePaneFollowsTheActiveTabAndTheWindowPlacesIt)
{
    auto model = makeWindow();
    RuduzovaView view(model.get());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // While the setting is off there is no inspector object at all, but its column exists and is
    // merely hidden. The column can thus be asked for its visibility at any point in this test.
    EXPECT_FALSE(view.inspector());
    EXPECT_FALSE(view.inspectorColumn()->isVisible());

    model->setShowsInspector(true);
    settle();
    ASSERT_TRUE(view.inspector());
    EXPECT_TRUE(view.inspectorColumn()->isVisible());
    const QWidget* column = view.inspectorColumn();
    EXPECT_EQ(column->minimumWidth(), 220);
    EXPECT_EQ(column->maximumWidth(), 480);
    // 280 is the width the column takes when the window has room, inside its limits of 220 and
    // 480. The next check makes sure that the pane area has not been squeezed below its minimum
    // for it.
    EXPECT_EQ(column->width(), 280);
    EXPECT_GE(view.paneView(0)->width(), RuduzovaView::minimumPaneAreaWidth);
    EXPECT_EQ(view.inspector()->content()->pane(), &model->pane(0).active());

    // Another tab of the strip.
    model->pane(0).addTab(folder("a"), {}, true);
    settle();
    EXPECT_EQ(view.inspector()->content()->pane(), &model->pane(0).active());
    EXPECT_EQ(view.inspector()->content()->placeholder()->title(), u"a"_s);

    // The other pane of a split window.
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(1);
    settle();
    // Changing the active pane must switch both the tab strip that the inspector follows and the
    // tab whose content it shows. Following only the tab would miss later tab changes in the
    // second pane.
    EXPECT_EQ(view.inspector()->tabs(), &model->pane(1));
    EXPECT_EQ(view.inspector()->content()->pane(), &model->pane(1).active());

    // Off: the pane and its previews go.
    QPointer<InspectorView> shown = view.inspector();
    model->setShowsInspector(false);
    settle();
    EXPECT_FALSE(view.inspector());
    EXPECT_FALSE(view.inspectorColumn()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, vorelWaitMilliseconds(5000)));

    // A window opened with the pane on gives it the ideal width once laid out.
    auto opened = makeWindow();
    opened->setShowsInspector(true);
    RuduzovaView openedView(opened.get());
    // Wide enough for the sidebar, two panes at their least and the ideal width.
    openedView.resize(1400, 700);
    openedView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&openedView));
    settle();
    EXPECT_EQ(openedView.inspectorColumn()->width(), 280);
}

// Makes a real clip and plays it. This ffmpeg is found through the search path and run by the test
// itself, so the empty ffmpeg list from SetUp does not affect it and the clip has to play without
// that tool.
TEST_F(InspectorViewTest, AVideoThatPlaysGetsThePlayer)
{
    if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it): no clip to play";
    QProcess ffmpeg;
    // Draws a generated test pattern, so no sample file is needed: 2 seconds at 25 frames a
    // second, 50 small frames in all, encoded with libvpx into a WebM file.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc=duration=2:size=160x120:rate=25"_s, u"-c:v"_s, u"libvpx"_s,
                               path(u"clip.webm"_s)});
    // waitForFinished also returns false when the program could not be started. The exit code is
    // checked separately because a run that ends with an error still counts as finished.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    PaneModel pane(QUrl::fromLocalFile(root));
    ASSERT_TRUE(waitLoaded(pane));
    InspectorContent content(&pane);
    content.resize(300, 500);
    content.show();
    select(pane, {u"clip.webm"_s});
    ASSERT_TRUE(content.preview());
    MediaPlayerView* player = content.preview()->mediaPlayer();
    ASSERT_TRUE(player) << "WebM plays here; no still frame in its place";
    VOREL_WAIT_UNTIL(player->state() == MediaPlayerView::State::ready);
    QTest::mouseClick(player->playButton(), Qt::LeftButton);
    // A position that moves on shows real playback, which the changed state of a button would not.
    VOREL_WAIT_UNTIL(player->position() > 300);
    EXPECT_FALSE(content.videoPreview());

    // Leaving the item stops the sound with it.
    select(pane, {});
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
