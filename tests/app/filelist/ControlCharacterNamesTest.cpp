// Names that hold a line break or a tab, in the coordinator's window: every
// one-line place (tab, pane header and its path, breadcrumb, search prompt, file list,
// window titles, the icon grid's labels) shows them on one line with a
// visible mark, and the tooltip has the name as it is.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileIconGridView.h"
#include "app/filelist/FileTableView.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/preview/PreviewPanel.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A table of names run through oneLineText(), each compared as a whole string, so a character
// wrongly dropped, doubled or marked fails its own row.
TEST(OneLineText, MarksEveryControlCharacterAndNothingElse)
{
    // A carriage return followed by a line feed is one break and gets one mark, so "dos\r\nline"
    // has a single ⏎, not two. The Unicode line and paragraph separators count as breaks as well.
    // The zero width space is no control character and has to come through unchanged, like the
    // accented letters.
    const struct {
        QString given;
        QString shown;
    } cases[] = {
        {u"plain name.txt"_s, u"plain name.txt"_s},
        {u"two\nlines.txt"_s, u"two⏎lines.txt"_s},
        {u"dos\r\nline"_s, u"dos⏎line"_s},
        {u"old\rmac"_s, u"old⏎mac"_s},
        {u"tab\tname"_s, u"tab⇥name"_s},
        {u"bell\u0007 and del\u007F"_s, u"bell␇ and del␡"_s},
        {u"sep\u2028par\u2029"_s, u"sep⏎par⏎"_s},
        {u"zero\u200Bwidth ünï"_s, u"zero\u200Bwidth ünï"_s},
        {u""_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oneLineText(c.given), c.shown) << c.given.toStdString();
    // The joined list uses real line feeds between names, so a break inside a name has to be
    // marked before joining. Three names give exactly two line feeds here; an unmarked
    // "two\nlines.txt" would look like two files.
    EXPECT_EQ(oneLineNames({u"two\nlines.txt"_s, u"tab\tname"_s, u"plain"_s}), u"two⏎lines.txt\ntab⇥name\nplain"_s)
        << "a question's list: one name a line, each on its line";
}

// Opens a real coordinator window over a scratch folder that holds one folder with a line break in
// its name, and in it one file with a tab. The tests find the widgets by type and visibility and
// read what they show. gtest makes a new fixture for each test, so files and window are built anew
// every time.
class ControlCharacterNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        // The canonical path has no links left in it, so URLs built from root can be compared with
        // those the pane reports. It is empty for a path that does not exist, so the folder has to
        // be made first.
        root = QDir(TestHome::makeScratchFolder(u"names"_s)).canonicalPath();
        // A failed ASSERT here ends SetUp() and gtest skips the test body, but TearDown() still
        // runs; it must not rely on window or coordinator being set.
        ASSERT_TRUE(QDir().mkpath(root + u'/' + folderName));
        QFile file(root + u'/' + folderName + u'/' + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // A launcher that does nothing keeps an opened file from starting a program on the test
        // machine. It is set for the whole process, which is why TearDown() puts nullptr back.
        DefaultPrograms::setLauncher([](const QString&, const QList<QUrl>&) {});
        // The layout has to be chosen before the coordinator makes the window below.
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->window()->resize(1200, 700);
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        // Key presses are sent to QApplication::focusWidget(), which is null while no window of
        // the program is active, so the test waits for activation first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        window->model().setSplitMode(SplitMode::horizontal);
    }
    void TearDown() override
    {
        // Asks whether the panel exists before calling shared(), since only one of the tests opens
        // it.
        if (PreviewPanel::sharedExists())
            PreviewPanel::shared()->close();
        DefaultPrograms::setLauncher(nullptr);
    }

    // Looked up anew on each call, so it follows the active tab of pane 0 instead of keeping a
    // reference to an earlier one.
    PaneModel& pane() { return window->model().pane(0).active(); }
    // Finds the visible body that belongs to pane(), compared by address because a split window
    // can hold several. Returns nullptr while there is none, so callers wait for a body before
    // they use it.
    PaneBody* body()
    {
        for (PaneBody* candidate : window->window()->findChildren<PaneBody*>())
            if (candidate->pane() == &pane() && candidate->isVisible())
                return candidate;
        return nullptr;
    }
    // Compares with the name as it is on disk, not with its marked form. Returns -1 when the pane
    // does not list the name.
    int indexOf(const QString& name)
    {
        for (int i = 0; i < pane().items().size(); ++i)
            if (pane().items().at(i).name == name)
                return i;
        return -1;
    }

    const QString folderName = u"two\nlines"_s;
    const QString fileName = u"tab\tname.txt"_s;
    QString root;
    std::unique_ptr<AppCoordinator> coordinator;
    // A plain pointer that the fixture does not delete.
    RuduzovaWindowController* window = nullptr;
};

