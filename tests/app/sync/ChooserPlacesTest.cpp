// The folder choosers of the task windows as a user meets them: a click on
// the window's button opens the real dialog, titled with what it asks for and
// opened at the folder the field holds (or the nearest one that exists), else
// at home; never at the program's working folder. A path typed into the
// dialog's name field (with real keys, the completer's list open) and Return
// choose the folder it names.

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
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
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

struct TypedChoice {
    bool completerOpened = false; // the completer's list showed while typing
    bool accepted = false;
};

// Clicks the button, types `typed` into the name field of the dialog it
// opens, key by key where the keys go (the completer's list while it shows),
// and presses Return there. `meanwhile`, when given, is a window that shows
// halfway through the typing and takes the activation (as a floating panel
// may), while the keys still reach the field.
TypedChoice clickChooserAndType(QPushButton* button, const QString& typed, QWidget* meanwhile = nullptr)
{
    TypedChoice choice;
    bool typing = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* field = dialog ? dialog->findChild<QLineEdit*>(u"fileNameEdit"_s) : nullptr;
        if (typing || !field || QApplication::focusWidget() != field)
            return;
        typing = true;
        const auto keysGoTo = [field] {
            QWidget* popup = QApplication::activePopupWidget();
            return popup ? popup : static_cast<QWidget*>(field);
        };
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (meanwhile && i == typed.size() / 2) {
                meanwhile->show();
                QApplication::setActiveWindow(meanwhile);
            }
            QTest::keyClicks(keysGoTo(), QString(typed[i]));
            if (field->completer() && field->completer()->popup()->isVisible())
                choice.completerOpened = true;
        }
        QTest::keyClick(keysGoTo(), Qt::Key_Return);
        if (dialog->isVisible())
            QTest::keyClick(field, Qt::Key_Return); // the first Return closed the completer's list
        choice.accepted = dialog->result() == QDialog::Accepted;
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return choice;
}

TEST(ChooserPlaces, ATypedPathChoosesTheFolderItNames)
{
    const QString home = QDir::homePath();
    const QString src = home + u"/src"_s;
    // It, neighbours the completer offers beside it, and folders inside it.
    for (const QString& folder : {u"src/app"_s, u"src/core"_s, u"srcx"_s, u"src-old"_s})
        ASSERT_TRUE(QDir(home).mkpath(folder));

    struct Case {
        const char* name;
        QString typed;
        QString chosen;
        bool completes = false;      // the completer's list shows on the way
        bool windowMeanwhile = false; // another window takes the activation halfway
    };
    const QList<Case> cases{
        {"the full path", src, src, true},
        {"the full path with a slash at its end", src + u'/', src},
        {"from the home folder", u"~/src"_s, src},
        {"a folder inside it", src + u"/core"_s, src + u"/core"_s},
        {"the full path, another window shown meanwhile", src, src, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncTask task = FolderSync::draft(std::nullopt, std::nullopt);
        task.sourcePath.clear();
        task.targetPath.clear();
        SyncEditor sync(task, [](const SyncTask&) {}, [] {});
        sync.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sync));
        QWidget panel;
        panel.resize(200, 100);
        const TypedChoice choice =
            clickChooserAndType(sync.chooseSourceButton(), c.typed, c.windowMeanwhile ? &panel : nullptr);
        EXPECT_TRUE(choice.accepted);
        if (c.completes) {
            EXPECT_TRUE(choice.completerOpened) << "the completer's list showed while the path was typed";
        }
        EXPECT_EQ(sync.task().sourcePath, c.chosen);
    }

    // Every other chooser the task windows open takes the typed path alike.
    BackupEditor backup(BackupView::newTask(), [](const BackupTask&) {}, [] {},
                        [](const BackupTask&) { return std::optional<BackupProblem>(); });
    backup.show();
    DeployEditor deploy(DeployRecipe{}, [](const DeployRecipe&) {}, [] {});
    deploy.show();
    OrganizePresenter::shared() = OrganizePresenter::defaults();
    QString watchedFolder;
    FolderRow watched(u"Folder to watch"_s, QString(), [&](const QString& folder) { watchedFolder = folder; });
    watched.show();
    clickChooserAndType(deploy.chooseButton(), src);
    EXPECT_EQ(deploy.recipe().sync.sourcePath, src);
    clickChooserAndType(backup.addFolderButton(), src);
    EXPECT_EQ(backup.task().sources, QStringList{src});
    clickChooserAndType(watched.chooseButton(), src);
    EXPECT_EQ(watchedFolder, src);
}

} // namespace
