// What an explorer window says where a user meets it: a batch rename that
// meets a name taken after its preview, the Network page when computers
// cannot be looked for, and the search field of a tag's page. Each case is
// driven by clicks and keys in the coordinator's window and read where it
// shows, whole.

#include "app/explorer/FileOperationsController.h"
#include "app/network/NetworkBrowser.h"
#include "app/network/views/NetworkView.h"
#include "app/organize/BatchRenameView.h"
#include "app/organize/SegmentedPicker.h"
#include "app/sidebar/views/NavRow.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneChrome.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Keeps the words of every alert and question, and answers each with its first button.
class RecordingAlerts final : public FileAlertPresenter {
public:
    // Both texts go in, the informative one even when it is empty, so a reader of the list has to
    // drop the empty entries itself.
    void alert(const QString& message, const QString& informativeText) override { said << message << informativeText; }
    // Recording comes before the answer, since answering may run the command further and raise the
    // next alert.
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        said << question.message << question.informativeText;
        // A question may come without a callback, so it is tested before the call. The field's
        // preset text goes back unchanged, or an empty string when the question has no field.
        if (answer)
            answer(true, question.field.value_or(QString()));
    }
    QStringList said;
};

class WindowWordsTest : public ExplorerWindowTest {
protected:
    // Everything the window may read while it opens is set before openWindow(): the preferences,
    // the shares, the bus address, the search time and the files.
    void SetUp() override
    {
        // No Avahi daemon answers: the search for computers cannot run.
        FreshAppState::preferences();
        makeRoot(u"t"_s);
        // With no shares, what the machine running the test has mounted cannot add labels to the
        // Network page, whose texts are compared as a whole list.
        NetworkView::setSharesSource([] { return QList<NetworkVolumes::Share>(); });
        // The socket path lies inside the test's own root, where nothing listens. The environment
        // takes bytes, hence encodeName().
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + root + u"/no-bus"_s));
        // A search window of 50 ms lets the wait for the end of the search finish soon.
        NetworkBrowser::delays().searchWindowMs = 50;
        // Both files share one folder; mkpath() also returns true for a folder that is already
        // there, so the second round passes.
        for (const QString& name : {u"dup/1.png"_s, u"dup/2.png"_s}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).path()));
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // An ASSERT in a helper ends just that helper; this wrapper makes SetUp() stop as well
        // instead of using a window that did not open.
        ASSERT_NO_FATAL_FAILURE(openWindow());
        answerFileCommands(alerts);
        // One pane, so that pane(0) and list(0) are the ones the sidebar clicks act on.
        model().setSplitMode(SplitMode::single);
    }

    void clickSidebarRow(const QString& title)
    {
        NavRow* row = nullptr;
        // The row is looked up again at each poll, and the assignment inside the condition keeps
        // the pointer that was found.
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    // A null widget is recorded as a failure and ends this helper, but the caller goes on with its
    // next step.
    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Pages can exist while hidden, so the first visible widget of the type is taken. Null means
    // that none shows, which the cases also use to wait for a page to go away.
    template <typename T>
    T* shown() const
    {
        for (T* widget : window->window()->findChildren<T*>())
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    // The texts of the labels on the Network page, each checked to be drawn whole.
    QStringList networkPageTexts()
    {
        // Pending layout and paint events are handled first, because the rectangles measured below
        // are final only after them.
        QCoreApplication::processEvents();
        QStringList texts;
        const NetworkView* page = shown<NetworkView>();
        if (!page)
            return texts;
        for (const QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            texts.append(label->text());
            const QRect room = label->contentsRect();
            // The text is laid out again in the label's own room, wrapped and aligned as given. A
            // text that wraps to two lines in a label one line high needs more height than there
            // is and fails.
            const QRect needs = label->fontMetrics().boundingRect(
                room, Qt::TextWordWrap | int(label->alignment()), label->text());
            EXPECT_LE(needs.height(), room.height()) << "cut short: " << label->text().toStdString();
            // Wrapping breaks between words, so a single word wider than the label shows up here
            // and not in the height.
            EXPECT_LE(needs.width(), room.width()) << "cut short: " << label->text().toStdString();
        }
        return texts;
    }

    // The shares source is static and would outlive this fixture, so it is reset to an empty
    // function before the window is torn down.
    void TearDown() override
    {
        NetworkView::setSharesSource({});
        ExplorerWindowTest::TearDown();
    }

    RecordingAlerts alerts;
};

// The cases run in order in one window and build on each other: the last one starts from the
// Network page that the second left open. Each compares the full list of texts, so an extra
// message fails as well as a missing one.
TEST_F(WindowWordsTest, EachPlaceSaysWhatHappenedInItsOwnWords)
{
    const QString noSearch = u"Could not look for computers on the network (Daemon not running). Check that the "
                             u"avahi-daemon service is running."_s;
    const struct {
        const char* what;
        std::function<void()> steps;
        std::function<QStringList()> read;
        QStringList says;
    } cases[] = {
        {"a batch rename meets a name taken since its preview: the name is told, not its path",
         [&] {
             pane(0).navigate(url(u"dup"_s), QSet<QString>());
             VOREL_WAIT_UNTIL(list(0) && list(0)->model()->rowCount() == 2);
             list(0)->setFocus(Qt::MouseFocusReason);
             // Two files have to be selected before F2, because it is the batch sheet, not the
             // renaming of a single item, that is wanted.
             press(Qt::Key_A, Qt::ControlModifier);
             VOREL_WAIT_UNTIL(pane(0).selection().size() == 2);
             press(Qt::Key_F2);
             BatchRenameView* sheet = nullptr;
             // The cast gives null while there is no sheet or one of another type, so the wait
             // ends at the batch rename sheet.
             VOREL_WAIT_UNTIL((sheet = qobject_cast<BatchRenameView*>(window->fileOperations().sheet())) != nullptr);
             click(sheet->modePicker()->button(int(BatchRenameView::Mode::affix)));
             click(sheet->suffixField());
             QTest::keyClicks(sheet->suffixField(), u"-again"_s);
             // The name is taken after the suffix is typed and before Return: 2.png with "-again"
             // becomes 2-again.png, which was free until now. 1-again.png stays free, so one
             // message is expected.
             QFile other(path(u"dup/2-again.png"_s)); // another program takes the name
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             QTest::keyClick(sheet->suffixField(), Qt::Key_Return);
             VOREL_WAIT_UNTIL(!window->fileOperations().sheet());
         },
         [&] {
             // The alert has no informative text to compare, so empty entries are dropped from a
             // copy.
             QStringList said = alerts.said;
             said.removeAll(QString());
             return said;
         },
         {u"An item named “2-again.png” already exists."_s}},
        {"the Network page, when no computers can be looked for: only that, whole",
         [&] {
             // A search may have run already; a restart makes its outcome belong to this case.
             NetworkBrowser::shared().restart();
             clickSidebarRow(u"Network"_s);
             VOREL_WAIT_UNTIL(shown<NetworkView>() != nullptr);
             // Both are needed: a search that has not ended has no final result, and one that
             // ended without a problem would show no message.
             VOREL_WAIT_UNTIL(!NetworkBrowser::shared().isSearching() && NetworkBrowser::shared().problem());
         },
         [&] { return networkPageTexts(); }, {u"Computers"_s, noSearch}},
        {"a tag's page, come back to from the Network page: its search field names the tag",
         [&] {
             clickSidebarRow(u"Red"_s);
             VOREL_WAIT_UNTIL(pane(0).virtualLocation() && !shown<NetworkView>());
             clickSidebarRow(u"Network"_s);
             VOREL_WAIT_UNTIL(shown<NetworkView>() != nullptr);
             clickSidebarRow(u"Red"_s);
             VOREL_WAIT_UNTIL(pane(0).virtualLocation() && !shown<NetworkView>());
         },
         [&] {
             // Another kind of location row gives an empty list, which fails the comparison
             // instead of dereferencing null.
             const auto* row = qobject_cast<AddressRow*>(view->paneChrome()->locationRow());
             return row ? QStringList{row->searchField()->textField()->placeholderText()} : QStringList();
         },
         {u"Search Red"_s}},
    };
    // An ASSERT inside a step leaves that lambda alone; the comparison below still runs and
    // reports under the same trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.steps();
        EXPECT_EQ(c.read(), c.says);
    }
    // A beep would mean that the window refused one of the keys or clicks above.
    EXPECT_EQ(beeps, 0);
}

} // namespace
