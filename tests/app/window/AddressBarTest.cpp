/*
 * Drives the address bar and the row around it as a user would: with typed paths, clicks on path
 * segments, Escape, and changes made in the pane. A bare AddressBar reports the folder to open to
 * a callback, so those tests collect or count the calls. The tests with an AddressRow work on a
 * real window model and read the outcome from the pane itself. Listings arrive asynchronously, so
 * checks on items and selection first wait until the pane has stopped loading.
 */
#include "app/window/AddressBar.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/window/FolderSearchField.h"

#include <QFile>
#include <QLineEdit>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

class AddressBarTest : public WindowFixture {};

// Resumes the one-shot before handing it out, so the answer, an empty list, has already been given
// when the pane receives it. The virtual locations shown below have no outside result to wait for.
OneShot<QList<QUrl>> emptyLoader()
{
    OneShot<QList<QUrl>> found;
    found.resume({});
    return found;
}

TEST_F(AddressBarTest, SegmentsNameTheRootComputerAndEachComponentOpensItsFolder)
{
    struct Row {
        QString path;
        QList<AddressBar::Segment> segments;
    };
    const auto local = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    // Each row lists the steps from the root down, each with the folder it opens. The last row
    // shows that dots and a trailing slash are resolved first: /home/anna/./site/../docs/ ends in
    // docs under anna, with no segment for site.
    const QList<Row> rows{
        {u"/"_s, {{u"Computer"_s, local("/")}}},
        {u"/media/Backup/Photos"_s,
         {{u"Computer"_s, local("/")},
          {u"media"_s, local("/media")},
          {u"Backup"_s, local("/media/Backup")},
          {u"Photos"_s, local("/media/Backup/Photos")}}},
        {u"/home/anna/./site/../docs/"_s,
         {{u"Computer"_s, local("/")},
          {u"home"_s, local("/home")},
          {u"anna"_s, local("/home/anna")},
          {u"docs"_s, local("/home/anna/docs")}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AddressBar::segments(QUrl::fromLocalFile(row.path)), row.segments) << row.path.toStdString();
}

TEST_F(AddressBarTest, TypedPathsOpenFoldersOrTheFilesFolderAndAnythingElseBeepsAndStaysOpen)
{
    ASSERT_TRUE(QDir().mkpath(root + u"/home/Downloads"_s));
    QFile file(root + u"/a/report.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A typed ~ is expected to mean this folder, so HOME has to point into the scratch tree before
    // the first path is committed.
    qputenv("HOME", (root + u"/home"_s).toUtf8());

    struct Row {
        QString typed;
        std::optional<QString> opens; // none: the alert sound, the field stays
    };
    // Blanks around a path are dropped, a file stands for the folder that holds it, and .. is
    // resolved. A relative name, a missing path and an empty text open nothing.
    const QList<Row> rows{
        {u"~"_s, root + u"/home"_s},
        {u"~/Downloads"_s, root + u"/home/Downloads"_s},
        {u" \t"_s + root + u"/b \t"_s, root + u"/b"_s},
        {root + u"/a/report.txt"_s, root + u"/a"_s},
        {root + u"/a/../c/"_s, root + u"/c"_s},
        {u"Documents"_s, std::nullopt},
        {root + u"/missing"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    // The beep count runs on from row to row, so the expected number grows with each refused path
    // instead of starting again at zero.
    int expectedBeeps = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        QList<QUrl> opened;
        AddressBar bar(folder("home"), [&opened](const QUrl& url) { opened.append(url); });
        bar.beginEditing();
        EXPECT_EQ(bar.text(), root + u"/home"_s);
        bar.editor()->setText(row.typed);
        bar.commitTypedPath();
        if (row.opens) {
            EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*row.opens)});
            EXPECT_FALSE(bar.isEditing());
        } else {
            ++expectedBeeps;
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_TRUE(bar.isEditing());
            EXPECT_EQ(bar.text(), row.typed);
        }
        EXPECT_EQ(beeps, expectedBeeps);
    }

    // Through the row over a pane: a file's folder opens with nothing in it
    // selected, neither the file typed nor what was selected there before.
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    AddressRow address(&pane, {});
    const QUrl report = QUrl::fromLocalFile(root + u"/a/report.txt"_s);
    // The first pass starts from the home folder and leaves the pane at a. Only then can the
    // second pass select the report beforehand, since it must be in the folder shown.
    for (const bool reportSelected : {false, true}) {
        SCOPED_TRACE(reportSelected ? "typed again over the file selected" : "typed from another folder");
        QTRY_VERIFY(!pane.isLoading());
        if (reportSelected)
            pane.setSelection({report});
        ASSERT_TRUE(address.addressBar());
        address.addressBar()->beginEditing();
        address.addressBar()->editor()->setText(report.toLocalFile());
        address.addressBar()->commitTypedPath();
        EXPECT_EQ(pane.url(), folder("a"));
        QTRY_VERIFY(!pane.isLoading());
        EXPECT_EQ(pane.items().size(), 1) << "the folder was listed";
        EXPECT_TRUE(pane.selection().isEmpty());
    }
    EXPECT_EQ(beeps, expectedBeeps);
}

TEST_F(AddressBarTest, EscapeAndANewFolderLeaveEditingWithoutNavigating)
{
    int navigations = 0;
    AddressBar bar(folder("home"), [&navigations](const QUrl&) { ++navigations; });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // A click near the strip's right edge, rather than on one of the segments, starts editing.
    QTest::mouseClick(bar.strip()->widget(), Qt::LeftButton, {}, QPoint(bar.strip()->widget()->width() - 2, 10));
    EXPECT_TRUE(bar.isEditing());
    QTest::keyClick(bar.editor(), Qt::Key_Escape);
    EXPECT_FALSE(bar.isEditing());
    bar.beginEditing();
    bar.setUrl(folder("a"));
    EXPECT_FALSE(bar.isEditing());
    EXPECT_EQ(bar.segmentButtons().size(), AddressBar::segments(folder("a")).size());
    EXPECT_EQ(navigations, 0);
}

TEST_F(AddressBarTest, TheRowFollowsThePaneAndABreadcrumbClickActivatesItsPaneFirst)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    QStringList calls;
    // Notes the pane's folder at the moment of the call. Finding the old folder in the note proves
    // that activation came before navigation.
    AddressRow row(&pane, [&calls, &pane] { calls.append(u"activate at "_s + pane.url().toLocalFile()); });
    EXPECT_FALSE(row.backButton()->isEnabled());
    EXPECT_FALSE(row.forwardButton()->isEnabled());
    EXPECT_TRUE(row.upButton()->isEnabled());
    EXPECT_EQ(row.upButton()->toolTip(), u"Up to parent folder"_s);
    EXPECT_EQ(row.searchField()->width(), AddressRow::searchFieldWidth);

    const QList<QAbstractButton*> segments = row.addressBar()->segmentButtons();
    ASSERT_GE(segments.size(), 3);
    // The last segment is the folder being shown, so the one before it is its parent, here the
    // scratch root.
    segments[segments.size() - 2]->click();
    EXPECT_EQ(calls, QStringList{u"activate at "_s + root + u"/home"_s});
    EXPECT_EQ(pane.url(), QUrl::fromLocalFile(root));
    EXPECT_TRUE(row.backButton()->isEnabled());
    row.backButton()->click();
    EXPECT_EQ(pane.url(), folder("home"));
    EXPECT_TRUE(row.forwardButton()->isEnabled());

    pane.navigate(QUrl::fromLocalFile(u"/"_s));
    EXPECT_FALSE(row.upButton()->isEnabled());
    EXPECT_EQ(row.addressBar()->segmentButtons().size(), 1);

    pane.showVirtual(VirtualLocation::recents(), emptyLoader);
    EXPECT_FALSE(row.addressBar());
    ASSERT_TRUE(row.locationLabel());
    EXPECT_EQ(row.locationLabel()->accessibleName(), u"Recents"_s);
    pane.showVirtual(VirtualLocation::tag(u"Work"_s), emptyLoader);
    EXPECT_EQ(row.locationLabel()->accessibleName(), u"Work"_s);
    // A single step back from the second virtual location must end at a real folder, where the
    // address bar takes the label's place again.
    pane.goBack();
    EXPECT_TRUE(row.addressBar());
}

} // namespace
