/*
 * Drives the drawer's view and its floating window with clicks, drag events and show or hide
 * calls, then checks the model behind them. The view gets a ShelfModel and a transfer closure; the
 * closure stands in for the real copy or move, and its answer decides whether items stay and
 * whether a beep sounds. Widgets are looked up by object name, so those names are part of what is
 * tested. The panel test works on the process-wide window and ShelfModel::shared() instead of a
 * fixture.
 */
#include "app/shelf/ShelfPanel.h"
#include "app/shelf/ShelfView.h"

#include "tests/support/DragOut.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two empty files, a model on its own defaults file, and a count of beeps caught by a hook. The
// hook is set through a static call and captures this, so keep one fixture alive at a time and
// don't copy it. Declare it before the view, which uses its model.
struct ShelfViewFixture {
    explicit ShelfViewFixture(const QString& name)
        : root(TestHome::makeScratchFolder(name))
        , defaults(root + u"/defaults.json"_s)
        , model(defaults)
    {
        for (const QString& file : {u"a"_s, u"b"_s}) {
            QFile f(path(file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        SystemBeep::setHook([this] { ++beeps; });
    }
    // Without this reset, a later beep would count into a fixture that no longer exists.
    ~ShelfViewFixture() { SystemBeep::setHook({}); }
    QString path(const QString& name) const { return root + u'/' + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QList<QWidget*> rows(const ShelfView& view) const
    {
        QList<QWidget*> shown;
        // Counts rows that aren't hidden themselves. isVisible() would also demand that the window
        // around them is showing.
        for (QWidget* row : view.findChildren<QWidget*>(u"shelfRow"_s))
            if (!row->isHidden())
                shown.append(row);
        return shown;
    }

    // The order matters: defaults is built from root, and model from defaults.
    QString root;
    UserDefaults defaults;
    ShelfModel model;
    int beeps = 0;
};

QList<bool> shelfButtonsEnabled(const ShelfView& view)
{
    QList<bool> enabled;
    // Looked up by the common base class, because the copy and move buttons are QPushButtons while
    // the empty button is a QToolButton. The result keeps this order: copy, move, empty.
    for (const QString& name : {u"shelfCopyHere"_s, u"shelfMoveHere"_s, u"shelfEmpty"_s})
        enabled.append(view.findChild<QAbstractButton*>(name)->isEnabled());
    return enabled;
}

TEST(ShelfViewTest, RowsButtonsAndTheEmptyState)
{
    ShelfViewFixture fx(u"shelf-view-rows"_s);
    ShelfView view(fx.model, [](const QList<QUrl>&, TransferKind) { return true; });
    // isVisible() on a child is true only once its window is shown, so the empty-state check below
    // needs this.
    view.show();
    EXPECT_TRUE(fx.rows(view).isEmpty());
    EXPECT_TRUE(view.findChild<QWidget*>(u"shelfEmptyState"_s)->isVisible());
    EXPECT_EQ(shelfButtonsEnabled(view), (QList<bool>{false, false, false}));

    fx.model.add({fx.url(u"a"_s), fx.url(u"b"_s)});
    const QList<QWidget*> rows = fx.rows(view);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->toolTip(), fx.path(u"a"_s));
    EXPECT_FALSE(view.findChild<QWidget*>(u"shelfEmptyState"_s)->isVisible());
    EXPECT_EQ(shelfButtonsEnabled(view), (QList<bool>{true, true, true}));

    rows[0]->findChild<QToolButton*>(u"shelfRemove"_s)->click();
    EXPECT_EQ(fx.model.items(), QList<QUrl>{fx.url(u"b"_s)});
    // Rows are fetched again after the click, since the earlier list describes the view before the
    // removal.
    ASSERT_EQ(fx.rows(view).size(), 1);
    EXPECT_EQ(fx.rows(view)[0]->toolTip(), fx.path(u"b"_s));

    view.findChild<QToolButton*>(u"shelfEmpty"_s)->click();
    EXPECT_TRUE(fx.model.items().isEmpty());
    EXPECT_TRUE(QFile::exists(fx.path(u"b"_s))) << "emptying forgets only";
    EXPECT_EQ(shelfButtonsEnabled(view), (QList<bool>{false, false, false}));
}

TEST(ShelfViewTest, CopyAndMoveHereAndTheBeep)
{
    struct Case {
        const char* button;
        bool answer;
        bool emptied;
        int beeps;
    };
    const QList<Case> cases{
        {"shelfCopyHere", true, false, 0},
        {"shelfMoveHere", true, true, 0},
        {"shelfMoveHere", false, false, 1},
        {"shelfCopyHere", false, false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        ShelfViewFixture fx(u"shelf-view-transfer-%1"_s.arg(n++));
        // A list rather than a single value, so a click that ran the closure twice would fail the
        // comparison too.
        QList<TransferKind> kinds;
        ShelfView view(fx.model, [&](const QList<QUrl>&, TransferKind kind) {
            kinds.append(kind);
            return c.answer;
        });
        fx.model.add({fx.url(u"a"_s)});
        view.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address.
        const TransferKind kind =
            QByteArray(c.button) == "shelfMoveHere" ? TransferKind::move : TransferKind::copy;
        EXPECT_EQ(kinds, QList<TransferKind>{kind}) << c.button;
        EXPECT_EQ(fx.model.items().isEmpty(), c.emptied) << c.button << " " << c.answer;
        EXPECT_EQ(fx.beeps, c.beeps) << c.button << " " << c.answer;
    }
}

TEST(ShelfViewTest, DropsAddFilesAndShowingForgetsMissingOnes)
{
    ShelfViewFixture fx(u"shelf-view-drop"_s);
    ShelfView view(fx.model, [](const QList<QUrl>&, TransferKind) { return true; });
    view.resize(260, 300);
    view.show();
    QSignalSpy changed(&fx.model, &ShelfModel::itemsChanged);

    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        // Highlighting and acceptance are separate answers: plain text and a web address light the
        // view up on entering, yet the drop is refused.
        bool targeted;
        bool accepted;
    };
    const QList<Case> cases{
        {"text only highlights but is refused", [](QMimeData& d) { d.setText(u"hello"_s); }, true, false},
        {"a web address is refused",
         [](QMimeData& d) { d.setUrls({QUrl(u"https://example.com/"_s)}); }, true, false},
        {"nothing usable is not even highlighted", [](QMimeData& d) { d.setData(u"x-other/kind"_s, "1"); }, false,
         false},
        {"files are taken",
         [&](QMimeData& d) { d.setUrls({fx.url(u"a"_s), fx.url(u"b"_s), fx.url(u"a"_s)}); }, true, true},
    };
    // All cases share one view and model. The refused ones come first and must add nothing, or the
    // final item list would differ; each drop must also clear the highlight before the next case
    // starts.
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        EXPECT_EQ(view.isTargeted(), c.targeted) << c.what;
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.what;
        EXPECT_FALSE(view.isTargeted()) << c.what;
    }
    // The items may arrive during the drop or later through the event loop. wait() sees only
    // signals emitted while it runs, so the count covers one that came earlier.
    ASSERT_TRUE(changed.wait(5000) || changed.count() > 0);
    EXPECT_EQ(fx.model.items(), (QList<QUrl>{fx.url(u"a"_s), fx.url(u"b"_s)}));
    EXPECT_EQ(fx.rows(view).size(), 2);

    view.hide();
    // Removed while the view is hidden, so that showing it again is what makes the model forget
    // "a" and save the shorter list.
    ASSERT_TRUE(QFile::remove(fx.path(u"a"_s)));
    view.show();
    EXPECT_EQ(fx.model.items(), QList<QUrl>{fx.url(u"b"_s)});
    EXPECT_EQ(fx.defaults.stringListValue(u"shelf.items"_s), QStringList{fx.path(u"b"_s)});
}

// A row dragged out names its file by the file's own bytes, for another
// program ("text/uri-list") and for this one.
TEST(ShelfViewTest, ADraggedRowCarriesTheFileByItsOwnBytes)
{
    ShelfViewFixture fx(u"shelf-view-drag"_s);
    // The byte 0xff never occurs in valid UTF-8, so a plain trip through text could lose it. The
    // path is therefore built as bytes and made into a URL by LocalURL rather than by the
    // fixture's url(). The escape ends before "n", which is no hex digit.
    const QByteArray path = FileOps::encodePath(fx.root) + "/bad\xffname.txt";
    TestFiles::writeFile(path, "kept");
    const QUrl url = LocalURL::fromPath(path);
    ShelfView view(fx.model, [](const QList<QUrl>&, TransferKind) { return true; });
    view.resize(260, 300);
    view.show();
    fx.model.add({url});
    const QList<QWidget*> rows = fx.rows(view);
    ASSERT_EQ(rows.size(), 1);

    QByteArray uriList;
    QList<QUrl> files;
    ASSERT_TRUE(dragOut(rows[0], rows[0]->rect().center(), [&](const QMimeData& data) {
        uriList = data.data(u"text/uri-list"_s);
        files = Pasteboard::localFileURLs(&data);
    }));
    // Lines in "text/uri-list" end in CR LF, the last one included.
    EXPECT_EQ(uriList, LocalURL::uriOfPath(path) + "\r\n");
    EXPECT_EQ(files, QList<QUrl>{url});
}

TEST(ShelfPanelTest, OneWindowShownHiddenAndKeptWhereItWas)
{
    // Holds only if nothing earlier in this process has opened the panel.
    EXPECT_EQ(ShelfPanel::window(), nullptr);
    int firstCalls = 0;
    int laterCalls = 0;
    ShelfPanel::show([&](const QList<QUrl>&, TransferKind) { return ++firstCalls > 0; });
    QWidget* panel = ShelfPanel::window();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), u"File Drawer"_s);
    EXPECT_TRUE(panel->windowFlags().testFlags(Qt::Tool | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->size(), QSize(260, 300));

    panel->move(panel->pos() + QPoint(-15, 25));
    // Read back instead of computed, so the later comparison uses the position the window really
    // reports.
    const QPoint moved = panel->pos();
    const auto later = [&](const QList<QUrl>&, TransferKind) { return ++laterCalls > 0; };
    // The panel is visible here, so the first toggle hides it and the second shows it again. The
    // show() after that finds it already open and must leave window and position alone.
    ShelfPanel::toggle(later);
    EXPECT_FALSE(panel->isVisible());
    ShelfPanel::toggle(later);
    EXPECT_TRUE(panel->isVisible());
    ShelfPanel::show(later);
    EXPECT_EQ(ShelfPanel::window(), panel);
    EXPECT_EQ(panel->pos(), moved);

    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(ShelfPanel::window(), panel) << "closing only hides";

    const QString file = TestHome::makeScratchFolder(u"shelf-panel"_s) + u"/f"_s;
    // The model skips files that don't exist, so one is created first. The temporary QFile closes
    // at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);
    ShelfModel::shared().add({QUrl::fromLocalFile(file)});
    // Showing, toggling and closing called no closure, so this click accounts for the single call.
    // "later" was passed three times and still must not run.
    panel->findChild<QPushButton*>(u"shelfCopyHere"_s)->click();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(laterCalls, 0) << "the first closure serves for the window's life";
}

} // namespace
