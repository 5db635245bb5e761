// Narrow and split explorer windows: nothing drawn over anything else at the
// window's least size in any look, panes sharing the width evenly until the
// divider is dragged and whatever they show, status texts cut by priority,
// and a very long folder name shortened where it shows without widening the
// window.
#include "app/window/RuduzovaWindowController.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/PaneModel.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/PaneView.h"
#include "app/window/SearchBars.h"
#include "app/window/RuduzovaView.h"
#include "app/window/TabBar.h"
#include "core/search/SpotlightSearchService.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSplitter>
#include <QScrollArea>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds the label that failure messages use for a widget. The class name comes from the
// meta-object, so it is the widget's run-time class even through a QWidget pointer, and the object
// name may be empty, which leaves a space at the end.
QString nameOf(const QWidget* widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
}

// The widgets a layout places, nested layouts included.
QList<const QWidget*> laidOut(const QLayout* layout)
{
    QList<const QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        // An item is either a widget, a nested layout or a spacer. A spacer matches neither branch
        // and is dropped, since it is meant to be empty room. Hidden widgets are kept here and
        // sorted out by the caller.
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            widgets.append(item->widget());
        else if (item->layout())
            widgets += laidOut(item->layout());
    }
    return widgets;
}

// Pieces laid out side by side (by a layout or a splitter) that overlap each
// other or reach out of their parent.
QStringList overlaps(const QWidget* root)
{
    // Checks root's own pieces first and then calls itself for its visible child widgets, so one
    // call covers the whole tree under a window. Nothing is visible until the window is shown, and
    // a hidden window would give an empty list without a single check, so callers show and lay out
    // first.
    QStringList found;
    QList<const QWidget*> placed;
    // A splitter places its children itself without a QLayout, so it is asked for them directly.
    // Children that were placed by hand are not compared with each other, because they may lie
    // over one another on purpose, but the recursion below still enters them.
    if (const auto* splitter = qobject_cast<const QSplitter*>(root)) {
        for (int i = 0; i < splitter->count(); ++i)
            placed.append(splitter->widget(i));
    } else if (const QLayout* layout = root->layout()) {
        placed = laidOut(layout);
    }
    QList<const QWidget*> shown;
    for (const QWidget* child : placed)
        if (child->isVisible() && !child->isWindow())
            shown.append(child);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // geometry() is in the parent's coordinates and rect() starts at 0,0 in those same
        // coordinates. Widgets from nested layouts have root as their parent too, so the
        // rectangles can be compared without mapping.
        if (!root->rect().contains(shown[i]->geometry()))
            found.append(nameOf(shown[i]) + u" reaches out of "_s + nameOf(root));
        // Starting at i + 1 reports a pair once and never compares a widget with itself.
        // Neighbours that only touch pass: a widget at x 0 and 100 wide covers 0 to 99, and the
        // next one starts at 100.
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                found.append(nameOf(shown[i]) + u" overlaps "_s + nameOf(shown[j]));
    }
    for (const QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow())
            found += overlaps(child);
    return found;
}

class NarrowWindowTest : public WindowFixture {
protected:
    void TearDown() override
    {
        // The preferences are one shared object, so the last look a test set would otherwise carry
        // over into the tests that run after it.
        RuduzovaPreferences::shared().setStyle(RuduzovaStyle::macOS);
        WindowFixture::TearDown();
    }

    static void layOut(QMainWindow* window)
    {
        // A layout that changes its size hint posts a new request to its parent, so one pass
        // settles only part of a nested tree. Repeating the delivery lets the change climb to the
        // window, and activate() then finishes whatever the top layout still has pending.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        window->layout()->activate();
    }
};

