// The explorer window at its usual sizes: the details columns fit each pane
// of a split window, a click on a cell keeps the names in view, the details
// pane takes its room from the panes, and a narrow breadcrumb gives way from
// the left.
#include "app/window/RuduzovaWindowController.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/WaitUntil.h"

#include "app/filelist/FileTableView.h"
#include "app/window/AddressBar.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"

#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fixture for a shown explorer window. SetUp() fills the home folder, open() builds and lists the
// window, and layOut() has to follow each later change of size or content before geometry is read.
class WindowFitTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The long names give the name column more text than it can show in narrow panes. open()
        // waits for exactly four rows, so a file added here needs that count changed too.
        for (const QString& name : {u"a rather long report name for the quarter.odt"_s, u"notes.txt"_s,
                                    u"photo from the summer holiday.jpeg"_s, u"archive.tar.gz"_s}) {
            QFile file(root + u"/home/"_s + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1500, 'x'));
        }
    }

    // A shown window of the given width on the home folder, listed.
    void open(int width, SplitMode split)
    {
        // Replaces the controller of an earlier call, so a test may open several windows one after
        // another.
        controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
        window = controller->window();
        controller->model().setSplitMode(split);
        window->resize(width, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        view = window->findChild<RuduzovaView*>();
        ASSERT_NE(view, nullptr);
        // Listing ends some time after the window is shown. The table pointer is tested first
        // because the pane may have no body yet; four is the number of files from SetUp().
        VOREL_WAIT_UNTIL(table(0) && table(0)->model()->rowCount() == 4);
        layOut();
    }

    // Delivering one layout request can post further ones from nested widgets, so the round is
    // repeated. The final activate() applies whatever the window's own layout still has pending,
    // and sizes can then be read at once.
    void layOut()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        window->layout()->activate();
    }

    // Null while the pane has no body. Needs the view that open() sets.
    FileTableView* table(int pane) const
    {
        PaneBody* body = view->paneView(pane)->body();
        return body ? body->table() : nullptr;
    }

    // The visible columns whose right edge lies beyond the table's viewport.
    static QStringList columnsCut(const FileTableView* table)
    {
        QStringList cut;
        const QHeaderView* header = table->horizontalHeader();
        // Hidden columns are passed over. A column at 300 with width 120 ends at 420, so a
        // viewport 400 wide cuts it and its identifier is returned. Only the right edge counts: a
        // column scrolled out to the left is not reported.
        for (int column = 0; column < FileTableView::columnCount; ++column)
            if (!header->isSectionHidden(column)
                && table->columnViewportPosition(column) + table->columnWidth(column) > table->viewport()->width())
                cut.append(QString::fromLatin1(FileTableView::columnSpecs().at(column).identifier));
        return cut;
    }

    std::unique_ptr<RuduzovaWindowController> controller;
    // Both pointers are taken from the controller and set anew by each open(); they are null
    // before the first call.
    QMainWindow* window = nullptr;
    RuduzovaView* view = nullptr;
};

TEST_F(WindowFitTest, SplitPanesShowEveryColumnAndACellClickKeepsTheNames)
{
    open(1100, SplitMode::horizontal);
    // A minimum size larger than the request would widen the window, and the column checks would
    // then measure another case.
    ASSERT_EQ(window->width(), 1100);
    for (const int pane : {0, 1}) {
        FileTableView* list = table(pane);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(columnsCut(list).isEmpty()) << "pane " << pane << ": " << columnsCut(list).join(u", "_s).toStdString();
        EXPECT_GE(list->columnWidth(FileTableView::nameColumn), FileTableView::nameMinimumWidth) << "pane " << pane;
    }

    // A click on the date of the last row, then the keyboard given to the list.
    FileTableView* list = table(0);
    // Rows count from 0, so 3 is the last of the four files. The date column lies to the right of
    // the names, where a click could make the table scroll sideways.
    const QRect date = list->cellRect(3, FileTableView::modifiedColumn);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, date.center());
    // Lets any scrolling set off by the click happen before the positions are read.
    layOut();
    EXPECT_EQ(list->selectedRowList(), QList<int>{3});
    EXPECT_GE(list->columnViewportPosition(FileTableView::nameColumn), 0) << "the names stay in view";
    EXPECT_LT(list->columnViewportPosition(FileTableView::nameColumn), list->viewport()->width() / 2);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);

    // Narrower than all the texts: the others give way, the names keep their room.
    window->resize(760, 700);
    layOut();
    for (const int pane : {0, 1}) {
        // A cut column is accepted only when the names still have their minimum width. If nothing
        // is cut, the width of the names is not looked at.
        EXPECT_TRUE(columnsCut(table(pane)).isEmpty() || table(pane)->columnWidth(FileTableView::nameColumn)
                                                              >= FileTableView::nameMinimumWidth)
            << "pane " << pane;
        for (const int column : {FileTableView::modifiedColumn, FileTableView::kindColumn, FileTableView::sizeColumn})
            EXPECT_GE(table(pane)->columnWidth(column), FileTableView::minimumColumnWidth);
    }
}

