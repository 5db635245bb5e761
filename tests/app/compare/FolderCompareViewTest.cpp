// The folder compare window over real folders in the test's home, offscreen,
// driven with real mouse events. Copies run through an operation center of
// the test's own; the confirmation is answered by the test.
#include "app/compare/CompareTableModel.h"
#include "app/compare/CompareView.h"
#include "app/compare/FolderToolViews.h"

#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/window/TabTitle.h"
#include "core/platform/AppPaths.h"

#include "tests/support/HeldQueue.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>


#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using TestFiles::putDatedFile;

namespace {

using Status = ComparisonEntry::Status;
using Direction = SyncPlanner::Direction;

// Two fixed instants in UTC, three months apart, so which file is newer never depends on the clock
// or the time zone of the machine. Files given the same instant are neither newer nor older, and
// then only their size can tell them apart.
const QDateTime compareOld = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
const QDateTime compareNew = QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC);

// googletest builds a new fixture for each test, so alerts, answer and the operation center start
// fresh. The views are locals of the test bodies and go away before the center their models point
// to and before the fixture their presenter captures.
class FolderCompareViewTest : public ::testing::Test {
protected:
    QString left = TestHome::makeScratchFolder(u"left"_s);
    QString right = TestHome::makeScratchFolder(u"right"_s);
    OperationCenter center;
    QList<Alert> alerts;
    // Index into the alert's buttons that the presenter returns. The copy question has the buttons
    // "Copy" and "Cancel", so 0 agrees and 1 cancels.
    int answer = 0;

    // Takes left and right as they are at the call and sets the center and the presenter before
    // the view exists. Nothing is compared yet: that starts when the view is shown, so a test can
    // still change the folders or the model first.
    std::unique_ptr<CompareView> makeView()
    {
        auto* model = new CompareModel(QUrl::fromLocalFile(left), QUrl::fromLocalFile(right));
        model->center = &center;
        // Answers at once instead of showing a dialog, so a click on a copy button has its answer
        // before it returns. The answer is read when the question comes, not when the view is
        // made, so a test may set it after makeView().
        model->presenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answer;
        };
        auto view = std::make_unique<CompareView>(model);
        view->resize(860, 560);
        return view;
    }

    // Shows the view, which compares by itself, and waits for the result.
    void showAndWait(CompareView& view)
    {
        view.show();
        // Being idle is not enough, as a view that never began to compare is idle too;
        // hasCompared() asks for a finished result as well.
        VOREL_WAIT_UNTIL(view.model()->hasCompared() && !view.model()->isComparing(), 30000);
    }

    // Sends a real click to the middle of the widget, after checking that a user could click it.
    // The ASSERT leaves only this helper: the test is marked as failed, but the lines after the
    // call still run.
    static void click(QWidget* widget)
    {
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    }

    // Gives the rows the table shows as "path:status", such as "a.txt:Same", with the path from
    // column 1 and the status from column 0. It reads the display text in table order, so rows
    // that are hidden are missing and marks for odd characters are included.
    static QStringList tableRows(const CompareView& view)
    {
        QStringList rows;
        const QAbstractItemModel* model = view.table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, 1).data().toString() + u':' + model->index(row, 0).data().toString());
        return rows;
    }
};