TEST_F(NarrowWindowTest, NothingOverlapsAtTheLeastSizeInAnyLook)
{
    for (const RuduzovaStyle style : RuduzovaStyle::allCases()) {
        RuduzovaPreferences::shared().setStyle(style);
        for (const SplitMode split : {SplitMode::single, SplitMode::horizontal, SplitMode::vertical}) {
            // The look is set before the window is built, and each pair of look and split gets a
            // new window, so no sizes are left over from the pair before.
            auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
            QMainWindow* window = controller->window();
            controller->model().setSplitMode(split);
            window->show();
            window->resize(760, 520); // no smaller than the window allows
            layOut(window);
            // A look whose least width is above 760 gets that width instead, so the test asks for
            // at least 760 and not for exactly that.
            EXPECT_GE(window->width(), 760);
            const QStringList found = overlaps(window);
            EXPECT_TRUE(found.isEmpty()) << style.rawValue().toStdString() << " split " << int(split) << ": "
                                         << found.join(u"; "_s).toStdString();
            window->close();
        }
    }
}

TEST_F(NarrowWindowTest, PanesShareTheWidthEvenlyUntilTheDividerIsDragged)
{
    auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
    QMainWindow* window = controller->window();
    controller->model().setSplitMode(SplitMode::horizontal);
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    layOut(window);
    QSplitter* panes = window->findChild<RuduzovaView*>()->paneSplitter();
    // One pixel of difference is allowed because the width left beside the divider may be odd:
    // 1031 pixels can only be shared as 515 and 516.
    const auto even = [&] { return std::abs(panes->sizes()[0] - panes->sizes()[1]) <= 1; };
    const auto sizes = [&] { return std::to_string(panes->sizes()[0]) + " " + std::to_string(panes->sizes()[1]); };
    EXPECT_TRUE(even()) << sizes();
    // Growing, shrinking to an odd width and returning to the first one shows that rounding
    // doesn't build up over several resizes.
    for (const int width : {1300, 1037, 1100}) {
        window->resize(width, 700);
        layOut(window);
        EXPECT_TRUE(even()) << width << sizes();
    }

    // Dragged: the user's division stays as the window grows.
    QWidget* handle = panes->handle(1);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The move is built by hand so that it carries the left button as held down, which a splitter
    // handle needs to take it as a drag. Moving 60 to the left takes about 60 from the first pane
    // and gives it to the second, a difference of about 120.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(-60, 0), handle->mapToGlobal(start + QPoint(-60, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(-60, 0));
    // If the drag had no effect, the checks after it would say nothing about a divided window, so
    // the test stops here.
    ASSERT_FALSE(even()) << sizes();
    window->resize(1300, 700);
    layOut(window);
    // The difference of about 120 may stay as it is or grow with the window, to about 142 at 1300
    // wide. A margin of 40 accepts both and still fails if the panes went back to equal shares.
    EXPECT_LT(panes->sizes()[0] + 40, panes->sizes()[1]) << sizes();

    // A new split shares evenly again.
    controller->model().setSplitMode(SplitMode::single);
    // Passing through the single mode ends the dragged division. The splitter pointer was fetched
    // before the switch, so this check also relies on the view keeping the same splitter through
    // its modes.
    controller->model().setSplitMode(SplitMode::vertical);
    layOut(window);
    EXPECT_TRUE(even()) << sizes();
}

