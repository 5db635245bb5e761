// The Network page covers the folder a pane showed, and the selection goes
// with the folder, as on the Recents and tag pages: once the page shows, the
// command bar offers nothing to act on, the Details pane describes no item,
// and neither its buttons nor the keys act on files that are not on screen,
// also after an Undo picked items out in the folder behind the page. Driven
// by clicks and keys in the coordinator's window.

#include "app/network/NetworkBrowser.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/network/views/NetworkView.h"
#include "app/window/CommandBar.h"
#include "app/window/InspectorView.h"
#include "app/window/PaneChrome.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with its first button and keeps no words.
class NetworkPageAlerts final : public FileAlertPresenter {
public:
    void alert(const QString&, const QString&) override {}
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        if (answer)
            answer(true, question.field.value_or(QString()));
    }
};

class NetworkPageCommandsTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        // No Avahi daemon answers: the page looks for no computers.
        FreshAppState::preferences();
        makeRoot(u"covered"_s);
        NetworkView::setSharesSource([] { return QList<NetworkVolumes::Share>(); });
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + root + u"/no-bus"_s));
        NetworkBrowser::delays().searchWindowMs = 50;
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        ASSERT_NO_FATAL_FAILURE(openWindow());
        answerFileCommands(alerts);
        model().setSplitMode(SplitMode::single);
        model().setShowsInspector(true);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>());
        VOREL_WAIT_UNTIL(list(0) && list(0)->model()->rowCount() == 2 && !pane(0).isLoading());
    }

    void TearDown() override
    {
        NetworkView::setSharesSource({});
        ExplorerWindowTest::TearDown();
    }

    void clickItem(const QString& name)
    {
        VOREL_WAIT_UNTIL(list(0) && list(0)->isVisible());
        FileTableView* table = list(0);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 0);
            if (index.data().toString() == name) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
                return;
            }
        }
        FAIL() << "no row " << name.toStdString();
    }
    void clickSidebarRow(const QString& title)
    {
        NavRow* row = nullptr;
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    bool showsNetworkPage() const
    {
        for (NetworkView* page : window->window()->findChildren<NetworkView*>())
            if (page->isVisible())
                return true;
        return false;
    }
    CommandBarButtons* bar() const { return view->paneChrome()->commandBar(); }
    // Which of Cut, Copy, Rename and Move to Trash the bar offers.
    QStringList offered() const
    {
        QStringList names;
        const std::pair<const char*, QWidget*> buttons[] = {{"Cut", bar()->cutButton()},
                                                            {"Copy", bar()->copyButton()},
                                                            {"Rename", bar()->renameButton()},
                                                            {"Move to Trash", bar()->trashButton()}};
        for (const auto& [name, button] : buttons)
            if (button->isEnabled())
                names.append(QString::fromLatin1(name));
        return names;
    }
    // Whether the Details pane describes the folder (no item).
    bool detailsDescribeTheFolder() const
    {
        const InspectorContent* content = view->inspector() ? view->inspector()->content() : nullptr;
        return content && content->details()->rows() == content->folderRows();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    // Lets whatever a click or key started end: the file commands work on
    // the thread pool and report back to the window.
    static void settle()
    {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    NetworkPageAlerts alerts;
};

TEST_F(NetworkPageCommandsTest, NothingActsOnTheFolderBehindThePage)
{
    const QStringList all{u"Cut"_s, u"Copy"_s, u"Rename"_s, u"Move to Trash"_s};
    // b.txt goes to the Trash while its folder shows, for an Undo later.
    clickItem(u"b.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!exists(u"b.txt"_s) && list(0)->model()->rowCount() == 1);

    clickItem(u"a.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    EXPECT_EQ(offered(), all);
    VOREL_WAIT_UNTIL(!detailsDescribeTheFolder());

    clickSidebarRow(u"Network"_s);
    VOREL_WAIT_UNTIL(showsNetworkPage());
    EXPECT_EQ(offered(), QStringList()) << "nothing on the page to cut, copy, rename or trash";
    EXPECT_TRUE(pane(0).selection().isEmpty());
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    press(Qt::Key_F8);
    press(Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(exists(u"a.txt"_s)) << "the file behind the page stays";
    EXPECT_TRUE(detailsDescribeTheFolder()) << "the Details pane describes no item";

    // The Undo puts b.txt back in the folder behind the page: nothing there
    // is picked out for the bar, the Details pane or the keys.
    press(Qt::Key_Z, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(exists(u"b.txt"_s) && pane(0).items().size() == 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsNetworkPage());
    EXPECT_TRUE(pane(0).selection().isEmpty());
    EXPECT_EQ(offered(), QStringList());
    EXPECT_TRUE(detailsDescribeTheFolder());
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    press(Qt::Key_F8);
    settle();
    EXPECT_TRUE(exists(u"a.txt"_s));
    EXPECT_TRUE(exists(u"b.txt"_s));

    // Back in the folder, the bar follows what is picked out there again.
    auto* row = qobject_cast<NetworkAddressRow*>(view->paneChrome()->locationRow());
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->backButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!showsNetworkPage());
    clickItem(u"a.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    EXPECT_EQ(offered(), all);
}

} // namespace