TEST_F(ControlCharacterNames, OneLinePlacesMarkLineBreaksAndTabsAndTheTooltipHasTheName)
{
    const QString folder = root + u'/' + folderName;
    pane().setViewMode(FileViewMode::details);
    pane().navigate(QUrl::fromLocalFile(folder), QSet<QString>());
    // Waits for the URL, the end of loading and a filled list together, as the checks below need
    // the folder's one file in place.
    VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(folder) && !pane().isLoading() && !pane().items().isEmpty());
    // Runs the events already queued, so pending widget updates are done before the labels are
    // read.
    QCoreApplication::processEvents();

    // Tab title and pane header; a tab's tooltip is its whole path.
    QList<MiddleElidedLabel*> labels;
    // fullText() still holds the raw name, so it serves to find the labels, while text() below is
    // what they show.
    for (MiddleElidedLabel* label : window->window()->findChildren<MiddleElidedLabel*>())
        if (label->fullText() == folderName && label->isVisible())
            labels.append(label);
    ASSERT_GE(labels.size(), 2) << "the tab and the pane header";
    for (MiddleElidedLabel* label : labels) {
        EXPECT_EQ(label->text(), u"two⏎lines"_s);
        // The tooltip may sit on the label or on the widget around it. Either the bare name or the
        // whole path is accepted, but both with the real line break.
        const QString tip = label->toolTip().isEmpty() ? label->parentWidget()->toolTip() : label->toolTip();
        EXPECT_TRUE(tip == folderName || tip == folder) << tip.toStdString();
    }

    // The pane header's path, shortened from its start.
    QList<PaneHeader*> headers;
    // The tooltip keeps the raw path, so a header can be recognised by it even when its visible
    // text is shortened.
    for (PaneHeader* header : window->window()->findChildren<PaneHeader*>())
        if (header->isVisible() && header->pathLabel()->isVisible() && header->pathLabel()->toolTip().endsWith(folderName))
            headers.append(header);
    ASSERT_FALSE(headers.isEmpty());
    for (PaneHeader* header : headers) {
        EXPECT_TRUE(header->pathLabel()->text().endsWith(u"two⏎lines"_s)) << header->pathLabel()->text().toStdString();
        EXPECT_FALSE(header->pathLabel()->text().contains(u'\n'));
    }

    // The breadcrumb's last segment.
    QAbstractButton* segment = nullptr;
    // The button's text() stays the raw name, so the mark cannot be checked there.
    for (QAbstractButton* button : window->window()->findChildren<QAbstractButton*>())
        if (button->text() == folderName && button->isVisible())
            segment = button;
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->toolTip(), folderName);
    // The size hint stands in for the text: it has to stay within the marked name's width on one
    // line plus 40 pixels for what surrounds it.
    EXPECT_LT(segment->sizeHint().width(), segment->fontMetrics().horizontalAdvance(u"two⏎lines"_s) + 40);

    // The search prompt.
    bool prompted = false;
    for (FolderSearchField* field : window->window()->findChildren<FolderSearchField*>())
        if (field->textField()->placeholderText().contains(u"two"_s)) {
            EXPECT_EQ(field->textField()->placeholderText(), u"Search two⏎lines"_s);
            prompted = true;
        }
    EXPECT_TRUE(prompted);

    // The file list: a wide name column shows the whole name with its mark,
    // and the tooltip has the name itself.
    FileTableView* table = nullptr;
    // The folder holds a single file, so the table with exactly one row is the one that shows it.
    for (FileTableView* candidate : window->window()->findChildren<FileTableView*>())
        if (candidate->isVisible() && candidate->coordinator()->rows().size() == 1)
            table = candidate;
    ASSERT_NE(table, nullptr);
    const QRect text = table->nameTextRect(0);
    // Equal widths mean that the name is not shortened and that the tab takes the width of its
    // mark, not that of a tab stop.
    EXPECT_EQ(text.width(), table->fontMetrics().horizontalAdvance(u"tab⇥name.txt"_s));
    // Sent straight to the viewport, so no hover delay has to pass. The event needs the same point
    // twice, in viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, text.center(), table->viewport()->mapToGlobal(text.center()));
    QApplication::sendEvent(table->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), fileName);
    // The tooltip is shared by the whole program, so it is taken down before anything else reads
    // it.
    QToolTip::hideText();
}