// What a pane shows never moves the divider: search results typed for in
// one pane, with its scope bar over them, leave both panes as wide as they
// were, at the opening size and at the window's least width, in every look.
TEST_F(NarrowWindowTest, SearchResultsInAPaneLeaveTheSplitWhereItWas)
{
    const QString folder = root + u"/home/Quarterly reports of the northern region"_s;
    // The folder itself lists four items: two reports, the notes and the folder "older". A search
    // for "report" with subfolders finds three, the third being inside "older", while without them
    // it would find only two. The different counts tell the waits below which state has been
    // reached.
    for (const QString& name : {u"report 1.txt"_s, u"report 2.txt"_s, u"older/report 3.txt"_s, u"notes.txt"_s}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder + u'/' + name).path()));
        ASSERT_TRUE(QFile(folder + u'/' + name).open(QIODevice::WriteOnly));
    }
    // The engine that walks the folders as it searches.
    PaneModel::setSearchService(std::make_shared<SpotlightSearchService>(QList<QUrl>{}));
    for (const RuduzovaStyle style : RuduzovaStyle::allCases()) {
        for (const bool least : {false, true}) {
            RuduzovaPreferences::shared().setStyle(style);
            SCOPED_TRACE(style.rawValue().toStdString() + (least ? " at the least width" : " at the opening size"));
            auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
            QMainWindow* window = controller->window();
            controller->model().setSplitMode(SplitMode::horizontal);
            PaneModel& pane = controller->model().pane(0).active();
            pane.navigate(QUrl::fromLocalFile(folder), QSet<QString>());
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading() && pane.items().size() == 4; },
                                        vorelWaitMilliseconds(10000)));
            if (least)
                window->resize(window->minimumSizeHint().width(), 700);
            layOut(window);
            auto* view = window->findChild<RuduzovaView*>();
            // Taken once the folder has loaded and the window has its final size, so that any
            // later difference comes from the search alone.
            const QList<int> before = view->paneSplitter()->sizes();

            // "report" typed into the search field with its subfolders included.
            auto* row = qobject_cast<AddressRow*>(view->paneChrome()->locationRow());
            ASSERT_NE(row, nullptr);
            FolderSearchField* search = row->searchField();
            // Subfolders are switched on before the typing, so the search that the typing starts
            // already covers them.
            QTest::mouseClick(search->subfoldersButton(), Qt::LeftButton);
            ASSERT_TRUE(pane.searchesSubfolders());
            QTest::mouseClick(search->textField(), Qt::LeftButton);
            QTest::keyClicks(search->textField(), u"report"_s);
            // The count alone isn't enough, since results may arrive while the search still runs
            // and could change the pane after the check.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showsSearchResults() && !pane.isSearching()
                                                     && pane.items().size() == 3; },
                                        vorelWaitMilliseconds(10000)));
            ASSERT_TRUE(view->paneView(0)->body()->scopeBar());
            // Once the bar has been laid out: nothing over anything else.
            QStringList found;
            // Each try lays the window out again and replaces the list, so after a timeout the
            // message shows the overlaps of the last try and not those of a passing state.
            const bool clear = QTest::qWaitFor([&] {
                layOut(window);
                found = overlaps(window);
                return found.isEmpty();
            }, vorelWaitMilliseconds(2000));
            EXPECT_TRUE(clear) << found.join(u"; "_s).toStdString();
            EXPECT_EQ(view->paneSplitter()->sizes(), before);
            window->close();
        }
    }
    // The search service is set for the class and not for one pane, so it is taken out again
    // before other tests run.
    PaneModel::setSearchService(nullptr);
}

