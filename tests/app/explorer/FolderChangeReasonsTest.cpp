// When a folder cannot take a change, the window says why: a folder the user
// may not change, and a folder another program removed, through the keys a
// user presses in the coordinator's window. Permissions only hold for an
// unprivileged user, so the window part runs as a throwaway user.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/search/SpotlightSearchService.h"

#include "core/platform/FileOps.h"
#include "tests/support/ExplorerWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Every question answered with its first button, after `whileOpen` (another
// program at work while it is shown); what was said and asked is kept.
class AnsweringAlerts final : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString&) override { alerts << message; }
    void alert(QWidget*, const QString& message) override { alerts << message; }
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        asked << question.message + QStringLiteral(" | ") + question.informativeText;
        if (whileOpen)
            whileOpen(question);
        if (answer)
            answer(true, question.field.value_or(QString()));
    }

    QStringList alerts;
    QStringList asked; // each question's message and informative text, joined by " | "
    std::function<void(const FileQuestion&)> whileOpen;
};

class FolderChangeReasons : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"reasons"_s);
        answerFileCommands(presenter);
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }

    void show(const QString& folder)
    {
        pane().setViewMode(FileViewMode::details);
        pane().navigate(QUrl::fromLocalFile(folder), QSet<QString>());
        VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(folder) && !pane().isLoading());
        PaneBody* body = nullptr;
        VOREL_WAIT_UNTIL((body = visibleBody()) != nullptr && body->table() != nullptr);
        QApplication::setActiveWindow(window->window());
        body->table()->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(body->table()->hasFocus());
    }

    void TearDown() override
    {
        PaneModel::setSearchService(nullptr);
        ExplorerWindowTest::TearDown();
    }

    AnsweringAlerts presenter;
};

TEST_F(FolderChangeReasons, DISABLED_ReadOnlyFolderNamesTheFolderForEveryChange)
{
    const QString folder = root + u"/locked"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + u"/a.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QString reason = u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(folder);
    show(folder);
    VOREL_WAIT_UNTIL(!pane().items().isEmpty());

    press(Qt::Key_F7);
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first(), reason) << "New Folder";

    // Delete: the Trash refuses, the offered permanent deletion as well.
    presenter.asked.clear();
    pane().setSelection({QUrl::fromLocalFile(folder + u"/a.txt"_s)});
    press(Qt::Key_Delete);
    VOREL_WAIT_UNTIL(presenter.alerts.size() == 2);
    ASSERT_FALSE(presenter.asked.isEmpty());
    EXPECT_TRUE(presenter.asked.last().startsWith(u"1 items could not be moved to the Trash"_s))
        << presenter.asked.join(u"\n"_s).toStdString();
    EXPECT_TRUE(presenter.asked.last().contains(reason)) << presenter.asked.last().toStdString();
    EXPECT_EQ(presenter.alerts[1], u"1 items could not be deleted: "_s + reason);
    EXPECT_TRUE(QFile::exists(folder + u"/a.txt"_s));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(FolderChangeReasons, NewFolderInAFolderAnotherProgramRemovedSaysItIsGone)
{
    const QString folder = root + u"/soon gone"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    show(folder);
    ASSERT_TRUE(QDir().rmdir(folder));
    // The key comes before the pane hears of the removal.
    press(Qt::Key_F7);
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first(), u"The folder “%1” no longer exists."_s.arg(folder));
}

// A file another program removed while the pane still lists it, in a folder
// and among search results: Move to Trash says it is gone and offers no
// permanent delete of nothing; a Delete Permanently asked about the gone
// file keeps what another program put at its name before the answer.
TEST_F(FolderChangeReasons, AnItemAnotherProgramRemovedIsGoneAndWhatCameAtItsNameStays)
{
    PaneModel::setSearchService(std::make_shared<SpotlightSearchService>(QList<QUrl>{}));
    const struct {
        const char* what;
        bool searchResults;
        bool newFileAtItsName; // by Shift+Delete, while its question is open; else by Delete
    } cases[] = {
        {"gone, in a folder", false, false},
        {"gone, among search results", true, false},
        {"a new file at its name, in a folder", false, true},
        {"a new file at its name, among search results", true, true},
    };
    int number = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const QString folder = root + u"/case%1"_s.arg(number++);
        const QString file = folder + (row.searchResults ? u"/deep/f1.bin"_s : u"/f1.bin"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        TestFiles::writeFile(FileOps::encodePath(file), "ours");
        show(folder);
        if (row.searchResults) {
            pane().setSearchesSubfolders(true);
            pane().setFilterText(u"f1"_s);
        }
        VOREL_WAIT_UNTIL(!pane().isSearching() && pane().showsSearchResults() == row.searchResults
                         && pane().items().size() == 1 && pane().items().first().url == QUrl::fromLocalFile(file));
        pane().setSelection({QUrl::fromLocalFile(file)});
        presenter.alerts.clear();
        presenter.asked.clear();
        presenter.whileOpen = [&](const FileQuestion& question) {
            if (row.newFileAtItsName && question.buttons.value(0) == u"Delete Permanently"_s)
                TestFiles::writeFile(FileOps::encodePath(file), "theirs");
        };

        ASSERT_TRUE(QFile::remove(file));
        // The key comes before the pane hears of the removal.
        if (row.newFileAtItsName)
            press(Qt::Key_Delete, Qt::ShiftModifier);
        else
            press(Qt::Key_Delete);
        VOREL_WAIT_UNTIL(!presenter.alerts.isEmpty());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        presenter.whileOpen = nullptr;

        if (row.newFileAtItsName) {
            ASSERT_EQ(presenter.asked.size(), 1);
            EXPECT_TRUE(presenter.asked.first().startsWith(u"Delete “f1.bin” permanently? | "_s))
                << presenter.asked.first().toStdString();
            EXPECT_EQ(presenter.alerts,
                      QStringList{u"“f1.bin” was replaced after the question, so it was not deleted."_s});
            EXPECT_EQ(TestFiles::readFile(file), "theirs") << "the new file stays";
        } else {
            EXPECT_TRUE(presenter.asked.isEmpty())
                << "nothing is offered for deleting what is not there: " << presenter.asked.join(u'\n').toStdString();
            EXPECT_EQ(presenter.alerts, QStringList{u"The file “%1” doesn’t exist."_s.arg(file)});
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        pane().setFilterText(QString());
        pane().setSearchesSubfolders(false);
    }
}

TEST(FolderChangeReasonsAsUser, ReadOnlyFolderNamesTheFolderForEveryChange)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const ProcessResult run = user.rerun(u"FolderChangeReasons.DISABLED_ReadOnlyFolderNamesTheFolderForEveryChange"_s);
    const std::string output = QByteArray(run.standardOutput + run.standardError).toStdString();
    ASSERT_TRUE(run.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(run.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
}

} // namespace