TEST_F(WindowFitTest, TheDetailsPaneTakesItsWidthFromThePanes)
{
    // Each round builds its own window and drops it at the end, so one pane and two panes are
    // measured independently.
    for (const SplitMode split : {SplitMode::single, SplitMode::horizontal}) {
        SCOPED_TRACE(int(split));
        open(1100, split);
        ASSERT_EQ(window->width(), 1100);
        // Measured before the details pane is turned on, as the width it must later fall below.
        const int panes = view->paneSplitter()->width();
        controller->model().setShowsInspector(true);
        layOut();
        // A widget can count as visible before its layout gives it a width, so both are awaited.
        VOREL_WAIT_UNTIL(view->inspectorColumn()->isVisible() && view->inspectorColumn()->width() > 0);
        layOut();
        EXPECT_EQ(window->width(), 1100) << "the window keeps its width";
        EXPECT_LT(view->paneSplitter()->width(), panes);
        EXPECT_GE(view->inspectorColumn()->width(), RuduzovaView::inspectorMinimumWidth);
        // QRect::right() is left + width - 1: a column 200 wide at 900 gives 1099 in a view of
        // 1100.
        EXPECT_LE(view->inspectorColumn()->geometry().right(), view->width());
        controller->model().setShowsInspector(false);
        window->close();
        controller.reset();
    }
}

TEST_F(WindowFitTest, ANarrowBreadcrumbGivesWayFromTheLeft)
{
    // Made beside the home folder and not inside it, since a folder there would add a fifth row
    // and open() would wait in vain.
    const QString deep = root + u"/a/projects/the yearly reports/drafts and notes/second quarter"_s;
    ASSERT_TRUE(QDir().mkpath(deep));
    open(760, SplitMode::single);
    controller->model().pane(0).active().navigate(QUrl::fromLocalFile(deep), QSet<QString>());
    auto* row = qobject_cast<AddressRow*>(view->paneChrome()->locationRow());
    ASSERT_NE(row, nullptr);
    AddressBar* bar = row->addressBar();
    // The bar takes over the new address some time after navigate(), so its segments are not
    // examined until it shows this folder.
    VOREL_WAIT_UNTIL(bar->url() == QUrl::fromLocalFile(deep));
    layOut();
    QCoreApplication::processEvents();

    // The first segment seen, from the strip's left edge.
    const auto firstShown = [bar] {
        const QWidget* viewport = bar->strip()->viewport();
        // The "…" button goes in first because it stands left of the segments that remain.
        QList<QAbstractButton*> shown;
        if (bar->elisionButton() && bar->elisionButton()->isVisible())
            shown.append(bar->elisionButton());
        for (QAbstractButton* segment : bar->segmentButtons())
            if (segment->isVisible())
                shown.append(segment);
        for (QAbstractButton* segment : shown) {
            // A button can be visible to Qt and still be scrolled out of the strip, so its
            // rectangle is intersected with the viewport. A button 100 wide at x = -40 leaves 60
            // in view: it is returned as the first one, but marked as cut.
            const QRect seen = QRect(segment->mapTo(viewport, QPoint(0, 0)), segment->size()) & viewport->rect();
            if (seen.width() > 0)
                return std::pair{segment, seen.width() == segment->width()};
        }
        // The type is spelled out because all returns of the lambda must deduce the same pair; a
        // bare nullptr would give another.
        return std::pair<QAbstractButton*, bool>{nullptr, false};
    };
    const auto [first, whole] = firstShown();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->text().startsWith(u"…"_s)) << first->text().toStdString();
    EXPECT_TRUE(whole) << "the first segment is not cut";
    EXPECT_EQ(bar->segmentButtons().last()->text(), u"second quarter"_s);
    EXPECT_TRUE(bar->segmentButtons().last()->isVisible());

    // "…" opens the nearest folder it stands for.
    first->click();
    VOREL_WAIT_UNTIL(controller->model().pane(0).active().url().toLocalFile().startsWith(root));
    // The prefix test would also accept the deep folder itself, so the next line rules that out.
    EXPECT_TRUE(deep.startsWith(controller->model().pane(0).active().url().toLocalFile()));
    EXPECT_NE(controller->model().pane(0).active().url(), QUrl::fromLocalFile(deep));

    // Wide enough: the whole path from "Computer", no "…".
    window->resize(2400, 700);
    // Without this wait the checks below could still see the segments of the deep folder.
    VOREL_WAIT_UNTIL(bar->url() != QUrl::fromLocalFile(deep));
    layOut();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->elisionButton()->isVisible());
    EXPECT_TRUE(bar->segmentButtons().first()->isVisible());
}

} // namespace