TEST_F(NarrowWindowTest, StatusTextsGiveWayByPriorityTheItemCountLast)
{
    for (int i = 0; i < 12; ++i) {
        QFile file(root + u"/home/file %1.txt"_s.arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("some bytes");
    }
    auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
    QMainWindow* window = controller->window();
    controller->model().setSplitMode(SplitMode::horizontal);
    window->show();
    PaneModel& pane = controller->model().pane(0).active();
    // The folder's size is worked out apart from its listing. Without waiting for it, the label
    // could still hold an unfinished text that is shorter than the one whose giving way is tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 12 && pane.folderSize().isDone(); }, vorelWaitMilliseconds(10000)));
    // A selection adds a third text to the bar, so the texts compete for less than half of the
    // window's width.
    pane.setSelection({pane.items().first().url});
    window->resize(760, 520);
    layOut(window);
    PaneStatusBar* bar = window->findChild<RuduzovaView*>()->paneView(0)->body()->statusBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(PaneStatusBar::shownText(bar->countLabel()), u"12 items"_s);
    // text() keeps the whole wording even while the label is hidden, and shownText() tells what is
    // actually drawn. The wording is saved here to be compared with the tooltip now and with the
    // drawn text once there is room.
    const QString size = bar->folderSizeLabel()->text();
    ASSERT_TRUE(size.startsWith(u"Folder size: "_s)) << size.toStdString();
    EXPECT_FALSE(bar->folderSizeLabel()->isVisible()) << "gives way whole, never cut to a stub";
    EXPECT_FALSE(bar->folderSizeSeparator()->isVisible()) << "with its separator";
    EXPECT_TRUE(bar->toolTip().contains(size)) << bar->toolTip().toStdString();
    EXPECT_TRUE(overlaps(bar).isEmpty()) << overlaps(bar).join(u"; "_s).toStdString();

    // A pane narrower than its item count: the count is cut, last.
    bar->resize(60, bar->height());
    EXPECT_TRUE(bar->countLabel()->isVisible());
    EXPECT_TRUE(PaneStatusBar::shownText(bar->countLabel()).endsWith(u"…"_s))
        << PaneStatusBar::shownText(bar->countLabel()).toStdString();
    EXPECT_FALSE(bar->selectionLabel()->isVisible());

    window->resize(2400, 700);
    layOut(window);
    EXPECT_TRUE(bar->folderSizeLabel()->isVisible());
    EXPECT_EQ(PaneStatusBar::shownText(bar->folderSizeLabel()), size) << "whole when there is room";
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

// At the size a window opens at, each pane of a split window tells its
// status as a single pane does: no text of its bar is cut.
TEST_F(NarrowWindowTest, ASplitWindowAtItsOpeningSizeShowsEveryStatusTextWhole)
{
    for (int i = 0; i < 12; ++i) {
        QFile file(root + u"/home/file %1.txt"_s.arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // With 1500 bytes in each file the selection has 1,500 bytes and the folder 18,000, so
        // both sizes have several digits and the texts are of a realistic length.
        file.write(QByteArray(1500, 'x'));
    }
    for (const SplitMode split : {SplitMode::single, SplitMode::horizontal}) {
        SCOPED_TRACE(int(split));
        auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
        QMainWindow* window = controller->window();
        // Checked before the split and before showing, so that it is the size the controller
        // itself chose.
        EXPECT_EQ(window->size(), RuduzovaWindowController::standardSize);
        controller->model().setSplitMode(split);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        PaneModel& pane = controller->model().pane(0).active();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 12 && pane.folderSize().isDone(); },
                                    vorelWaitMilliseconds(10000)));
        pane.setSelection({pane.items().first().url});
        // The selection's size is also worked out later, and its text has to be complete before it
        // can be judged as uncut.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.selectionSize().isDone(); }, vorelWaitMilliseconds(10000)));
        layOut(window);
        PaneStatusBar* bar = window->findChild<RuduzovaView*>()->paneView(0)->body()->statusBar();
        ASSERT_TRUE(bar);
        for (QLabel* text : bar->findChildren<QLabel*>()) {
            // A label that gave way is hidden and is no failure here: a text may be left out, but
            // one that shows must show in full.
            if (!text->isVisible() || text->text().isEmpty())
                continue;
            EXPECT_EQ(PaneStatusBar::shownText(text).toStdString(), text->text().toStdString());
            EXPECT_LE(text->geometry().right(), bar->width());
        }
        EXPECT_TRUE(bar->countLabel()->isVisible());
        EXPECT_EQ(PaneStatusBar::shownText(bar->countLabel()), u"12 items"_s);
        // What gave way is still told, whole, in the bar's tooltip.
        const QString size = bar->folderSizeLabel()->text();
        ASSERT_TRUE(size.startsWith(u"Folder size: "_s)) << size.toStdString();
        if (!bar->folderSizeLabel()->isVisible())
            EXPECT_TRUE(bar->toolTip().contains(size)) << bar->toolTip().toStdString();
        else
            EXPECT_TRUE(bar->toolTip().isEmpty()) << "nothing to add when everything shows";
        window->close();
    }
}

