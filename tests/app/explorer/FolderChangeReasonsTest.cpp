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

#include "tests/support/AgreeingFileAlerts.h"
#include "tests/support/ExplorerWindow.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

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

    AgreeingFileAlerts presenter;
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
