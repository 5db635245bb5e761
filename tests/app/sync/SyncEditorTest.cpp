// The sync task editor offscreen, in English, driven with real keys and
// clicks: what a new task shows, when Save is enabled, the SFTP target and
// the saved sites, the rows that come and go with the direction and the
// schedule, and the leave-out line as saved and reopened.
#include "app/sync/SyncEditor.h"

#include "app/remote/SFTPModel.h"
#include "app/schedule/ScheduleFields.h"
#include "app/sync/FolderSync.h"
#include "app/looks/MiddleElidedLabel.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test opens the real form on a task and works it with keys and clicks. The form reports
// through two callbacks, which fill saved and count cancels; both carry on when a test opens a
// second form. The fixture owns the editor and replaces it in open().
class SyncEditorTest : public ::testing::Test {
protected:
    // Fixes the language and region, so that texts and times read the same on any machine;
    // TearDown puts the system's locale back after the editor is gone.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override
    {
        delete editor;
        QLocale::setDefault(QLocale::system());
    }

    void open(const SyncTask& task)
    {
        // A test may open several forms in turn. Deleting null is harmless the first time.
        delete editor;
        // The parameter has the same name as the member and hides it, so the list has to be
        // reached through this.
        editor = new SyncEditor(task, [this](const SyncTask& saved) { this->saved.append(saved); },
                                [this] { ++cancels; });
        // Replaces the folder dialog, which would wait for a user. The answer is read at the time
        // of the click, so a test can change chosenFolder between two clicks.
        editor->chooseFolder = [this](QWidget*, const QString&, const QString&) { return chosenFolder; };
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    }

    // Takes raw bytes and not a list of sites, so that damaged data can be stored as well.
    static void storeSites(const QByteArray& data)
    {
        UserDefaults::standard().setData(QString::fromLatin1(SFTPModel::recentServersKey), data);
    }

    static QByteArray sitesJSON(const QList<SFTPServer>& sites)
    {
        QJsonArray array;
        for (const SFTPServer& site : sites)
            array.append(site.toJson());
        return QJsonDocument(array).toJson();
    }

    static QStringList choices(QComboBox* picker)
    {
        QStringList out;
        for (int i = 0; i < picker->count(); ++i)
            out.append(picker->itemText(i));
        return out;
    }

    // Enters text as a user does. QLineEdit::setText would not send textEdited, so a form that
    // listens for edits could miss the change.
    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // A task with a name and a source that exists.
    SyncTask namedTask()
    {
        // The draft has no target, so a test either sets one or checks what the form says without
        // it.
        SyncTask task = FolderSync::draft(QUrl::fromLocalFile(TestHome::path() + u"/Photos"_s), std::nullopt);
        QDir().mkpath(task.sourcePath);
        return task;
    }

    SyncEditor* editor = nullptr;
    QList<SyncTask> saved;
    int cancels = 0;
    // Empty stands for a cancelled chooser.
    std::optional<QString> chosenFolder;
};

TEST_F(SyncEditorTest, ANewTaskAsksForTheSourceAndCannotBeSaved)
{
    open(FolderSync::draft(std::nullopt, std::nullopt));
    EXPECT_EQ(editor->width(), SyncEditor::formWidth);
    EXPECT_EQ(editor->nameField()->text(), u"New Sync"_s);
    EXPECT_EQ(editor->sourceLabel()->fullText(), u"—"_s);
    EXPECT_EQ(editor->targetLabel()->fullText(), u"—"_s);
    EXPECT_EQ(editor->problemLabel()->text(), u"Choose the source folder."_s);
    EXPECT_TRUE(editor->problemLabel()->isVisible());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.isEmpty()) << "Return does nothing while Save is disabled";

    // Folders come from the chooser; a cancelled chooser changes nothing.
    QTest::mouseClick(editor->chooseSourceButton(), Qt::LeftButton);
    // chosenFolder is still empty here, so the click acts like a cancelled dialog.
    EXPECT_EQ(editor->task().sourcePath, QString());
    chosenFolder = TestHome::path() + u"/Photos"_s;
    QTest::mouseClick(editor->chooseSourceButton(), Qt::LeftButton);
    EXPECT_EQ(editor->sourceLabel()->fullText(), u"~/Photos"_s);
    // One problem is shown at a time: first the missing source, then the missing target, then how
    // the two lie to each other. The label disappears when none is left.
    EXPECT_EQ(editor->problemLabel()->text(), u"Choose the target folder."_s);
    // Lies inside the source, which would make the sync copy into itself.
    chosenFolder = TestHome::path() + u"/Photos/Inner"_s;
    QDir().mkpath(*chosenFolder);
    QTest::mouseClick(editor->chooseTargetButton(), Qt::LeftButton);
    EXPECT_EQ(editor->problemLabel()->text(),
              u"The source and the target must be separate folders, neither inside the other."_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    chosenFolder = TestHome::path() + u"/Backup"_s;
    QDir().mkpath(*chosenFolder);
    QTest::mouseClick(editor->chooseTargetButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->problemLabel()->isVisible());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// Each field's title says which field it is: no two shown titles are the same.
TEST_F(SyncEditorTest, NoTwoFieldsShareATitle)
{
    SyncTask task = namedTask();
    task.targetPath = TestHome::path() + u"/Backup"_s;
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "a local target" : "a target on a server");
        open(task);
        // Index 0 is the local target and 1 the server. The form is opened anew for each, so one
        // choice does not carry over to the next.
        editor->targetKindPicker()->setCurrentIndex(kind);
        QStringList titles;
        for (QLabel* label : editor->findChildren<QLabel*>())
            if (label->isVisibleTo(editor) && !qobject_cast<MiddleElidedLabel*>(label) && !label->text().isEmpty())
                titles.append(label->text());
        QStringList unique = titles;
        unique.removeDuplicates();
        EXPECT_EQ(titles.size(), unique.size()) << titles.join(u" | "_s).toStdString();
    }
}