TEST_F(NarrowWindowTest, AVeryLongFolderNameIsShortenedWithItsTooltipAndNeverWidensTheWindow)
{
    // The phrase has 41 characters with its last space, so five of them make 205 and the cut to
    // 200 ends in "northern re". That avoids a space at the end and stays below the 255 that file
    // systems commonly allow for one name.
    const QString name = u"Quarterly reports of the northern region "_s.repeated(5).left(200);
    const QString path = root + u"/home/"_s + name;
    ASSERT_TRUE(QDir().mkpath(path));
    for (const SplitMode split : {SplitMode::single, SplitMode::horizontal, SplitMode::vertical}) {
        SCOPED_TRACE(int(split));
        auto controller = std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr);
        QMainWindow* window = controller->window();
        controller->model().setSplitMode(split);
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        layOut(window);
        // Measured while the pane still shows a folder with a short name, as the value that the
        // long name must leave unchanged.
        const QSize least = window->minimumSizeHint();

        controller->model().pane(0).active().navigate(QUrl::fromLocalFile(path), QSet<QString>());
        auto* view = window->findChild<RuduzovaView*>();
        auto* row = qobject_cast<AddressRow*>(view->paneChrome()->locationRow());
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->addressBar()->url() == QUrl::fromLocalFile(path); }, vorelWaitMilliseconds(5000)));
        for (const int width : {1100, least.width()}) {
            SCOPED_TRACE(width);
            window->resize(width, 700);
            layOut(window);
            QTest::qWait(10); // the breadcrumb refits on the next turn
            layOut(window);
            EXPECT_EQ(window->minimumSizeHint(), least);
            // A window can't be made narrower than its minimum, so if the name had raised it, the
            // resize to the least width would end wider than asked.
            EXPECT_EQ(window->width(), width);
            const QStringList found = overlaps(window);
            EXPECT_TRUE(found.isEmpty()) << found.join(u"; "_s).toStdString();

            // The tab: the name shortened inside it, the whole path its tooltip.
            const TabButton* tab = view->tabBar()->buttons().first();
            EXPECT_EQ(tab->titleLabel()->fullText(), name);
            EXPECT_TRUE(tab->titleLabel()->text().contains(u"…"_s)) << tab->titleLabel()->text().toStdString();
            EXPECT_LE(tab->titleLabel()->geometry().right(), tab->width());
            EXPECT_EQ(tab->toolTip(), path);

            // The breadcrumb: the last segment whole in view, its name shortened, all of it in the tooltip.
            const AddressBar* bar = row->addressBar();
            QAbstractButton* last = bar->segmentButtons().last();
            const QWidget* viewport = bar->strip()->viewport();
            // The buttons sit on a strip that scrolls, so the button's own position says nothing
            // about what is in view. Mapped to the viewport, a part scrolled out to the left gets
            // a negative x and fails the check.
            const QRect seen(last->mapTo(viewport, QPoint(0, 0)), last->size());
            EXPECT_TRUE(last->isVisible());
            EXPECT_TRUE(viewport->rect().contains(seen)) << seen.x() << " " << seen.width() << " in " << viewport->width();
            // The button's text stays whole and the shortening happens when it is drawn, so the
            // rectangle above is what proves that it fits.
            EXPECT_EQ(last->text(), name);
            EXPECT_EQ(last->toolTip(), name);
            EXPECT_TRUE(bar->elisionButton()->isVisible()) << "the folders above stay in reach";

            // A split window's header: the name shortened, whole in the tooltip.
            const PaneHeader* header = view->paneView(0)->header();
            // A single pane is left out here, as the header's shortening is expected only in a
            // split window.
            if (split != SplitMode::single) {
                EXPECT_TRUE(header->titleLabel()->isElided()) << header->titleLabel()->text().toStdString();
                EXPECT_EQ(header->titleLabel()->toolTip(), name);
                EXPECT_LE(header->titleLabel()->geometry().right(), header->width());
            }
        }
        window->close();
    }
}

} // namespace
