// The folder choosers of the task windows as a user meets them: a click on
// the window's button opens the real dialog, titled with what it asks for and
// opened at the folder the field holds (or the nearest one that exists), else
// at home; never at the program's working folder.

#include "app/backup/views/BackupEditor.h"
#include "app/backup/views/BackupView.h"
#include "app/deploy/DeployEditor.h"
#include "app/organize/FolderRow.h"
#include "app/organize/OrganizePresenter.h"
#include "app/sync/SyncEditor.h"
#include "app/sync/FolderSync.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ChooserShown {
    QString title;
    QString folder;
};

// Clicks the button and answers the dialog it opens with Cancel; what the
// dialog showed.
ChooserShown clickChooserAndCancel(QPushButton* button)
{
    ChooserShown shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shown = {dialog->windowTitle(), QDir(dialog->directory()).absolutePath()};
            dialog->reject();
        }
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return shown;
}

TEST(ChooserPlaces, EachChooserIsTitledAndOpensWhereTheUserWorks)
{
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(u"/"_s)) << "a working folder unlike any the test expects";
    const QString home = QDir::homePath();
    const QString photos = QDir(TestHome::makeScratchFolder(u"Photos"_s)).absolutePath();
    const QString albums = QDir(TestHome::makeScratchFolder(u"Albums"_s)).absolutePath();

    SyncTask syncTask = FolderSync::draft(QUrl::fromLocalFile(photos), std::nullopt);
    syncTask.targetPath.clear();
    SyncEditor sync(syncTask, [](const SyncTask&) {}, [] {});
    sync.show();
    BackupEditor backup(BackupView::newTask(), [](const BackupTask&) {}, [] {},
                        [](const BackupTask&) { return std::optional<BackupProblem>(); });
    backup.show();
    DeployEditor deploy(DeployRecipe{}, [](const DeployRecipe&) {}, [] {});
    deploy.show();
    OrganizePresenter::shared() = OrganizePresenter::defaults();
    FolderRow watched(u"Folder to watch"_s, albums + u"/gone/deeper"_s, [](const QString&) {});
    watched.show();

    const struct {
        const char* name;
        QPushButton* button;
        QString title;
        QString folder;
    } cases[] = {
        {"sync source", sync.chooseSourceButton(), u"Choose the source folder."_s, photos},
        {"sync target, none yet: beside the source", sync.chooseTargetButton(), u"Choose the target folder."_s, photos},
        {"backup folders, none yet", backup.addFolderButton(), u"Add Folder"_s, home},
        {"backup disk, none yet", backup.chooseButton(), u"Choose a backup disk."_s, home},
        {"deploy folder, none yet", deploy.chooseButton(), u"Folder to deploy"_s, home},
        {"organize folder that is gone: the nearest that is there", watched.chooseButton(), u"Folder to watch"_s, albums},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.button, nullptr);
        const ChooserShown shown = clickChooserAndCancel(c.button);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.folder, c.folder);
    }
    QDir::setCurrent(working);
}

} // namespace