TEST_F(SyncEditorTest, SaveNeedsANameBeyondBlanksAndKeepsItAsTyped)
{
    SyncTask task = namedTask();
    task.targetPath = TestHome::path() + u"/Backup"_s;
    open(task);
    type(editor->nameField(), u" \t\u00a0 "_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "blanks, tabs and no-break spaces are no name";
    type(editor->nameField(), u"  Photos  "_s);
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    // Blanks matter for the question whether there is a name, but they are not trimmed from the
    // name that is saved. The id shows that the task was changed and not copied as a new one.
    EXPECT_EQ(saved[0].name, u"  Photos  "_s);
    EXPECT_EQ(saved[0].id, task.id);

    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    // The callbacks leave the form open, so Escape can follow the save. It has to count as a
    // cancel and must not save again.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(SyncEditorTest, AnSFTPTargetWithoutSavedSites)
{
    open(namedTask());
    editor->targetKindPicker()->setFocus();
    QTest::keyClick(editor->targetKindPicker(), Qt::Key_Down);
    ASSERT_TRUE(editor->serverPicker()->isVisible());
    // With no stored sites the picker holds this one line instead of being empty.
    EXPECT_EQ(choices(editor->serverPicker()), QStringList{u"No saved SFTP sites"_s});
    EXPECT_EQ(editor->serverFolderField()->text(), QString());
    EXPECT_EQ(editor->problemLabel()->text(), u"Choose the target folder."_s);
    EXPECT_FALSE(editor->chooseTargetButton()->isVisible());

    type(editor->serverFolderField(), u"var/www"_s);
    EXPECT_EQ(editor->problemLabel()->text(), u"Choose the target folder."_s) << "a server folder starts with /";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->serverFolderField(), u"/var/www"_s);
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // Back to a local target: the path is cleared.
    editor->targetKindPicker()->setFocus();
    // Leaving the server has to drop its folder too: /var/www would otherwise be taken for a
    // folder on this machine.
    QTest::keyClick(editor->targetKindPicker(), Qt::Key_Up);
    EXPECT_FALSE(editor->task().remoteServer.has_value());
    EXPECT_EQ(editor->task().targetPath, QString());
    EXPECT_TRUE(editor->chooseTargetButton()->isVisible());
    EXPECT_FALSE(editor->serverPicker()->isVisible());
}

TEST_F(SyncEditorTest, SavedSitesAreReadFromTheStoredList)
{
    const SFTPServer web{u"web.example.org"_s, u"deploy"_s, 22, u"/srv/www"_s};
    const SFTPServer nas{u"nas.local"_s, u""_s, 2222, u"/volume1"_s};
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        QList<SFTPServer> expected;
    };
    const Case cases[] = {
        {"two sites", sitesJSON({web, nas}), {web, nas}},
        {"absent", std::nullopt, {}},
        {"not JSON", QByteArray("\x01garbage{"), {}},
        {"not a list of sites", QByteArray(R"({"host": "x"})"), {}},
    };
    for (const Case& c : cases) {
        if (c.stored)
            storeSites(*c.stored);
        else
            UserDefaults::standard().remove(QString::fromLatin1(SFTPModel::recentServersKey));
        // The absent case comes after one that stored two sites, so the key has to be removed for
        // it, not merely left alone.
        EXPECT_EQ(SyncEditor::savedSFTPSites(), c.expected) << c.name;
    }

    // The last case left unusable data behind, so the two sites are stored again.
    storeSites(sitesJSON({web, nas}));
    SyncTask task = namedTask();
    task.direction = SyncTask::Direction::twoWay;
    open(task);
    EXPECT_TRUE(editor->directionPicker()->isVisible());
    editor->targetKindPicker()->setFocus();
    QTest::keyClick(editor->targetKindPicker(), Qt::Key_Down);
    EXPECT_EQ(choices(editor->serverPicker()), (QStringList{u"deploy@web.example.org"_s, u"nas.local:2222"_s}));
    EXPECT_EQ(editor->serverPicker()->currentIndex(), 0);
    EXPECT_EQ(editor->serverFolderField()->text(), u"/srv/www"_s);
    // The task was opened as two-way. Choosing a server turns it into one-way and hides the
    // direction, since a server target offers no choice there.
    EXPECT_EQ(editor->task().direction, SyncTask::Direction::oneWay);
    EXPECT_FALSE(editor->directionPicker()->isVisible());

    // Another site keeps the folder typed.
    editor->serverPicker()->setFocus();
    QTest::keyClick(editor->serverPicker(), Qt::Key_Down);
    EXPECT_EQ(editor->task().remoteServer, nas);
    // The folder came from the first site and stays /srv/www; the second site's own /volume1 does
    // not replace it.
    EXPECT_EQ(editor->task().targetPath, u"/srv/www"_s);

    // A stored task's server that is no longer saved stays a choice.
    SyncTask stored = namedTask();
    stored.remoteServer = SFTPServer{u"old.example.org"_s, u"me"_s, 22, u"/"_s};
    stored.targetPath = u"/data"_s;
    open(stored);
    EXPECT_EQ(choices(editor->serverPicker()),
              (QStringList{u"deploy@web.example.org"_s, u"nas.local:2222"_s, u"me@old.example.org"_s}));
    // The two saved sites come first and the task's own server is added as the third choice, index
    // 2. Without it, opening an old task would switch it to another server.
    EXPECT_EQ(editor->serverPicker()->currentIndex(), 2);
}