TEST_F(FolderCompareViewTest, BodyButtonsAndSummaryFollowTheTrees)
{
    struct Case {
        const char* name;
        // Fills the two folders, which the loop has just emptied and made again.
        std::function<void(const QString& left, const QString& right)> make;
        // The box that hides identical rows starts ticked, so true here means one click that
        // unticks it.
        bool showIdentical = false;
        // True ticks the box that lets a copy carry items with the same date but another size.
        bool differentSize = false;
        QString emptyText;      // the line in place of the table; empty: the table shows
        QStringList rows;       // path:status, in table order
        QString leftToRight;    // the copy buttons' texts
        QString rightToLeft;
    };
    // The tree of the last case stays on disk and the summary checks after the loop count it, so a
    // case added at the end changes the numbers they expect.
    const QList<Case> cases{
        {"identical folders, identical rows hidden",
         [](const QString& l, const QString& r) {
             putDatedFile(l + u"/a.txt"_s, "same", compareOld);
             putDatedFile(r + u"/a.txt"_s, "same", compareOld);
         },
         false, false, u"The folders are identical."_s, {}, u"Copy Left → Right (0)"_s, u"Copy Right → Left (0)"_s},
        {"identical folders, identical rows shown",
         [](const QString& l, const QString& r) {
             putDatedFile(l + u"/a.txt"_s, "same", compareOld);
             putDatedFile(r + u"/a.txt"_s, "same", compareOld);
         },
         true, false, {}, {u"a.txt:Same"_s}, u"Copy Left → Right (0)"_s, u"Copy Right → Left (0)"_s},
        {"two empty folders", [](const QString&, const QString&) {}, false, false, u"Both folders are empty."_s, {},
         u"Copy Left → Right (0)"_s, u"Copy Right → Left (0)"_s},
        {"two empty folders, identical rows shown", [](const QString&, const QString&) {}, true, false,
         u"Both folders are empty."_s, {}, u"Copy Left → Right (0)"_s, u"Copy Right → Left (0)"_s},
        {"same date, other size: not carried",
         [](const QString& l, const QString& r) {
             // 5 bytes against 11 with one date: the files differ, but neither is newer, so by
             // default neither button counts the item.
             putDatedFile(l + u"/b.txt"_s, "short", compareOld);
             putDatedFile(r + u"/b.txt"_s, "longer text", compareOld);
         },
         false, false, {}, {u"b.txt:Different"_s}, u"Copy Left → Right (0)"_s, u"Copy Right → Left (0)"_s},
        {"same date, other size: carried when asked",
         [](const QString& l, const QString& r) {
             // The same pair as above with the box ticked. As no side is newer, the item can go
             // either way and both buttons count 1.
             putDatedFile(l + u"/b.txt"_s, "short", compareOld);
             putDatedFile(r + u"/b.txt"_s, "longer text", compareOld);
         },
         false, true, {}, {u"b.txt:Different"_s}, u"Copy Left → Right (1)"_s, u"Copy Right → Left (1)"_s},
        {"a line break or a tab in a path shows as its mark",
         [](const QString& l, const QString& r) {
             putDatedFile(l + u"/two\nlines.txt"_s, "l", compareOld);
             // Only the outer folder gets a row: a folder that exists on one side alone stands for
             // all that is in it, here the folder "inner".
             QDir().mkpath(r + u"/tab\tfolder/inner"_s);
         },
         false, false, {}, {u"tab⇥folder:Only right"_s, u"two⏎lines.txt:Only left"_s},
         u"Copy Left → Right (1)"_s, u"Copy Right → Left (1)"_s},
        {"every kind of difference",
         [](const QString& l, const QString& r) {
             // Copying to the right carries 3 items: "1 only left.txt", "3 newer left.txt" and "5
             // folder". Copying to the left carries 2: "2 only right.txt" and "4 newer right.txt".
             // A file that is older on the source side is not counted.
             putDatedFile(l + u"/1 only left.txt"_s, "l", compareOld);
             putDatedFile(r + u"/2 only right.txt"_s, "r", compareOld);
             // "new" and "old" are both 3 bytes long, so the date alone makes one side the newer
             // one.
             putDatedFile(l + u"/3 newer left.txt"_s, "new", compareNew);
             putDatedFile(r + u"/3 newer left.txt"_s, "old", compareOld);
             putDatedFile(l + u"/4 newer right.txt"_s, "old", compareOld);
             putDatedFile(r + u"/4 newer right.txt"_s, "new", compareNew);
             QDir().mkpath(l + u"/5 folder/inner"_s);
         },
         false, false, {},
         {u"1 only left.txt:Only left"_s, u"2 only right.txt:Only right"_s, u"3 newer left.txt:Left newer"_s,
          u"4 newer right.txt:Right newer"_s, u"5 folder:Only left"_s},
         u"Copy Left → Right (3)"_s, u"Copy Right → Left (2)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(left).removeRecursively();
        QDir(right).removeRecursively();
        // removeRecursively() takes the folder itself away too. Without making it again, the cases
        // with empty folders would compare missing ones, which gives another text.
        QDir().mkpath(left);
        QDir().mkpath(right);
        c.make(left, right);
        // A new view for each case, so that both boxes start from their defaults and no click of
        // an earlier case carries over.
        auto view = makeView();
        showAndWait(*view);
        if (c.showIdentical)
            click(view->hideIdenticalBox());
        if (c.differentSize)
            click(view->differentSizeBox());
        // Checks the default as well as the click: a case that clicks nothing expects identical
        // rows to be hidden.
        EXPECT_EQ(view->model()->hidesIdentical(), !c.showIdentical);
        // The table and the line of text exclude each other, so an empty emptyText in the case
        // means that the table is expected.
        EXPECT_EQ(view->showsTable(), c.emptyText.isEmpty());
        if (!view->showsTable())
            EXPECT_EQ(view->emptyText()->text(), c.emptyText);
        else
            EXPECT_EQ(tableRows(*view), c.rows);
        EXPECT_EQ(view->copyButton(Direction::leftToRight)->text(), c.leftToRight);
        EXPECT_EQ(view->copyButton(Direction::rightToLeft)->text(), c.rightToLeft);
        // The expected state comes from the expected text: a button that ends in "(0)" must be
        // off, one that ends in "(3)" must be on.
        EXPECT_EQ(view->copyButton(Direction::leftToRight)->isEnabled(), !c.leftToRight.endsWith(u"(0)"_s));
        EXPECT_EQ(view->copyButton(Direction::rightToLeft)->isEnabled(), !c.rightToLeft.endsWith(u"(0)"_s));
    }
    // The summary of the last tree: every status with its count, hidden rows included.
    auto view = makeView();
    // This view has untouched boxes, so identical rows are hidden while the counts are read.
    showAndWait(*view);
    // The two are "1 only left.txt" and "5 folder"; the folder counts once, without its inner
    // folder.
    EXPECT_EQ(view->summaryText(Status::onlyLeft)->text(), u"Only left 2"_s);
    EXPECT_EQ(view->summaryText(Status::onlyRight)->text(), u"Only right 1"_s);
    EXPECT_EQ(view->summaryText(Status::leftNewer)->text(), u"Left newer 1"_s);
    EXPECT_EQ(view->summaryText(Status::rightNewer)->text(), u"Right newer 1"_s);
    EXPECT_EQ(view->summaryText(Status::different)->text(), u"Different 0"_s);
    EXPECT_EQ(view->summaryText(Status::same)->text(), u"Same 0"_s);
}

TEST_F(FolderCompareViewTest, CopyRightToLeftTrashesWhatItReplacesAndShowsTheNewState)
{
    // The tree holds one item of each sort for a copy to the left: notes.txt replaces an older
    // file, photos is new there, and keep.txt exists only in the target and has to survive.
    putDatedFile(left + u"/notes.txt"_s, "old notes", compareOld);
    putDatedFile(right + u"/notes.txt"_s, "new notes, longer", compareNew);
    putDatedFile(right + u"/photos/beach.jpg"_s, "jpeg", compareOld);
    putDatedFile(left + u"/keep.txt"_s, "only here", compareOld);
    auto view = makeView();
    showAndWait(*view);
    QPushButton* copy = view->copyButton(Direction::rightToLeft);
    // The two items are notes.txt and the folder photos, which counts as one with the picture
    // inside it.
    EXPECT_EQ(copy->text(), u"Copy Right → Left (2)"_s);
    click(copy);
    // An ASSERT, as the next lines read alerts[0] and would run past the end of an empty list.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Copy 2 items to “%1”?"_s.arg(QFileInfo(left).fileName()));
    // Of the two items only notes.txt has an older file in its way, so the question speaks of 1.
    EXPECT_EQ(alerts[0].informativeText,
              u"1 older items in the target are replaced; they go to the Trash. Nothing is deleted."_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Copy"_s, u"Cancel"_s}));

    // Once the queue is idle the window compares again and only the left-only file differs.
    VOREL_WAIT_UNTIL(!center.isBusy() && view->model()->hasCompared() && !view->model()->isComparing()
                         && view->model()->count(Status::onlyRight) == 0, 30000);
    // notes.txt and photos are now the same on both sides and hidden by default, which leaves the
    // file that was never part of the copy.
    EXPECT_EQ(tableRows(*view), QStringList{u"keep.txt:Only left"_s});
    EXPECT_EQ(view->copyButton(Direction::rightToLeft)->text(), u"Copy Right → Left (0)"_s);
    EXPECT_EQ(TestFiles::readFile(left + u"/notes.txt"_s), "new notes, longer");
    EXPECT_EQ(TestFiles::readFile(left + u"/photos/beach.jpg"_s), "jpeg");
    // The home trash keeps the files themselves in "files" below the data folder. The content is
    // compared, so the new file ending up there would fail too.
    const QString trashed = AppPaths::dataHome() + u"/Trash/files/notes.txt"_s;
    EXPECT_EQ(TestFiles::readFile(trashed), "old notes");
}

// Another program changes the target after the comparison: the copy leaves
// that item where it is (it may be the only copy of what it holds now) and
// the window names it, through the comparison that follows the copy, until
// the user compares again; the rest is copied.
TEST_F(FolderCompareViewTest, ATargetChangedSinceTheComparisonIsNotReplacedAndNamed)
{
    struct Case {
        const char* name;
        bool whileAsking; // the change happens while the confirmation asks
        std::function<void(const QString& left)> change;
        QString informative; // the confirmation's second line
    };
    // Expected wherever notes.txt still counts as replaced at the moment the question is put.
    const QString oneReplaced = u"1 older items in the target are replaced; they go to the Trash. Nothing is deleted."_s;
    // An edit before the click takes notes.txt out of the count, so the question replaces nothing.
    // An edit while the question is open comes too late for its text, which still says 1. In the
    // third case the date stays as compared and only the size tells, 18 bytes instead of 9. In the
    // last, plan.txt appears on the left where there was none, while notes.txt is replaced as
    // planned.
    const QList<Case> cases{
        {"edited before the copy", false,
         [](const QString& l) { putDatedFile(l + u"/notes.txt"_s, "edited on the left", compareNew.addDays(9)); },
         u"Nothing in the target folder is deleted."_s},
        {"edited while the confirmation asks", true,
         [](const QString& l) { putDatedFile(l + u"/notes.txt"_s, "edited on the left", compareNew.addDays(9)); },
         oneReplaced},
        {"same time, other size", true,
         [](const QString& l) { putDatedFile(l + u"/notes.txt"_s, "edited on the left", compareOld); }, oneReplaced},
        {"made where the comparison found nothing", false,
         [](const QString& l) { putDatedFile(l + u"/plan.txt"_s, "edited on the left", compareOld); }, oneReplaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(left).removeRecursively();
        QDir(right).removeRecursively();
        // The check below wants the kept file to be absent from the Trash, so nothing trashed in
        // an earlier case may lie there.
        QDir(AppPaths::dataHome() + u"/Trash"_s).removeRecursively();
        alerts.clear();
        putDatedFile(left + u"/notes.txt"_s, "old notes", compareOld);
        putDatedFile(right + u"/notes.txt"_s, "new notes, longer", compareNew);
        putDatedFile(right + u"/plan.txt"_s, "plan", compareOld);
        auto view = makeView();
        showAndWait(*view);
        if (!c.whileAsking)
            c.change(left);
        // Takes the place of the fixture's presenter. A change made in here falls between the
        // moment the question was worded and the moment its answer is acted on, which no line
        // outside the click could reach.
        view->model()->presenter = [&](const Alert& alert) {
            alerts.append(alert);
            if (c.whileAsking)
                c.change(left);
            return 0;
        };
        click(view->copyButton(Direction::rightToLeft));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].informativeText, c.informative);
        // Waits for the jobs and also for the comparison that follows them, as the line with the
        // names has to outlive both.
        VOREL_WAIT_UNTIL(!center.isBusy() && !view->model()->isComparing(), 30000);
        // The case's name decides which file was touched: a name that begins with "made" means
        // plan.txt, any other means notes.txt. Renaming a case can therefore change what is
        // expected.
        const QString kept = QByteArray(c.name).startsWith("made") ? u"plan.txt"_s : u"notes.txt"_s;
        const QString copied = kept == u"plan.txt"_s ? u"notes.txt"_s : u"plan.txt"_s;
        EXPECT_EQ(TestFiles::readFile(left + u'/' + kept), QByteArray("edited on the left"));
        // One changed target must not hold up the rest, so the other item has to be equal on both
        // sides.
        EXPECT_EQ(TestFiles::readFile(left + u'/' + copied), TestFiles::readFile(right + u'/' + copied));
        // The edit must not have been moved to the Trash either, which would also count as
        // replacing it.
        EXPECT_FALSE(QFileInfo::exists(AppPaths::dataHome() + u"/Trash/files/"_s + kept));
        EXPECT_TRUE(view->notReplacedText()->isVisible());
        EXPECT_EQ(view->notReplacedText()->text(),
                  u"These items were not replaced, as they changed since the comparison: “%1”"_s.arg(kept));

        // A comparison the user starts gives a fresh result, which the line no longer speaks of.
        click(view->compareAgainButton());
        VOREL_WAIT_UNTIL(!view->model()->isComparing(), 30000);
        EXPECT_FALSE(view->notReplacedText()->isVisible()) << view->notReplacedText()->text().toStdString();
    }
}

// Another program edits the only file a copy would replace, after the
// comparison: nothing is asked or queued, the window names the file, and the
// comparison that follows shows it as it is now, so the copy is no longer
// offered.
TEST_F(FolderCompareViewTest, ACopyWhoseEveryTargetChangedComparesAgainAndShowsTheDisk)
{
    putDatedFile(left + u"/notes.txt"_s, "new notes", compareNew);
    putDatedFile(right + u"/notes.txt"_s, "old notes", compareOld);
    auto view = makeView();
    showAndWait(*view);
    ASSERT_EQ(tableRows(*view), QStringList{u"notes.txt:Left newer"_s});
    const QAbstractItemModel* rows = view->table()->model();
    // The right column's text before the edit, kept to show later that the row was read again from
    // the disk.
    const QString comparedRight = rows->index(0, CompareTableModel::rightColumn).data().toString();
    // Nine days after compareNew, which makes the right file the newer one. The view still holds
    // its old result, so its button goes on offering the copy to the right.
    putDatedFile(right + u"/notes.txt"_s, "edited on the right, longer", compareNew.addDays(9));

    click(view->copyButton(Direction::leftToRight));
    // The first comparison has already set hasCompared(), so only the end of the new one is waited
    // for.
    VOREL_WAIT_UNTIL(!view->model()->isComparing(), 30000);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(center.jobs().isEmpty());
    EXPECT_EQ(TestFiles::readFile(right + u"/notes.txt"_s), "edited on the right, longer");
    EXPECT_TRUE(view->notReplacedText()->isVisible());
    EXPECT_EQ(view->notReplacedText()->text(),
              u"These items were not replaced, as they changed since the comparison: “notes.txt”"_s);
    EXPECT_EQ(tableRows(*view), QStringList{u"notes.txt:Right newer"_s});
    // The status alone could change while the details stay old, so the text of the right column
    // must differ as well.
    EXPECT_NE(rows->index(0, CompareTableModel::rightColumn).data().toString(), comparedRight);
    EXPECT_EQ(view->copyButton(Direction::leftToRight)->text(), u"Copy Left → Right (0)"_s);
    EXPECT_FALSE(view->copyButton(Direction::leftToRight)->isEnabled());
}

// Another program swaps a folder of the target for a link to a folder
// outside, or edits a file the copy replaces: before the comparison, before
// the copy is asked for, or while its jobs wait behind another job. Nothing
// is written where the link points, the edit stays, and each item left
// undone is named on its job's card with why: the folder that is a link
// now (an item that would replace one there too, whenever the swap came),
// or the change. The question counts as replaced only what the copy
// replaces, never a file the link leads to.
TEST_F(FolderCompareViewTest, AFolderSwappedForALinkOrATargetEditedWhileTheCopyWaitsIsLeftAndNamed)
{
    // The three moments lie on either side of the two looks at the target: the comparison, and the
    // check when the copy is asked for. A change made while queued comes after both, so only the
    // job itself can notice it.
    enum class When { beforeComparison, beforeCopy, whileQueued };
    struct Case {
        const char* name;
        When when;
        std::function<void(const QString& right, const QString& outside)> change;
        QString informative;               // the question's second line
        QStringList failures;              // "name — message", as the cards list them
        QMap<QString, QByteArray> arrived; // in the right folder afterwards, with the link taken out
    };
    // Moves the folder aside as "sub.moved" and puts a link in its place under the old name. The
    // old content stays in the right folder under the new name, so the test can check that it is
    // untouched.
    const auto swapForLink = [](const QString& folder, const QString& outside) {
        const QByteArray path = QFile::encodeName(folder);
        ASSERT_EQ(::rename(path.constData(), QByteArray(path + ".moved").constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);
    };
    const QString changed = u" — Changed since the check."_s;
    // The message names only the folder that became the link, "sub" or "deep", not the path that
    // leads to it.
    const auto aLinkNow = [](const char* folder) {
        return u" — “%1” is a link now; nothing was written through it."_s.arg(QString::fromUtf8(folder));
    };
    const QString oneReplaced = u"1 older items in the target are replaced; they go to the Trash. Nothing is deleted."_s;
    const QString twoReplaced = u"2 older items in the target are replaced; they go to the Trash. Nothing is deleted."_s;
    // What the right folder holds when nothing reached "sub" once it was a link.
    const QMap<QString, QByteArray> onlyNotesArrived{{u"notes.txt"_s, "new notes, longer"},
                                                     {u"sub.moved"_s, "/"},
                                                     {u"sub.moved/c.txt"_s, "old c"},
                                                     {u"sub.moved/deep"_s, "/"}};
    // The unchanged tree has two files to replace, notes.txt and sub/c.txt. With sub a link by the
    // time of the question, only notes.txt counts; a swap in the queue comes after the question,
    // which still says 2. With sub swapped before the comparison, "deep" fails as one item;
    // swapped later, b.txt fails by itself, as the comparison had found the folder deep on the
    // right. The failures are written in sorted order, as the gathered ones are sorted.
    const QList<Case> cases{
        {"the folder swapped before the comparison", When::beforeComparison,
         [&](const QString& r, const QString& o) { swapForLink(r + u"/sub"_s, o); }, oneReplaced,
         {u"a.txt"_s + aLinkNow("sub"), u"c.txt"_s + aLinkNow("sub"), u"deep"_s + aLinkNow("sub")}, onlyNotesArrived},
        {"the folder swapped before the copy", When::beforeCopy,
         [&](const QString& r, const QString& o) { swapForLink(r + u"/sub"_s, o); }, oneReplaced,
         {u"a.txt"_s + aLinkNow("sub"), u"b.txt"_s + aLinkNow("sub"), u"c.txt"_s + aLinkNow("sub")}, onlyNotesArrived},
        {"a deeper folder swapped while the copy waits", When::whileQueued,
         [&](const QString& r, const QString& o) { swapForLink(r + u"/sub/deep"_s, o); }, twoReplaced,
         {u"b.txt"_s + aLinkNow("deep")},
         {{u"notes.txt"_s, "new notes, longer"},
          {u"sub/a.txt"_s, "a"},
          {u"sub/c.txt"_s, "new c, longer"},
          {u"sub/deep.moved"_s, "/"}}},
        {"the replaced file edited while the copy waits", When::whileQueued,
         [](const QString& r, const QString&) { putDatedFile(r + u"/notes.txt"_s, "old notez", compareOld); },
         twoReplaced, {u"notes.txt"_s + changed},
         {{u"notes.txt"_s, "old notez"},
          {u"sub/a.txt"_s, "a"},
          {u"sub/c.txt"_s, "new c, longer"},
          {u"sub/deep/b.txt"_s, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& folder : {left, right})
            QDir(folder).removeRecursively();
        QDir(AppPaths::dataHome() + u"/Trash"_s).removeRecursively();
        const QString outside = TestHome::makeScratchFolder(u"outside"_s);
        putDatedFile(outside + u"/mine.txt"_s, "not the copy's", compareOld);
        // Bears the name of sub/c.txt on purpose: a copy that followed the link would overwrite
        // this file, and a count that followed it could take it for one to be replaced.
        putDatedFile(outside + u"/c.txt"_s, "not the copy's either", compareNew);
        // Taken before anything runs, to be compared in full at the end, so an added, changed or
        // removed file would show.
        const QMap<QString, QByteArray> outsideBefore = TestFiles::contentsBelow(outside);
        putDatedFile(left + u"/notes.txt"_s, "new notes, longer", compareNew);
        putDatedFile(right + u"/notes.txt"_s, "old notes", compareOld);
        putDatedFile(left + u"/sub/a.txt"_s, "a", compareOld);
        putDatedFile(left + u"/sub/deep/b.txt"_s, "b", compareOld);
        putDatedFile(left + u"/sub/c.txt"_s, "new c, longer", compareNew);
        putDatedFile(right + u"/sub/c.txt"_s, "old c", compareOld);
        // The empty folder gives the later cases something to swap and makes b.txt an item of its
        // own instead of a part of "deep".
        ASSERT_TRUE(QDir().mkpath(right + u"/sub/deep"_s));

        // A job of its own holds the queue, so the copy's jobs wait behind it.
        HeldQueue queue(center);
        ASSERT_TRUE(queue.held());

        if (c.when == When::beforeComparison)
            c.change(right, outside);
        auto view = makeView();
        showAndWait(*view);
        if (c.when == When::beforeCopy)
            c.change(right, outside);
        // Agreed to at once by the fixture's presenter, so the jobs are queued when the click
        // returns, but they stay behind the held one.
        click(view->copyButton(Direction::leftToRight));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].informativeText, c.informative);
        // The list lives as long as the test, and the next case again expects exactly one
        // question.
        alerts.clear();
        if (c.when == When::whileQueued)
            c.change(right, outside);
        // Must come before the wait: while the queue is held, the center has no chance to become
        // idle.
        queue.release();
        VOREL_WAIT_UNTIL(!center.isBusy() && !view->model()->isComparing(), 30000);

        EXPECT_EQ(TestFiles::contentsBelow(outside), outsideBefore) << "nothing written where the link points";
        QStringList failures;
        for (const auto& job : center.jobs()) {
            // Passes over jobs without a result and jobs where nothing failed, so only refused
            // items are gathered.
            if (!job->result() || job->result()->failures.isEmpty())
                continue;
            // Builds the real card for the job and reads its list, so the test sees the lines a
            // user would see and not just the job's data.
            const LocalTransferCard card(job, center);
            const auto* lines = card.findChild<QListWidget*>(u"failures"_s);
            ASSERT_NE(lines, nullptr);
            for (int line = 0; line < lines->count(); ++line)
                failures.append(lines->item(line)->data(Qt::UserRole).toString());
        }
        failures.sort();
        EXPECT_EQ(failures, c.failures);
        QMap<QString, QByteArray> arrived = TestFiles::contentsBelow(right);
        arrived.remove(u"sub"_s); // a folder, or the link put in its place
        // Needed for the case where "deep" is the link. Where there is no such entry, remove()
        // does nothing.
        arrived.remove(u"sub/deep"_s);
        EXPECT_EQ(arrived, c.arrived);
        // These items were refused by the jobs, which report on their cards; the window's own line
        // must not name them a second time.
        EXPECT_FALSE(view->notReplacedText()->isVisible()) << view->notReplacedText()->text().toStdString();
        // The edit "old notez" has the length and the date of the "old notes" it overwrites, so
        // size and modification date alone would not reveal it.
        const bool editKept = c.arrived.value(u"notes.txt"_s) == "old notez";
        EXPECT_EQ(QFileInfo::exists(AppPaths::dataHome() + u"/Trash/files/notes.txt"_s), !editKept)
            << "what the copy replaced is in the Trash, the edit kept is not";
        // Goes over a copy of the list, as dismissing takes jobs out of the center's own. The
        // center serves all the cases, and a job left here would add its failures to the next one.
        for (const auto& job : QList(center.jobs()))
            center.dismiss(job->id());
        QDir(outside).removeRecursively();
    }
}

TEST_F(FolderCompareViewTest, CopiesThatReplaceNothingSaySoAndCancelQueuesNothing)
{
    putDatedFile(left + u"/a.txt"_s, "a", compareOld);
    putDatedFile(left + u"/b.txt"_s, "b", compareOld);
    auto view = makeView();
    showAndWait(*view);
    // Takes effect although the view exists already, as the presenter reads it when the question
    // comes.
    answer = 1; // "Cancel"
    click(view->copyButton(Direction::leftToRight));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Copy 2 items to “%1”?"_s.arg(QFileInfo(right).fileName()));
    // Both files are missing on the right, so there is no count of replaced items and the second
    // line has its other wording.
    EXPECT_EQ(alerts[0].informativeText, u"Nothing in the target folder is deleted."_s);
    EXPECT_TRUE(center.jobs().isEmpty());
    EXPECT_FALSE(view->model()->isComparing());
    EXPECT_FALSE(QFileInfo::exists(right + u"/a.txt"_s));
}

TEST_F(FolderCompareViewTest, StopKeepsTheRowsAndDropsTheLateResult)
{
    putDatedFile(left + u"/a.txt"_s, "a", compareOld);
    auto view = makeView();
    showAndWait(*view);
    const QStringList before = tableRows(*view);
    ASSERT_EQ(before, QStringList{u"a.txt:Only left"_s});

    // Added after the first result, so a late result that was wrongly taken over would show as a
    // second row.
    putDatedFile(left + u"/b.txt"_s, "b", compareOld);
    click(view->compareAgainButton());
    // While comparing: a spinner and "Stop", copy buttons off although there is something to copy.
    EXPECT_TRUE(view->model()->isComparing());
    EXPECT_TRUE(view->stopButton()->isVisible());
    EXPECT_FALSE(view->compareAgainButton()->isVisible());
    EXPECT_FALSE(view->copyButton(Direction::leftToRight)->isEnabled());
    // No events are processed since the click that started the comparison, so its result cannot
    // have been delivered in between.
    click(view->stopButton());
    EXPECT_FALSE(view->model()->isComparing());
    EXPECT_TRUE(view->compareAgainButton()->isVisible());
    // The rows of the first comparison are still valid after a stop, and a.txt can be copied
    // again.
    EXPECT_TRUE(view->copyButton(Direction::leftToRight)->isEnabled());

    // The stopped scan's result, should it still come, changes nothing.
    QThreadPool::globalInstance()->waitForDone();
    // waitForDone() only waits for the worker threads. The event loop has to run as well, or a
    // result posted to this thread would never arrive and the check below would prove nothing.
    QTest::qWait(50);
    EXPECT_EQ(tableRows(*view), before);
}

TEST_F(FolderCompareViewTest, ClosingTheWindowStopsTheScanAndSaveAsSyncHandsOverTheFolders)
{
    putDatedFile(left + u"/a.txt"_s, "a", compareOld);
    QList<QUrl> handedOver;
    // Registers the makers that the builder for "compare" needs, with a handler that records the
    // two folders in place of opening a sync window.
    FolderToolViews::installMakers([&](const QUrl& source, const QUrl& target) { handedOver = {source, target}; });
    const QUrl l = QUrl::fromLocalFile(left), r = QUrl::fromLocalFile(right);
    const QString id = ToolWindows::compareId(l, r);
    ToolWindows::present(id, u"Compare Folders"_s, {860, 560}, {}, ToolViews::builder(u"compare"_s, {{l, r}, {}, {}, {}}));
    auto* view = ToolWindows::window(id)->findChild<CompareView*>();
    ASSERT_TRUE(view);
    CompareModel* model = view->model();
    // Shown: the first comparison runs; closed before it ends: it is stopped.
    ASSERT_TRUE(model->isComparing());
    ToolWindows::close(id);
    // Read before any event is processed, so the scan must be stopped by the closing itself and
    // not some time later.
    EXPECT_FALSE(model->isComparing());
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    // A closed window may be gone or merely hidden; both are accepted.
    ASSERT_TRUE(ToolWindows::window(id) == nullptr || !ToolWindows::window(id)->isVisible());

    ToolWindows::present(id, u"Compare Folders"_s, {860, 560}, {}, ToolViews::builder(u"compare"_s, {{l, r}, {}, {}, {}}));
    // Looked up again, as the first window and its view need not exist any more.
    view = ToolWindows::window(id)->findChild<CompareView*>();
    ASSERT_TRUE(view);
    VOREL_WAIT_UNTIL(view->model()->hasCompared(), 30000);
    click(view->saveAsSyncButton());
    // The order matters: the left folder is the source and the right one the target.
    EXPECT_EQ(handedOver, (QList<QUrl>{l, r}));
    ToolWindows::close(id);
}

// Root reads every folder, so the test gives up root first (in a process of
// its own: own-process.txt).
TEST_F(FolderCompareViewTest, AFolderThatCannotBeReadIsReportedAndOffersNoCopy)
{
    // All files are made before root is given up and the folders are closed, as nothing can be
    // written into a closed folder afterwards.
    putDatedFile(right + u"/a.txt"_s, "a", compareOld);
    putDatedFile(right + u"/sub/b.txt"_s, "b", compareOld);
    putDatedFile(left + u"/sub/c.txt"_s, "c", compareOld);
    ASSERT_TRUE(TestHome::giveUpRoot());
    // A closed subfolder: its rows on the other side would only guess.
    ASSERT_EQ(::chmod(QFile::encodeName(left + u"/sub"_s).constData(), 0), 0);
    {
        auto view = makeView();
        showAndWait(*view);
        // sub/b.txt exists on the right, but whether the left has it cannot be known, so it gets
        // no row. The readable part of the tree is still compared, which gives a.txt its row.
        EXPECT_EQ(tableRows(*view), QStringList{u"a.txt:Only right"_s});
    }
    // A closed folder gives no rows, which must not read as two empty folders.
    ASSERT_EQ(::chmod(QFile::encodeName(left).constData(), 0), 0);
    auto view = makeView();
    showAndWait(*view);
    EXPECT_FALSE(view->showsTable());
    EXPECT_EQ(view->emptyText()->text(), u"The folder “"_s + TabTitle::abbreviatedPath(left) +
                                             u"” couldn’t be opened because you don’t have permission to view it."_s);
    // The right folder does hold files, yet none is offered, as it is unknown whether the left has
    // them already.
    EXPECT_EQ(view->copyButton(Direction::rightToLeft)->text(), u"Copy Right → Left (0)"_s);
    EXPECT_FALSE(view->copyButton(Direction::rightToLeft)->isEnabled());
    // Calls the model directly, past the disabled button, to show that the model itself refuses
    // and does not even ask.
    view->model()->copy(Direction::rightToLeft);
    EXPECT_TRUE(alerts.isEmpty());
    ::chmod(QFile::encodeName(left).constData(), 0755);
    ::chmod(QFile::encodeName(left + u"/sub"_s).constData(), 0755);
}


// The window names the folder it could not read, and says so of a side whose
// pane showed a server, never comparing the folder hidden behind that pane.
// Root reads every folder, so the test gives up root first (own-process.txt).
TEST_F(FolderCompareViewTest, TheFolderThatCannotBeComparedIsNamed)
{
    // The two files are identical, so a comparison of the folder behind the server pane would say
    // that the folders are identical and the first case would fail.
    putDatedFile(left + u"/a.txt"_s, "a", compareOld);
    putDatedFile(right + u"/a.txt"_s, "a", compareOld);
    const QString closed = TestHome::makeScratchFolder(u"closed"_s);
    // Only the path is built; the folder is never made.
    const QString missing = TestHome::path() + u"/gone"_s;
    const auto shown = [](const QString& path) { return TabTitle::abbreviatedPath(path); };
    struct Case {
        const char* what;
        QString left;
        QString right;
        // The server folder the right pane showed; empty when that pane showed a local one.
        QString rightServer;
        QString text;
    };
    const QList<Case> cases{
        {"the other pane shows a server", left, right, u"ann@127.0.0.1:/srv/www"_s,
         u"The right pane shows the server folder “ann@127.0.0.1:/srv/www”; only folders on this computer can be "
         u"compared."_s},
        {"a folder is missing", missing, right, {}, u"The folder “"_s + shown(missing) + u"” doesn’t exist."_s},
        {"a folder may not be read", left, closed, {},
         u"The folder “"_s + shown(closed) +
             u"” couldn’t be opened because you don’t have permission to view it."_s},
    };
    ASSERT_TRUE(TestHome::giveUpRoot());
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto* model = new CompareModel(QUrl::fromLocalFile(test.left), QUrl::fromLocalFile(test.right));
        // Has to be set before the view is shown, as showing it starts the comparison.
        model->rightServer = test.rightServer;
        model->center = &center;
        CompareView view(model);
        view.resize(860, 560);
        showAndWait(view);
        EXPECT_FALSE(view.showsTable());
        EXPECT_EQ(view.emptyText()->text(), test.text);
        EXPECT_FALSE(view.copyButton(Direction::leftToRight)->isEnabled());
        EXPECT_FALSE(view.copyButton(Direction::rightToLeft)->isEnabled());
        // A sync would take the folder hidden behind the server pane.
        EXPECT_EQ(view.saveAsSyncButton()->isEnabled(), test.rightServer.isEmpty());
    }
    ::chmod(QFile::encodeName(closed).constData(), 0755);
}

// By keys alone: the table is one Tab stop, with the arrows inside it, so
// Tab goes on to the boxes and buttons below and comes round to the top.
TEST_F(FolderCompareViewTest, TabPassesTheTableAsOneStopAndTheArrowsWalkItsRows)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        putDatedFile(left + u'/' + QString::fromLatin1(name), "only here", compareOld);
    auto view = makeView();
    showAndWait(*view);
    ASSERT_EQ(view->table()->model()->rowCount(), 4);
    // Key focus needs an active window: without one, focusWidget() may be null and the keys below
    // would have no receiver.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // Starts on the last stop of the ring, so the first Tab also checks the way round to the top.
    view->compareAgainButton()->setFocus(Qt::TabFocusReason);
    // The button that copies to the left is not in the list: all four files are only on the left,
    // so it shows 0, is disabled, and Tab skips it.
    const QList<QWidget*> stops{view->hideIdenticalBox(), view->table(), view->differentSizeBox(),
                                view->saveAsSyncButton(), view->copyButton(Direction::leftToRight),
                                view->compareAgainButton()};
    for (QWidget* stop : stops) {
        // Each key goes to the widget that has the focus at that moment, so one wrong stop shifts
        // the ones after it as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), stop) << stop->metaObject()->className();
    }
    // Four steps back from the button that compares again: the copy button, the sync button, the
    // box for other sizes, then the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), view->table());
    // From row 0, two steps down give row 2 and one step up gives row 1. The arrows move inside
    // the table and leave the Tab order alone.
    view->table()->setCurrentIndex(view->table()->model()->index(0, 0));
    QTest::keyClick(view->table(), Qt::Key_Down);
    QTest::keyClick(view->table(), Qt::Key_Down);
    EXPECT_EQ(view->table()->currentIndex().row(), 2);
    QTest::keyClick(view->table(), Qt::Key_Up);
    EXPECT_EQ(view->table()->currentIndex().row(), 1);
}

} // namespace
