// The two-panel layout in a real explorer window, as the coordinator makes it:
// its own file operations, real folders, and keys typed into the panels. New
// items that arrive (a new folder, a copy, a restore) are never marked, so
// the commands that follow act on the item under the cursor, and the
// questions name what they act on.

#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderPanelHost.h"
#include "app/commander/CommanderView.h"
#include "app/explorer/FileOperationsController.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/TransferConfirmView.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferJob.h"
#include "app/platform/SystemBeep.h"
#include "app/preview/PreviewPanel.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include "tests/support/FocusedKeys.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with its first button (a name field as offered,
// or, with realFields, the real sheet for the user to type in) and keeps
// what it was asked.
class AnsweringAlerts final : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString&) override { alerts << message; }
    void ask(QWidget* window, const FileQuestion& question, Answer answer) override
    {
        asked << question;
        if (whileOpen && answer)
            whileOpen(question);
        if (realFields && question.field)
            FileAlertPresenter::ask(window, question, std::move(answer));
        else if (answer)
            answer(true, question.field.value_or(QString()));
    }
    QStringList alerts;
    QList<FileQuestion> asked;
    bool realFields = false;
    // Runs while a question is open, before it is answered (another program at work).
    std::function<void(const FileQuestion&)> whileOpen;
};

class CommanderWindowTest : public ::testing::Test, public FocusedKeys {
protected:
    void SetUp() override
    {
        root = QDir(TestHome::makeScratchFolder(u"commander-window"_s)).canonicalPath();
        for (const QString& folder : {u"left"_s, u"right"_s})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + folder));
        for (const QString& name : {u"report.txt"_s, u"zeta.txt"_s}) {
            QFile file(path(u"left/"_s + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("text");
        }
        SystemBeep::setHook([this] { ++beeps; });
        FileAlertPresenter::install(&alerts);
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        model().setSplitMode(SplitMode::horizontal);
        pane(0).navigate(url(u"left"_s), QSet<QString>());
        pane(1).navigate(url(u"right"_s), QSet<QString>());
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        VOREL_WAIT_UNTIL(!pane(0).isLoading() && pane(0).items().size() == 2 && !pane(1).isLoading());
        VOREL_WAIT_UNTIL(panel(0) && panel(0)->keyCatcher()->hasFocus());
    }
    void TearDown() override
    {
        if (QDialog* sheet = window ? window->fileOperations().sheet() : nullptr)
            sheet->reject();
        coordinator.reset();
        FileUndo::shared().manager().removeAllSteps(); // the history outlives the window
        FileAlertPresenter::install(nullptr);
        SystemBeep::setHook({});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    RuduzovaModel& model() const { return window->model(); }
    PaneModel& pane(int side) const { return model().pane(side).active(); }
    CommanderPanel* panel(int side) const
    {
        for (CommanderPanel* candidate : window->window()->findChildren<CommanderPanel*>())
            if (candidate->paneIndex() == side && candidate->isVisible())
                return candidate;
        return nullptr;
    }
    QString cursorName(int side) const
    {
        const std::optional<QUrl> cursor = panel(side)->cursor();
        if (!cursor)
            return u"(none)"_s;
        return cursor == panel(side)->parentURL() ? u".."_s : cursor->fileName();
    }
    bool lists(int side, const QString& name) const
    {
        for (const FileItem& item : pane(side).items())
            if (item.name == name)
                return true;
        return false;
    }

    QString root;
    int beeps = 0;
    AnsweringAlerts alerts;
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

TEST_F(CommanderWindowTest, NewItemsAreNeverMarkedAndTheKeysActOnTheCursorItem)
{
    type(u"report"_s);
    ASSERT_EQ(cursorName(0), u"report.txt"_s);

    // F7: a new folder, listed in both panels that show the folder, marked in none.
    pane(1).navigate(url(u"left"_s), QSet<QString>());
    VOREL_WAIT_UNTIL(pane(1).url() == url(u"left"_s) && !pane(1).isLoading());
    press(Qt::Key_F7);
    ASSERT_EQ(alerts.asked.size(), 1);
    const QString made = alerts.asked.first().field.value_or(QString());
    ASSERT_FALSE(made.isEmpty());
    VOREL_WAIT_UNTIL(lists(0, made) && lists(1, made));
    EXPECT_TRUE(pane(0).selection().isEmpty()) << "the new folder is not marked";
    EXPECT_TRUE(pane(1).selection().isEmpty()) << "nor in the other panel";
    EXPECT_EQ(cursorName(0), u"report.txt"_s) << "the cursor stays on its item";
    pane(1).navigate(url(u"right"_s), QSet<QString>());
    VOREL_WAIT_UNTIL(pane(1).url() == url(u"right"_s) && !pane(1).isLoading());

    // F5: the confirmation is about the cursor item and names it.
    press(Qt::Key_F5);
    const std::shared_ptr<TransferConfirmView> confirmation = window->fileOperations().transferConfirmation();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_EQ(confirmation->plan().items.size(), 1);
    EXPECT_EQ(confirmation->plan().items.first().source, url(u"left/report.txt"_s));
    EXPECT_EQ(confirmation->title(), u"Copy “report.txt”"_s);
    QDialog* sheet = window->fileOperations().sheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* copy = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == u"Copy"_s)
            copy = button;
    ASSERT_NE(copy, nullptr);
    VOREL_WAIT_UNTIL(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"right/report.txt"_s)) && lists(1, u"report.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(path(u"right/"_s + made))) << "the new folder was not copied";
    EXPECT_TRUE(pane(1).selection().isEmpty()) << "the copy is not marked";

    // F8: asks, naming the cursor item, then trashes that item only.
    QApplication::setActiveWindow(window->window());
    VOREL_WAIT_UNTIL(panel(0)->keyCatcher()->hasFocus());
    ASSERT_EQ(cursorName(0), u"report.txt"_s);
    alerts.asked.clear();
    press(Qt::Key_F8);
    ASSERT_EQ(alerts.asked.size(), 1);
    EXPECT_EQ(alerts.asked.first().message, u"Move “report.txt” to the Trash?"_s);
    VOREL_WAIT_UNTIL(!QFileInfo::exists(path(u"left/report.txt"_s)) && !lists(0, u"report.txt"_s));
    EXPECT_TRUE(QFileInfo(path(u"left/"_s + made)).isDir());
    EXPECT_TRUE(QFileInfo::exists(path(u"left/zeta.txt"_s)));

    // Undo restores it, unmarked.
    press(Qt::Key_Z, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"left/report.txt"_s)) && lists(0, u"report.txt"_s));
    EXPECT_TRUE(pane(0).selection().isEmpty()) << "the restored item is not marked";
}