TEST_F(SyncEditorTest, RowsFollowTheDirectionAndTheUnattendedSettings)
{
    SyncTask task = namedTask();
    open(task);
    EXPECT_TRUE(editor->extrasPicker()->isVisible());
    EXPECT_FALSE(editor->deletionsToggle()->isVisible());
    EXPECT_FALSE(editor->unattendedNote()->isVisible());

    editor->directionPicker()->setFocus();
    QTest::keyClick(editor->directionPicker(), Qt::Key_Down);
    EXPECT_EQ(editor->task().direction, SyncTask::Direction::twoWay);
    EXPECT_FALSE(editor->extrasPicker()->isVisible());
    EXPECT_TRUE(editor->deletionsToggle()->isVisible());

    QTest::mouseClick(editor->whenConnectedToggle(), Qt::LeftButton);
    EXPECT_TRUE(editor->unattendedNote()->isVisible());
    QTest::mouseClick(editor->whenConnectedToggle(), Qt::LeftButton);
    // The note depends on both ways to run unattended. The switch is turned off again here, so
    // that the schedule alone has to bring the note back below.
    EXPECT_FALSE(editor->unattendedNote()->isVisible());
    editor->scheduleFields()->kindPicker()->setFocus();
    QTest::keyClick(editor->scheduleFields()->kindPicker(), Qt::Key_Down);
    EXPECT_EQ(editor->task().schedule, Schedule::daily(21, 0));
    EXPECT_TRUE(editor->unattendedNote()->isVisible());

    // An SFTP task with its hidden switch still on shows the note too.
    SyncTask remote = namedTask();
    remote.remoteServer = SFTPServer{u"web"_s, u""_s, 22, u"/"_s};
    remote.targetPath = u"/www"_s;
    // The switch is hidden for a server target, but its value still counts for the note and is
    // kept when the task is saved.
    remote.runsWhenConnected = true;
    open(remote);
    EXPECT_FALSE(editor->whenConnectedToggle()->isVisible());
    EXPECT_TRUE(editor->unattendedNote()->isVisible());
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].runsWhenConnected) << "hidden fields are saved as they are";
}

TEST_F(SyncEditorTest, LeaveOutPatternsAreSplitTrimmedAndShownAgain)
{
    SyncTask task = namedTask();
    task.targetPath = TestHome::path() + u"/Backup"_s;
    open(task);
    type(editor->excludesField(), u" node_modules ,, *.tmp, , build/* "_s);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].excludes, (QStringList{u"node_modules"_s, u"*.tmp"_s, u"build/*"_s}));
    open(saved[0]);
    EXPECT_EQ(editor->excludesField()->text(), u"node_modules, *.tmp, build/*"_s);
}

} // namespace