// Opened with a click and Return, the folder titles the window with its
// mark; in the icon grid a line break inside a name is its mark, not a
// second line, and the label's tooltip has the name; Quick Look's title
// marks a tab.
TEST_F(ControlCharacterNames, TheWindowTitleTheIconGridAndQuickLookMarkThem)
{
    const QString folder = root + u'/' + folderName;
    const QString brokenName = u"new\nline.txt"_s;
    // Made before the pane goes anywhere, so that the folder lists two files while root still
    // lists only the folder. The item counts waited for below, 1 and then 2, rest on this.
    QFile broken(folder + u'/' + brokenName);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.close();
    pane().setViewMode(FileViewMode::details);
    pane().navigate(QUrl::fromLocalFile(root), QSet<QString>());
    VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(root) && !pane().isLoading() && pane().items().size() == 1);
    VOREL_WAIT_UNTIL(body() != nullptr && body()->table() != nullptr && body()->table()->isVisible());

    FileTableView* table = body()->table();
    // Row 0 is the folder, the only entry of root. The click also moves the focus, which the
    // Return key below depends on.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->nameTextRect(0).center());
    VOREL_WAIT_UNTIL(pane().selectedItems().size() == 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(folder) && !pane().isLoading() && pane().items().size() == 2);
    EXPECT_EQ(window->window()->windowTitle(), u"two⏎lines"_s);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(body() != nullptr && body()->grid() != nullptr && body()->grid()->isVisible());
    FileIconGridView* grid = body()->grid();
    // Looked up by name, so the test does not depend on how the two files are sorted.
    const int brokenIndex = indexOf(brokenName);
    const int tabIndex = indexOf(fileName);
    ASSERT_GE(brokenIndex, 0);
    ASSERT_GE(tabIndex, 0);
    // A list with one entry proves a single line; a break that was kept would give "new" and
    // "line.txt" as two.
    EXPECT_EQ(grid->labelLines(brokenIndex), QStringList{u"new⏎line.txt"_s});
    EXPECT_EQ(grid->labelLines(tabIndex), QStringList{u"tab⇥name.txt"_s});
    const QPoint label = grid->labelRect(brokenIndex).center().toPoint();
    QHelpEvent help(QEvent::ToolTip, label, grid->viewport()->mapToGlobal(label));
    QApplication::sendEvent(grid->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), brokenName);
    QToolTip::hideText();

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->cellRect(tabIndex).center().toPoint());
    // The space key acts on the selection, so the click must have reached the model before it is
    // pressed.
    VOREL_WAIT_UNTIL(pane().selectedItems().size() == 1 && pane().selectedItems().first().name == fileName);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    VOREL_WAIT_UNTIL(PreviewPanel::sharedExists() && PreviewPanel::shared()->isVisible());
    EXPECT_EQ(PreviewPanel::shared()->windowTitle(), u"tab⇥name.txt"_s);
}

} // namespace