// Shift+F8 asks to delete the cursor item for good. Another program puts a
// folder of three files at its name while the question is open: the answer
// leaves that folder where it is and says why.
TEST_F(CommanderWindowTest, ShiftF8DeletesOnlyTheItemItsQuestionNamed)
{
    type(u"report"_s);
    ASSERT_EQ(cursorName(0), u"report.txt"_s);
    const QByteArray report = QFile::encodeName(path(u"left/report.txt"_s));
    alerts.whileOpen = [&](const FileQuestion&) {
        ASSERT_EQ(::unlink(report.constData()), 0);
        ASSERT_EQ(::mkdir(report.constData(), 0755), 0);
        for (const QString& name : {u"1.txt"_s, u"2.txt"_s, u"3.txt"_s}) {
            QFile file(path(u"left/report.txt/"_s + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("theirs");
        }
    };
    press(Qt::Key_F8, Qt::ShiftModifier);
    ASSERT_GE(alerts.asked.size(), 1);
    EXPECT_EQ(alerts.asked.first().message, u"Delete “report.txt” permanently?"_s);
    VOREL_WAIT_UNTIL(alerts.asked.size() == 2);
    EXPECT_EQ(alerts.asked.last().message,
              u"“report.txt” was replaced after the question, so it was not deleted."_s);
    EXPECT_EQ(QDir(path(u"left/report.txt"_s)).entryList(QDir::Files),
              (QStringList{u"1.txt"_s, u"2.txt"_s, u"3.txt"_s}));
}

// F6 with the question left open while another program makes an item of the
// moved file's name in the other panel's folder: Return moves the file under
// the next free name, keeps the other program's file, and the card says under
// which name it arrived (and stays to say it).
TEST_F(CommanderWindowTest, AMoveIntoANameTakenAfterTheQuestionSaysWhereItArrived)
{
    {
        QFile file(path(u"left/moved-away.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ours");
    }
    VOREL_WAIT_UNTIL(lists(0, u"moved-away.txt"_s));
    type(u"moved"_s);
    ASSERT_EQ(cursorName(0), u"moved-away.txt"_s);
    press(Qt::Key_Insert);
    ASSERT_EQ(pane(0).selection().size(), 1);
    press(Qt::Key_F6);
    QDialog* sheet = window->fileOperations().sheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* move = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == u"Move"_s)
            move = button;
    ASSERT_NE(move, nullptr);
    VOREL_WAIT_UNTIL(move->isEnabled());
    {
        QFile theirs(path(u"right/moved-away.txt"_s));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
    }
    // An earlier case's card may leave the list meanwhile: the move's job
    // is the one that was not there before.
    const QList<std::shared_ptr<TransferJob>> before = OperationCenter::shared().jobs();
    QTest::keyClick(sheet, Qt::Key_Return);
    VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"right/moved-away 2.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"left/moved-away.txt"_s)));
    QFile theirs(path(u"right/moved-away.txt"_s));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");

    std::shared_ptr<TransferJob> job;
    for (const std::shared_ptr<TransferJob>& listed : OperationCenter::shared().jobs())
        if (!before.contains(listed))
            job = listed;
    ASSERT_NE(job, nullptr) << "the move is a job of its own";
    VOREL_WAIT_UNTIL(!job->isActive());
    // Past the time a clean card stays, it is still there to be read.
    QTest::qWait(int(OperationCenter::shared().removalDelays().local.count()) + 500);
    EXPECT_TRUE(OperationCenter::shared().jobs().contains(job));
    LocalTransferCard card(job, OperationCenter::shared());
    auto* note = card.findChild<QLabel*>(u"renamedNote"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), u"“moved-away.txt” arrived as “moved-away 2.txt”: another item took its name meanwhile."_s);
}

// Shift+F6 on a name that is not UTF-8: the sheet's field shows the stray
// byte as U+FFFD, and the name keeps that byte when the user types after it.
TEST_F(CommanderWindowTest, RenameKeepsTheBytesOfANameThatIsNotUtf8)
{
    const QByteArray left = QFile::encodeName(path(u"left"_s));
    const int fd = ::open(QByteArray(left + "/caf\xe9.txt").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    VOREL_WAIT_UNTIL(pane(0).items().size() == 3);
    alerts.realFields = true;
    type(u"caf"_s);
    ASSERT_EQ(cursorName(0), FileOps::decodePath("caf\xe9.txt"));

    press(Qt::Key_F6, Qt::ShiftModifier);
    VOREL_WAIT_UNTIL(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_EQ(field->text(), QFile::decodeName("caf\xe9.txt"));
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, u"2"_s);
    QTest::keyClick(field, Qt::Key_Return);

    VOREL_WAIT_UNTIL(FileStat::exists(left + "/caf\xe9.txt2"));
    EXPECT_FALSE(FileStat::exists(left + "/caf\xe9.txt"));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(CommanderWindowTest, MarksTheUserSetWinAndTheQuestionGivesTheirCountAndNames)
{
    press(Qt::Key_Down);
    press(Qt::Key_Insert);
    press(Qt::Key_Insert);
    ASSERT_EQ(pane(0).selection().size(), 2);
    press(Qt::Key_Home);
    press(Qt::Key_F8);
    ASSERT_EQ(alerts.asked.size(), 1);
    EXPECT_EQ(alerts.asked.first().message, u"Move 2 items to the Trash?"_s);
    EXPECT_EQ(alerts.asked.first().informativeText, u"report.txt\nzeta.txt"_s);
    VOREL_WAIT_UNTIL(!QFileInfo::exists(path(u"left/report.txt"_s)) && !QFileInfo::exists(path(u"left/zeta.txt"_s)));
}

TEST_F(CommanderWindowTest, F3ViewsTheCursorItemInAPanelOverTheWindowNamedAfterIt)
{
    // A window the panel fits inside of, clear of the screen's edges.
    window->window()->setGeometry(window->window()->screen()->availableGeometry().adjusted(10, 10, -30, -10));
    type(u"zeta"_s);
    ASSERT_EQ(cursorName(0), u"zeta.txt"_s);
    press(Qt::Key_F3);
    ASSERT_TRUE(PreviewPanel::sharedExists());
    PreviewPanel* preview = PreviewPanel::shared();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->currentURL(), url(u"left/zeta.txt"_s));
    EXPECT_EQ(preview->windowTitle().toStdString(), "zeta.txt");
    const QPoint offCentre = preview->frameGeometry().center() - window->window()->frameGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the panel's centre is off the window's by " << offCentre.x() << ", "
                                             << offCentre.y();
    preview->close();
}

TEST_F(CommanderWindowTest, TheTitleNamesTheFolderTheActivePanelShows)
{
    // The right tab shows a server in the explorer; the commander's panel
    // lists the tab's own folder, and the title follows the panel.
    pane(1).setRemoteTitle(u"vorelssh@127.0.0.1:42260"_s);
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "left");
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(panel(1) && panel(1)->keyCatcher()->hasFocus());
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "right");

    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "vorelssh@127.0.0.1:42260");
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "right");
    VOREL_WAIT_UNTIL(panel(1) && panel(1)->keyCatcher()->hasFocus());
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(panel(0) && panel(0)->keyCatcher()->hasFocus());
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "left");
}

TEST_F(CommanderWindowTest, CdOnTheCommandLineChangesThePathAndTheRowsTogether)
{
    auto* line = window->window()->findChild<CommanderCommandLine*>();
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line->field(), u"cd "_s + path(u"right"_s));
    QTest::keyClick(line->field(), Qt::Key_Return);
    // The new folder is being listed; the rows are still the old folder's.
    ASSERT_TRUE(pane(0).isLoading());
    EXPECT_EQ(panel(0)->title().toStdString(), path(u"left"_s).toStdString());
    VOREL_WAIT_UNTIL(!pane(0).isLoading());
    EXPECT_EQ(panel(0)->title().toStdString(), path(u"right"_s).toStdString());
    EXPECT_TRUE(pane(0).items().isEmpty());
}

} // namespace
