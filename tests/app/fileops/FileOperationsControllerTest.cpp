/*
 * Runs a window's file commands against real folders, the home Trash and the clipboard, then
 * compares the disk with what was asked, alerted, logged and made undoable. The fixture joins a
 * two-pane model, a plain widget and the controller, and installs a presenter that records each
 * question and answers it within the same call. Questions can therefore be read as soon as a
 * command returns, while trashing, deleting and transfers finish later and are waited for. The
 * activity log, undo history and job list are process-wide, so tests take counts beforehand or
 * look at the newest entry.
 */
#include "app/explorer/FileOperationsController.h"

#include "app/activity/ActivityLogView.h"
#include "app/activity/UndoConfirmation.h"

#include "app/fileops/ActivityLog.h"
#include "core/transfer/TransferPlanner.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferConfirmView.h"
#include "app/fileops/TransferJob.h"
#include "app/fileops/UndoHistory.h"
#include "app/menus/FileMenuAction.h"
#include "app/organize/BatchRenameView.h"
#include "app/organize/SegmentedPicker.h"
#include "app/remote/RemoteFolderModel.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/Trash.h"
#include "core/transfer/FileActions.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

// Answers every question as told and records it.
struct AnsweringPresenter : FileAlertPresenter {
    // Keeps a copy of the question, so it can be read after the command has returned. The flag
    // records only whether a window was passed along.
    struct Asked {
        FileQuestion question;
        bool windowModal = false;
    };
    // Joins both parts with a newline, so that one string compare covers them: "Could not undo
    // “Rename”" and its reason become two lines of one entry.
    void alert(const QString& message, const QString& informativeText) override
    {
        alerts.append(message + (informativeText.isEmpty() ? QString() : u"\n"_s + informativeText));
    }
    void alert(QWidget* window, const QString& message) override
    {
        Q_UNUSED(window);
        alerts.append(message);
    }
    // The order matters: the question is recorded, then whileOpen may change the disk, and only
    // then the answer goes out. Whatever whileOpen does thus falls between asking and confirming.
    // The answer runs inside this call, so follow-up work has been started by the time the command
    // returns.
    void ask(QWidget* window, const FileQuestion& question, Answer answer) override
    {
        asked.append({question, window != nullptr});
        if (whileOpen)
            whileOpen(question);
        // Without a fieldAnswer the proposed text goes back unchanged, as if the user had pressed
        // the button without typing; a question with no field gets an empty string.
        if (answer)
            answer(confirm, fieldAnswer ? *fieldAnswer : question.field.value_or(QString()));
    }
    // The prompt is recorded even when no folder is set. In that case the callback is not run,
    // which is how a cancelled chooser looks to the controller.
    void chooseFolder(QWidget* window, const QString& prompt, const QString& message,
                      std::function<void(const QUrl&)> chosen) override
    {
        Q_UNUSED(window);
        Q_UNUSED(message);
        prompts.append(prompt);
        if (folder && chosen)
            chosen(*folder);
    }

    // True by default, so a test that only wants to read a deleting question must set it to false
    // before the command.
    bool confirm = true;
    // Runs while a question is open, before it is answered (another program at work).
    std::function<void(const FileQuestion&)> whileOpen;
    std::optional<QString> fieldAnswer;
    std::optional<QUrl> folder;
    QStringList alerts;
    QList<Asked> asked;
    QStringList prompts;
};

// Gives each test fresh folders a, b and c, with a in pane 0 and b in pane 1; c is in neither and
// serves as a third place.
class FileOperationsControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made canonical because the tests compare paths as strings with those from the log and
        // from trash-list; a link within the scratch path would make equal places look different.
        root_ = QDir(TestHome::makeScratchFolder(u"fileops"_s)).canonicalPath();
        for (const char* name : {"a", "b", "c"})
            ASSERT_TRUE(QDir().mkpath(root_ + u'/' + QLatin1String(name)));
        // The presenter is a member of the fixture and is installed by address, so TearDown has to
        // take it out again before the fixture goes. The same holds for the beep hook, which
        // captures this.
        FileAlertPresenter::install(&presenter_);
        SystemBeep::setHook([this] { ++beeps_; });
        // The preferences are shared by the process, so the layout is set here rather than relying
        // on what an earlier test left.
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        model_ = std::make_unique<RuduzovaModel>(folder("a"), folder("b"));
        model_->setSplitMode(SplitMode::horizontal);
        window_ = std::make_unique<QWidget>();
        controller_ = std::make_unique<FileOperationsController>(model_.get(), window_.get());
        // Lets commands given to the model, such as the batch rename started with perform, reach
        // this controller.
        model_->fileOperations = controller_.get();
    }
    // The controller goes first, while the presenter and the beep hook are still in place. The cut
    // mark is process-wide; cleared here, it cannot turn a later test's paste into a move.
    void TearDown() override
    {
        controller_.reset();
        FileAlertPresenter::install(nullptr);
        SystemBeep::setHook({});
        Pasteboard::setCutChangeCount(std::nullopt);
    }

    QUrl folder(const char* name) const { return QUrl::fromLocalFile(root_ + u'/' + QLatin1String(name)); }
    QString path(const QString& relative) const { return root_ + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // Creates missing parent folders and replaces the content of a file already there, which some
    // tests use to play another program. The file is closed when the function returns, so the data
    // is on disk for the command that follows.
    QUrl makeFile(const QString& relative, const QByteArray& data = "data") const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return url(relative);
    }
    static FileItem item(const QUrl& url) { return FileItem::fromURL(url, false); }
    static QList<FileItem> items(const QList<QUrl>& urls)
    {
        QList<FileItem> result;
        for (const QUrl& url : urls)
            result.append(item(url));
        return result;
    }
    // QFileInfo::exists follows links and reports one with a missing target as absent; the second
    // check counts such a link as present.
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

    // trash-cli's view of the home Trash: the original paths, sorted.
    static QStringList trashList()
    {
        // Asks a separate program, so the result does not depend on the application's own reading
        // of the Trash.
        QProcess process;
        process.start(u"trash-list"_s, {});
        EXPECT_TRUE(process.waitForFinished(30000));
        QStringList paths;
        // A line holds date, time and path, as in "2026-12-01 10:00:00 /x/a b.txt". Taking
        // everything from the third field on keeps the spaces in the path.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            paths.append(line.section(u' ', 2));
        paths.sort();
        return paths;
    }

    // Counts only signals that arrive after this call, so it belongs directly after the command,
    // with no event loop run in between. An assertion that fails here ends the helper, not the
    // calling test.
    void waitForFileAction(int count = 1)
    {
        QSignalSpy finished(controller_.get(), &FileOperationsController::fileActionFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= count; }, vorelWaitMilliseconds(20000)));
    }
    static void waitForJobs()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return !OperationCenter::shared().isBusy(); }, vorelWaitMilliseconds(20000)));
    }
    // The job list is shared and its last entry is the newest. After a command that queued nothing
    // this is an earlier job, or null if there has been none. The shared pointer keeps the job
    // alive for the caller.
    static std::shared_ptr<TransferJob> lastJob()
    {
        const auto& jobs = OperationCenter::shared().jobs();
        return jobs.isEmpty() ? nullptr : jobs.last();
    }

    // A member function rather than a test body because two tests run it: the one that arranges
    // for an ordinary user, and the disabled one meant to run as that user.
    void textsInTheWindowsOwnWords();

    QString root_;
    AnsweringPresenter presenter_;
    int beeps_ = 0;
    std::unique_ptr<RuduzovaModel> model_;
    std::unique_ptr<QWidget> window_;
    // Declared after the model and the window whose raw pointers it was given, so that it is also
    // destroyed before them.
    std::unique_ptr<FileOperationsController> controller_;
};


// ---------------------------------------------------------------- trash and delete

TEST_F(FileOperationsControllerTest, MoveToTrashPutsItemsInTheTrashAndEmptyTrashEmptiesIt)
{
    const QUrl one = makeFile(u"a/one.txt"_s);
    const QUrl two = makeFile(u"a/two.txt"_s);
    // Created before the command, since a spy sees only the signals sent after it was connected.
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    controller_->moveToTrash(items({one, two}));
    waitForFileAction();

    EXPECT_TRUE(presenter_.asked.isEmpty());
    EXPECT_FALSE(exists(one.toLocalFile()));
    EXPECT_EQ(trashList(), (QStringList{one.toLocalFile(), two.toLocalFile()}));
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Move to Trash"_s);
    ASSERT_FALSE(ActivityLog::shared().records().isEmpty());
    const ActivityRecord& record = ActivityLog::shared().records().last();
    EXPECT_EQ(record.originName, u"Move to Trash"_s);
    // One command makes one record, with a change for each item in the order given.
    ASSERT_EQ(record.changes.size(), 2);
    EXPECT_EQ(record.changes.first().kind, ActivityRecord::Change::Kind::trashed);
    EXPECT_EQ(record.changes.first().from, one.toLocalFile());
    ASSERT_FALSE(announced.isEmpty());
    // The first argument lists the folders that changed. Both files came from the same one, so it
    // appears once.
    EXPECT_EQ(announced.first().at(0).toStringList(), QStringList{folder("a").toLocalFile()});

    controller_->emptyTrash();
    ASSERT_EQ(presenter_.asked.size(), 1);
    // A reference into the presenter's list, good only until the next question is appended or the
    // list is cleared.
    const FileQuestion& question = presenter_.asked.first().question;
    EXPECT_EQ(question.message, u"Empty the Trash?"_s);
    EXPECT_EQ(question.informativeText, u"2 items will be deleted permanently. This cannot be undone."_s);
    EXPECT_EQ(question.buttons, (QStringList{u"Empty Trash"_s, u"Cancel"_s}));
    EXPECT_TRUE(question.destructive);
    waitForFileAction();

    EXPECT_TRUE(trashList().isEmpty());
    // A Trash entry is a pair, the item in files and its record in info. trash-list goes by the
    // records, so an item left without one would not show there; both folders are therefore looked
    // at.
    EXPECT_TRUE(TreeCompare::names(Trash::homeTrash() + "/files").isEmpty());
    EXPECT_TRUE(TreeCompare::names(Trash::homeTrash() + "/info").isEmpty());
    EXPECT_EQ(ActivityLog::shared().records().last().originName, u"Empty Trash"_s);
    EXPECT_EQ(ActivityLog::shared().records().last().changes.first().kind, ActivityRecord::Change::Kind::deleted);

    controller_->emptyTrash();
    EXPECT_EQ(presenter_.alerts, QStringList{u"The Trash is already empty."_s});
}

TEST_F(FileOperationsControllerTest, EmptyTrashCountsWhatIsThereAndAMissingTrashIsEmpty)
{
    const QByteArray files = Trash::homeTrash() + "/files";
    struct Case {
        const char* label;
        QList<QByteArray> entries; // in files/
        QString alert;             // when it does not ask
        QString informative;       // when it asks
    };
    // The cases build on each other: nothing is removed in between, so the last one adds five
    // items next to the .DS_Store of the second. That file is not counted, hence 5 in the text but
    // 6 names on disk at the end.
    const QList<Case> cases = {
        {"no Trash folder", {}, u"The Trash is already empty."_s, {}},
        {"only .DS_Store", {".DS_Store"}, u"The Trash is already empty."_s, {}},
        {"five and .DS_Store", {".DS_Store", "1", "2", "3", "4", "5"}, {},
         u"5 items will be deleted permanently. This cannot be undone."_s},
    };
    // The questions are only read. Confirming would empty the folder that the check after the loop
    // counts.
    presenter_.confirm = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        presenter_.alerts.clear();
        presenter_.asked.clear();
        for (const QByteArray& name : c.entries) {
            // Made within the loop over the entries, so the first case, which has none, really
            // runs without a Trash folder.
            QDir().mkpath(QString::fromUtf8(files));
            QFile(QString::fromUtf8(files + '/' + name)).open(QIODevice::WriteOnly);
        }
        controller_->emptyTrash();
        if (c.alert.isEmpty()) {
            ASSERT_EQ(presenter_.asked.size(), 1);
            EXPECT_EQ(presenter_.asked.first().question.informativeText, c.informative);
            EXPECT_TRUE(presenter_.alerts.isEmpty());
        } else {
            EXPECT_EQ(presenter_.alerts, QStringList{c.alert});
            EXPECT_TRUE(presenter_.asked.isEmpty());
        }
    }
    // Cancelled: everything is still there.
    EXPECT_EQ(TreeCompare::names(files).size(), 6);

    // A Trash whose files/ cannot be listed.
    ASSERT_TRUE(QDir(QString::fromUtf8(files)).removeRecursively());
    // A plain file in the place of the folder: something is there but cannot be listed, which has
    // to read differently from a Trash that is missing or empty.
    QFile(QString::fromUtf8(files)).open(QIODevice::WriteOnly);
    presenter_.alerts.clear();
    controller_->emptyTrash();
    EXPECT_EQ(presenter_.alerts, QStringList{u"The Trash cannot be opened."_s});
}

TEST_F(FileOperationsControllerTest, TrashingWhatIsAlreadyInTheTrashDeletesAfterAsking)
{
    // The items are written straight into the Trash's files folder, without records in info, so
    // they count as trashed by where they lie.
    const QByteArray files = Trash::homeTrash() + "/files";
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(files)));
    QList<QUrl> trashed;
    for (const char* name : {"x", "y", "z"}) {
        QFile file(QString::fromUtf8(files + '/' + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        trashed.append(QUrl::fromLocalFile(file.fileName()));
    }
    // Everything selected is in the Trash already, so the question comes at once instead of after
    // a failed attempt; this is why it can be checked before any waiting.
    controller_->moveToTrash(items(trashed));
    ASSERT_EQ(presenter_.asked.size(), 1);
    EXPECT_EQ(presenter_.asked.first().question.message, u"Delete 3 items permanently?"_s);
    EXPECT_EQ(presenter_.asked.first().question.buttons, (QStringList{u"Delete Permanently"_s, u"Cancel"_s}));
    EXPECT_TRUE(presenter_.asked.first().windowModal);
    waitForFileAction();
    EXPECT_TRUE(TreeCompare::names(files).isEmpty());
    EXPECT_EQ(ActivityLog::shared().records().last().originName, u"Delete Permanently"_s);

    // One inside the Trash and one outside: both are offered to the Trash. The
    // Trash takes nothing of its own back, so that one is then offered for
    // deletion.
    presenter_.asked.clear();
    // Declining the offer leaves "w" where it is, so the end of this test can tell an offer from a
    // deletion already carried out.
    presenter_.confirm = false;
    QFile again(QString::fromUtf8(files + "/w"));
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    const QUrl outside = makeFile(u"a/v.txt"_s);
    controller_->moveToTrash(items({QUrl::fromLocalFile(again.fileName()), outside}));
    waitForFileAction();
    EXPECT_FALSE(exists(outside.toLocalFile()));
    EXPECT_TRUE(trashList().contains(outside.toLocalFile()));
    // One question for two items: the outside one went to the Trash without asking, and only the
    // refused one is counted and named.
    ASSERT_EQ(presenter_.asked.size(), 1);
    EXPECT_EQ(presenter_.asked.first().question.message, u"1 items could not be moved to the Trash"_s);
    EXPECT_TRUE(presenter_.asked.first().question.informativeText.startsWith(u"w\n\n"_s));
    EXPECT_TRUE(exists(again.fileName()));

    // An empty selection beeps and asks nothing, once for each of the two commands.
    controller_->moveToTrash({});
    controller_->deletePermanently({});
    EXPECT_EQ(beeps_, 2);
}

// Undoing a move to the Trash after the Trash was emptied names the user's
// item, not the name the Trash gave it ("hi 2.txt").
TEST_F(FileOperationsControllerTest, UndoAfterEmptyTrashSaysTheItemIsNoLongerInTheTrash)
{
    // Trashing the same name twice makes the Trash call the second one "hi 2.txt". The undo below
    // takes the newest step, which is exactly that item.
    for (int round = 0; round < 2; ++round) {
        controller_->moveToTrash(items({makeFile(u"a/hi.txt"_s)}));
        waitForFileAction();
    }
    ASSERT_TRUE(exists(QString::fromUtf8(Trash::homeTrash() + "/files/hi 2.txt")));
    controller_->emptyTrash();
    waitForFileAction();
    presenter_.alerts.clear();
    // Undo still reaches the move to the Trash although the Trash was emptied afterwards: emptying
    // adds no undo step of its own on top.
    FileUndo::shared().manager().undo();
    EXPECT_EQ(presenter_.alerts, QStringList{u"Could not undo “Move to Trash”\n“hi.txt” is no longer in the Trash."_s});
}

// The Activity window's undo sheets name a trashed item as the user knew it
// ("hi.txt"), never by the name the Trash gave it ("hi 2.txt"): while it is
// in the Trash, once the Trash was emptied, and in the Empty Trash run.
TEST_F(FileOperationsControllerTest, ActivityUndoSheetsNameTrashedItemsAsTheUserKnewThem)
{
    // Searches from the end because new runs are appended and the log may hold several of the same
    // name. With no match it gives a default record, whose id will not find a row.
    const auto newestRun = [](const QString& name) {
        const QList<ActivityRecord> runs = ActivityLog::shared().records();
        const auto found = std::find_if(runs.crbegin(), runs.crend(),
                                        [&](const ActivityRecord& run) { return run.originName == name; });
        return found == runs.crend() ? ActivityRecord() : *found;
    };
    // The lines of the run's sheet, opened with its row's Undo as the user does.
    const auto sheetLines = [](const ActivityRecord& run) {
        ActivityLogView view(ActivityLog::shared(), std::nullopt);
        view.resize(720, 460);
        view.show();
        QWidget* row = nullptr;
        // EXPECT rather than ASSERT, because this lambda returns a value and ASSERT can only leave
        // a function that returns nothing. The missing row is dealt with just below by returning a
        // line that matches no expectation.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (row = view.findChild<QWidget*>(run.id.toString(QUuid::WithoutBraces))) != nullptr; },
            vorelWaitMilliseconds(5000)));
        auto* undo = row ? row->findChild<QPushButton*>(u"undo"_s) : nullptr;
        if (!undo)
            return QStringList{u"no Undo"_s};
        QTest::mouseClick(undo, Qt::LeftButton);
        QStringList lines;
        if (UndoConfirmation* sheet = view.confirmation()) {
            for (int i = 0; i < sheet->list()->count(); ++i)
                lines.append(sheet->list()->item(i)->text());
            // Escape closes the sheet without undoing anything, so the same run can be opened
            // again in the next case.
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        return lines;
    };
    for (int round = 0; round < 2; ++round) {
        controller_->moveToTrash(items({makeFile(u"a/hi.txt"_s)}));
        waitForFileAction();
    }
    ASSERT_TRUE(exists(QString::fromUtf8(Trash::homeTrash() + "/files/hi 2.txt")));
    // Kept as a copy: the first two cases look at this one run, before and after the Trash is
    // emptied.
    const ActivityRecord trashed = newestRun(u"Move to Trash"_s);
    // The sheet writes the home folder as "~". With a home of /home/ana, the path /home/ana/t/a
    // becomes "~/t/a"; this needs the scratch folder to lie inside the home folder.
    const QString folderShown = u"~"_s + path(u"a"_s).mid(QDir::homePath().size());
    const auto emptyTheTrash = [this] {
        controller_->emptyTrash();
        waitForFileAction();
    };
    struct Sheet {
        const char* when;
        std::function<void()> before; // may be empty
        // A function, not a record, because the Empty Trash run does not exist yet when the list
        // is built; the second case creates it.
        std::function<ActivityRecord()> run;
        QStringList lines;
    };
    // The order of the cases counts, as the second empties the Trash for the third. Trashing twice
    // made two runs of one item each, so the first two sheets have one line, while emptying took
    // both items in one run and shows two.
    const QList<Sheet> sheets{
        {"in the Trash", {}, [&] { return trashed; }, {u"Put back hi.txt → %1"_s.arg(folderShown)}},
        {"once the Trash was emptied", emptyTheTrash, [&] { return trashed; }, {u"Leave alone hi.txt: it is gone"_s}},
        {"the Empty Trash run", {}, [&] { return newestRun(u"Empty Trash"_s); },
         {u"Cannot be undone: hi.txt"_s, u"Cannot be undone: hi.txt"_s}},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.when);
        if (sheet.before)
            sheet.before();
        EXPECT_EQ(sheetLines(sheet.run()), sheet.lines);
    }
}

// Where a disk holds no Trash and none can be made there, the question that
// offers to delete permanently names the disk's Trash folder as what cannot
// be made or used, not as a file the user tried to open; its message and
// buttons stay.
TEST_F(FileOperationsControllerTest, ADiskWhereNoTrashCanBeMadeNamesItsTrashFolder)
{
    const QByteArray disk = QFile::encodeName(path(u"disk"_s));
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    // A disk of its own, so that its Trash folder is looked for at the top of this mount rather
    // than in the home folder. Without the right to mount, the test is skipped with the reason.
    ScratchMount mount(disk, "8m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    // The Trash folder of one user at the top of a disk carries the numeric user id; for user 1000
    // it is ".Trash-1000".
    const QByteArray trash = disk + "/.Trash-" + QByteArray::number(qulonglong(::geteuid()));
    const auto remount = [&](unsigned long readOnly) {
        // A remount sets the flags anew, so the ones to keep are repeated. Passing MS_RDONLY makes
        // the disk read-only, passing 0 makes it writable again.
        return ::mount(nullptr, disk.constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | readOnly, nullptr) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool()> block;
        std::function<bool()> unblock;
    };
    // Each block is undone at the end of its round. Left in place, the read-only disk would take
    // no new file.
    const Case cases[] = {
        {"a file in the Trash folder's place",
         [&] { return QFile(QFile::decodeName(trash)).open(QIODevice::WriteOnly); },
         [&] { return QFile::remove(QFile::decodeName(trash)); }},
        {"a read-only disk", [&] { return remount(MS_RDONLY); }, [&] { return remount(0); }},
    };
    presenter_.confirm = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the block, since the second case allows no writing afterwards.
        const QUrl notes = makeFile(u"disk/notes.txt"_s);
        ASSERT_TRUE(c.block());
        presenter_.asked.clear();
        controller_->moveToTrash(items({notes}));
        waitForFileAction();
        ASSERT_EQ(presenter_.asked.size(), 1);
        EXPECT_EQ(presenter_.asked.first().question.message, u"1 items could not be moved to the Trash"_s);
        EXPECT_EQ(presenter_.asked.first().question.informativeText,
                  u"notes.txt\n\nThis disk’s Trash folder “%1” cannot be made or used.\n\n"
                  u"Deleted items do not go to the Trash and cannot be recovered."_s.arg(QFile::decodeName(trash)));
        EXPECT_EQ(presenter_.asked.first().question.buttons, (QStringList{u"Delete Permanently"_s, u"Cancel"_s}));
        EXPECT_TRUE(exists(notes.toLocalFile()));
        ASSERT_TRUE(c.unblock());
    }
}

// Every question that deletes for good (Delete Permanently, Delete or
// Move to Trash on what is in the Trash, the offer after the Trash refused
// an item, Empty Trash) deletes what it named as it was when it asked:
// another item that another program put at the name while the question was
// open stays, and the answer names it; the named item itself goes whatever
// was written into it, and a named folder with whatever came into it.
TEST_F(FileOperationsControllerTest, ADeleteTakesOnlyTheItemsItsQuestionNamed)
{
    // Four ways to a deleting question times four changes made while it is open gives 16 rounds,
    // all run against the same Trash folder.
    const QByteArray trashFiles = Trash::homeTrash() + "/files";
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(trashFiles)));
    enum class Road { deletePermanently, alreadyInTheTrash, refusedByTheTrash, emptyTrash };
    const struct {
        Road road;
        const char* what;
    } roads[] = {
        {Road::deletePermanently, "Delete Permanently"},
        {Road::alreadyInTheTrash, "Move to Trash of an item in the Trash"},
        {Road::refusedByTheTrash, "the offer after the Trash refused it"},
        {Road::emptyTrash, "Empty Trash"},
    };
    enum class Change { swappedForAFolder, swappedForALink, writtenTo, nameAddedInside };
    const struct {
        Change change;
        const char* what;
        // True where the name holds a different item by the time of the answer, so that item must
        // survive. False where it is still the same item with other content, which must go.
        bool stays;
    } changes[] = {
        {Change::swappedForAFolder, "swapped for a folder of three files", true},
        {Change::swappedForALink, "swapped for a link", true},
        {Change::writtenTo, "written to", false},
        {Change::nameAddedInside, "a name added inside the named folder", false},
    };
    int number = 0;
    for (const auto& road : roads) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(road.what) + ", " + change.what);
            presenter_.alerts.clear();
            presenter_.asked.clear();
            const bool inTrash = road.road != Road::deletePermanently;
            // The counter gives every round its own name (x0.txt, x1.txt, x2.txt, x3, x4.txt and
            // so on). The log keeps the records of earlier rounds, and the search by path below
            // relies on no path coming back.
            const QString name = u"x%1"_s.arg(number++) + (change.change == Change::nameAddedInside ? u""_s : u".txt"_s);
            const QString x = inTrash ? QString::fromUtf8(trashFiles) + u'/' + name : path(u"a/"_s + name);
            const QByteArray xBytes = FileOps::encodePath(x);
            if (change.change == Change::nameAddedInside) {
                ASSERT_TRUE(QDir().mkpath(x));
                TestFiles::writeFile(xBytes + "/mine.txt", "mine");
            } else {
                TestFiles::writeFile(xBytes, "xxxxxx");
            }
            QByteArray theirs; // what another program left at the name
            // Runs inside the presenter after the question is recorded and before it is confirmed,
            // which is the moment another program could interfere.
            presenter_.whileOpen = [&](const FileQuestion& question) {
                // Acts only on questions whose first button deletes; for others the item stays
                // untouched.
                if (question.buttons.value(0) != u"Delete Permanently"_s && question.buttons.value(0) != u"Empty Trash"_s)
                    return;
                switch (change.change) {
                case Change::swappedForAFolder:
                    // Removing the file and making a folder puts a different item at the same
                    // path, so a check that goes by the path alone would not notice the swap.
                    ASSERT_EQ(::unlink(xBytes.constData()), 0);
                    ASSERT_EQ(::mkdir(xBytes.constData(), 0755), 0);
                    for (const QByteArray file : {"1.txt", "2.txt", "3.txt"})
                        TestFiles::writeFile(xBytes + '/' + file, "theirs " + file);
                    theirs = "1.txt 2.txt 3.txt";
                    break;
                case Change::swappedForALink:
                    ASSERT_EQ(::unlink(xBytes.constData()), 0);
                    ASSERT_EQ(::symlink("elsewhere", xBytes.constData()), 0);
                    theirs = "link";
                    break;
                case Change::writtenTo: {
                    QFile file(x);
                    // Appending keeps the same file and changes only its size and time, so a check
                    // that went by those would wrongly spare it.
                    ASSERT_TRUE(file.open(QIODevice::Append));
                    file.write(" and more");
                    break;
                }
                case Change::nameAddedInside:
                    TestFiles::writeFile(xBytes + "/theirs.txt", "theirs");
                    break;
                }
            };
            // How many finished actions to wait for. A single command normally ends in one.
            int actions = 1;
            switch (road.road) {
            case Road::deletePermanently:
                controller_->deletePermanently(items({QUrl::fromLocalFile(x)}));
                break;
            case Road::alreadyInTheTrash:
                controller_->moveToTrash(items({QUrl::fromLocalFile(x)}));
                break;
            case Road::refusedByTheTrash:
                // The Trash takes nothing of its own back; the other item goes there.
                controller_->moveToTrash(items({QUrl::fromLocalFile(x), makeFile(u"a/other%1.txt"_s.arg(number))}));
                // Two actions finish here: first the move to the Trash, which takes the other item
                // and refuses this one, then the deletion confirmed from the offer that follows.
                actions = 2;
                break;
            case Road::emptyTrash:
                controller_->emptyTrash();
                break;
            }
            waitForFileAction(actions);
            // The callback refers to variables of this round, so it must be gone before they are.
            presenter_.whileOpen = nullptr;
            ASSERT_FALSE(presenter_.asked.isEmpty());
            EXPECT_EQ(presenter_.asked.last().question.buttons.value(0),
                      road.road == Road::emptyTrash ? u"Empty Trash"_s : u"Delete Permanently"_s);

            // Looks through the whole log for a deletion of this exact path. A swapped item must
            // leave no such record, since nothing the question named was deleted.
            bool recordedDeleted = false;
            for (const ActivityRecord& run : ActivityLog::shared().records())
                for (const ActivityRecord::Change& made : run.changes)
                    recordedDeleted = recordedDeleted || (made.kind == ActivityRecord::Change::Kind::deleted && made.from == x);
            if (change.stays) {
                // The link points to "elsewhere", which is not created, so this has to see the
                // link itself and not its target.
                const auto now = FileStat::of(xBytes);
                ASSERT_TRUE(now.has_value()) << "what the other program put there stays";
                if (change.change == Change::swappedForALink)
                    EXPECT_TRUE(now->isSymlink());
                else
                    EXPECT_EQ(TreeCompare::names(xBytes).join(' '), theirs);
                EXPECT_EQ(presenter_.alerts,
                          QStringList{u"“%1” was replaced after the question, so it was not deleted."_s.arg(name)});
                EXPECT_FALSE(recordedDeleted);
                // Cleared away by the test, because what stays in the Trash would otherwise be
                // taken up by the next round that empties it.
                ASSERT_TRUE(FileOps::removeRecursive(xBytes).has_value());
            } else {
                EXPECT_FALSE(FileStat::exists(xBytes)) << "the named item goes";
                EXPECT_TRUE(presenter_.alerts.isEmpty()) << presenter_.alerts.join(u'\n').toStdString();
                EXPECT_TRUE(recordedDeleted);
            }
        }
    }
}

TEST_F(FileOperationsControllerTest, ThePermanentDeleteTextListsEightNamesAtMost)
{
    // Only the names go into the text, so these paths need not exist.
    const auto urls = [](int count) {
        QList<QUrl> list;
        for (int i = 1; i <= count; ++i)
            list.append(QUrl::fromLocalFile(u"/f/item%1"_s.arg(i)));
        return list;
    };
    const QString warning = u"Deleted items do not go to the Trash and cannot be recovered."_s;
    struct Case {
        int count;
        QString detail;
        QString text;
    };
    // Up to 8 names are listed in full; from 12, the first 8 are shown and 12 - 8 = 4 are counted.
    // A detail, where there is one, stands between the names and the warning, with an empty line
    // on either side.
    const QList<Case> cases = {
        {2, {}, u"item1\nitem2\n\n"_s + warning},
        {8, {}, u"item1\nitem2\nitem3\nitem4\nitem5\nitem6\nitem7\nitem8\n\n"_s + warning},
        {12, {}, u"item1\nitem2\nitem3\nitem4\nitem5\nitem6\nitem7\nitem8\nand 4 more\n\n"_s + warning},
        {1, u"No room."_s, u"item1\n\nNo room.\n\n"_s + warning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileOperationsController::permanentDeleteText(urls(c.count), c.detail), c.text) << c.count;

    // Declined, so the last check can find a file that is named only through "and 4 more".
    presenter_.confirm = false;
    QList<FileItem> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(item(makeFile(u"a/f%1"_s.arg(i))));
    controller_->deletePermanently(twelve);
    ASSERT_EQ(presenter_.asked.size(), 1);
    EXPECT_EQ(presenter_.asked.first().question.message, u"Delete 12 items permanently?"_s);
    EXPECT_TRUE(presenter_.asked.first().question.informativeText.contains(u"f8\nand 4 more\n\n"_s));
    EXPECT_TRUE(exists(path(u"a/f12"_s))); // cancelled
}

// ---------------------------------------------------------------- pasteboard, copy and move

TEST_F(FileOperationsControllerTest, CutThenPasteMovesOnceAndLaterPastesCopy)
{
    const QUrl source = makeFile(u"a/cut.txt"_s, "cut");
    // The copy itself is the same for cut and copy. Running it inside recordCut is what leaves the
    // mark that makes the next paste a move.
    Pasteboard::recordCut([&] { controller_->copyToPasteboard({item(source)}); });
    ASSERT_TRUE(Pasteboard::cutChangeCount().has_value());

    controller_->paste(1, false);
    ASSERT_NE(lastJob(), nullptr);
    EXPECT_EQ(lastJob()->plan().kind, TransferKind::move);
    // The paste uses up the mark. If it stayed, a second paste would try to move a file that has
    // already left its folder.
    EXPECT_FALSE(Pasteboard::cutChangeCount().has_value());
    EXPECT_EQ(controller_->sheet(), nullptr); // no conflicts: queued without a sheet
    waitForJobs();
    EXPECT_TRUE(exists(path(u"b/cut.txt"_s)));
    EXPECT_FALSE(exists(source.toLocalFile()));

    // The same clipboard again: a copy.
    controller_->copyToPasteboard({item(url(u"b/cut.txt"_s))});
    controller_->paste(0, false);
    EXPECT_EQ(lastJob()->plan().kind, TransferKind::copy);
    waitForJobs();
    EXPECT_TRUE(exists(path(u"b/cut.txt"_s)));
    EXPECT_TRUE(exists(path(u"a/cut.txt"_s)));

    // A cut, then another program writes the clipboard: the paste copies.
    const QUrl other = makeFile(u"c/other.txt"_s);
    Pasteboard::recordCut([&] { controller_->copyToPasteboard({item(url(u"a/cut.txt"_s))}); });
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setUrls({other});
    QGuiApplication::clipboard()->setMimeData(data);
    controller_->paste(1, false);
    EXPECT_EQ(lastJob()->plan().kind, TransferKind::copy);
    // The source is what the other program put on the clipboard, which shows that the earlier cut
    // counts for nothing once the content has changed.
    EXPECT_EQ(lastJob()->plan().items.first().source, other);
    waitForJobs();
    EXPECT_TRUE(exists(path(u"a/cut.txt"_s)));

    // Only text: a beep, and the clipboard is left alone.
    QGuiApplication::clipboard()->setText(u"just words"_s);
    // Text offers no file to paste, so no job is made; the content is compared afterwards because
    // a refused paste must not clear it.
    controller_->paste(1, true);
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"just words"_s);
}

TEST_F(FileOperationsControllerTest, CopyToTheOtherPaneAlwaysAsksAndOneSheetAtATime)
{
    const QUrl source = makeFile(u"a/report.txt"_s);
    // Jobs from earlier tests are still in the shared list, so the checks are relative to this
    // count.
    const qsizetype before = OperationCenter::shared().jobs().size();
    controller_->transferToOtherPane(TransferKind::copy, {item(source)}, 0);
    // Held as a shared pointer, so the view can still be compared and confirmed once the
    // controller has let go of it.
    const std::shared_ptr<TransferConfirmView> view = controller_->transferConfirmation();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(controller_->sheet(), nullptr);
    EXPECT_EQ(view->plan().destinationFolder, folder("b"));
    EXPECT_EQ(view->title(), u"Copy “report.txt”"_s);

    // A second command while the sheet is up shows nothing and queues nothing.
    controller_->transferToOtherPane(TransferKind::move, {item(source)}, 0);
    controller_->paste(1, false); // the clipboard is empty here: beeps
    // Comparing with the first view shows that the second command neither replaced it nor changed
    // the question the user is looking at.
    EXPECT_EQ(controller_->transferConfirmation(), view);
    EXPECT_EQ(OperationCenter::shared().jobs().size(), before);

    // Confirming ends the sheet and queues the job within this call; only the copying itself is
    // waited for.
    view->confirm();
    EXPECT_EQ(controller_->sheet(), nullptr);
    EXPECT_EQ(controller_->transferConfirmation(), nullptr);
    EXPECT_EQ(OperationCenter::shared().jobs().size(), before + 1);
    waitForJobs();
    EXPECT_TRUE(exists(path(u"b/report.txt"_s)));

    // Confirmed after the window's controller is gone: still queued.
    controller_->transferToOtherPane(TransferKind::move, {item(source)}, 0);
    const std::shared_ptr<TransferConfirmView> orphan = controller_->transferConfirmation();
    ASSERT_NE(orphan, nullptr);
    controller_.reset();
    // The first copy left a report.txt in b, so this move meets a conflict. Keeping both gives the
    // newcomer the next free name, "report 2.txt".
    orphan->setAllResolution(ConflictResolution::keepBoth);
    orphan->confirm();
    EXPECT_EQ(OperationCenter::shared().jobs().size(), before + 2);
    waitForJobs();
    EXPECT_TRUE(exists(path(u"b/report 2.txt"_s)));
}

TEST_F(FileOperationsControllerTest, OnePaneAsksForTheFolderAndPlanningErrorsAreShown)
{
    const QUrl source = makeFile(u"a/x.txt"_s);
    // With a single pane there is no other pane to send to, so the destination comes from the
    // folder chooser, which counts as cancelled until a folder is set below.
    model_->setSplitMode(SplitMode::single);
    controller_->transferToOtherPane(TransferKind::copy, {item(source)}, 0);
    EXPECT_EQ(controller_->transferConfirmation(), nullptr); // the chooser was cancelled
    presenter_.folder = folder("c");
    controller_->transferToOtherPane(TransferKind::move, {item(source)}, 0);
    EXPECT_EQ(presenter_.prompts, (QStringList{u"Copy Here"_s, u"Move Here"_s}));
    ASSERT_NE(controller_->transferConfirmation(), nullptr);
    EXPECT_EQ(controller_->transferConfirmation()->plan().destinationFolder, folder("c"));
    // Only one sheet can be up at a time, so this one has to go before the transfers that follow
    // can be tried.
    controller_->dismissSheet();

    // Neither request can be planned: the first would move a file to where it already is, the
    // second would put a folder inside itself. Both end in an alert, without a sheet.
    controller_->transfer({source}, TransferKind::move, folder("a"), false);
    controller_->transfer({folder("a")}, TransferKind::copy, folder("a"), false);
    EXPECT_EQ(presenter_.alerts, (QStringList{u"The items are already in this folder."_s,
                                              u"“a” cannot be copied or moved into itself."_s}));

    controller_->transferToOtherPane(TransferKind::copy, {}, 0);
    EXPECT_EQ(beeps_, 1);
}

// ---------------------------------------------------------------- rename and new items

TEST_F(FileOperationsControllerTest, TheRenameFieldPreselectsTheNameWithoutItsExtension)
{
    struct Case {
        QString name;
        ItemKind kind;
        int length;
    };
    // Only the last extension is left out, and "naïve.tar" counts 9 because ï is one character
    // although UTF-8 gives it two bytes. A folder has no extension, so "photos.2024" is selected
    // whole with 11, and a leading dot starts the name, so ".bashrc" gives 7.
    const QList<Case> cases = {
        {u"report.final.pdf"_s, ItemKind::file, 12}, {u"photos.2024"_s, ItemKind::folder, 11},
        {u"Tool.app"_s, ItemKind::package, 4},       {u"README"_s, ItemKind::file, 6},
        {u".bashrc"_s, ItemKind::file, 7},           {u"naïve.tar.gz"_s, ItemKind::file, 9},
        {u"link.txt"_s, ItemKind::symlink, 4},
    };
    for (const Case& c : cases) {
        FileItem item;
        item.name = c.name;
        item.kind = c.kind;
        EXPECT_EQ(FileOperationsController::renameSelectionLength(item), c.length) << c.name.toStdString();
    }
}

TEST_F(FileOperationsControllerTest, RenameRenamesRegistersAndLogsOnlyARealChange)
{
    const QUrl source = makeFile(u"a/report.final.pdf"_s);
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    const qsizetype records = ActivityLog::shared().records().size();

    presenter_.fieldAnswer = u"summary.pdf"_s;
    // The presenter answers inside this call and the rename is done by the time it returns, so the
    // results are checked without waiting.
    controller_->showRenameSheet({item(source)});
    ASSERT_EQ(presenter_.asked.size(), 1);
    const FileQuestion& question = presenter_.asked.first().question;
    EXPECT_EQ(question.message, u"Rename"_s);
    EXPECT_EQ(question.informativeText, folder("a").toLocalFile());
    EXPECT_EQ(question.field, u"report.final.pdf"_s);
    EXPECT_EQ(question.fieldSelection, 12);
    EXPECT_TRUE(exists(path(u"a/summary.pdf"_s)));
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Rename"_s);
    ASSERT_EQ(ActivityLog::shared().records().size(), records + 1);
    EXPECT_EQ(ActivityLog::shared().records().last().changes.first().to, path(u"a/summary.pdf"_s));
    ASSERT_EQ(announced.size(), 1);
    // The second argument lists the items to select, under their new names.
    EXPECT_EQ(announced.first().at(1).toStringList(), QStringList{path(u"a/summary.pdf"_s)});

    // The same name: the item is selected again, nothing is registered or logged.
    controller_->rename(item(url(u"a/summary.pdf"_s)), u"summary.pdf"_s);
    EXPECT_EQ(announced.size(), 2);
    EXPECT_EQ(ActivityLog::shared().records().size(), records + 1);

    // Errors are shown.
    controller_->rename(item(url(u"a/summary.pdf"_s)), u"  "_s);
    // Both names are refused before anything on disk changes, so the file is still called
    // summary.pdf for the next call.
    controller_->rename(item(url(u"a/summary.pdf"_s)), u"a/b"_s);
    EXPECT_EQ(presenter_.alerts, (QStringList{u"Enter a name."_s, u"Names cannot contain “/”."_s}));

    // No item beeps.
    controller_->showRenameSheet({});
    EXPECT_EQ(beeps_, 1);
}

TEST_F(FileOperationsControllerTest, ASelectionOfThreeIsRenamedInOneUndoableStep)
{
    for (const QString& name : {u"beach.jpg"_s, u"dune.jpg"_s, u"sea.jpg"_s})
        makeFile(u"a/"_s + name, name.toUtf8());
    PaneModel& pane = model_->pane(0).active();
    // The pane was set up before the files existed. It is read again, and the wait asks for both
    // the end of loading and the three items, because not loading alone is also true before the
    // read has begun.
    pane.refresh();
    VOREL_WAIT_UNTIL(!pane.isLoading() && pane.items().size() == 3, 20000);
    pane.setSelection({url(u"a/beach.jpg"_s), url(u"a/dune.jpg"_s), url(u"a/sea.jpg"_s)});
    const QList<FileItem> selected = pane.selectedItems();
    ASSERT_EQ(selected.size(), 3);
    const qsizetype records = ActivityLog::shared().records().size();
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    // Goes through the model instead of calling the controller, so the link made in SetUp is
    // tested as well.
    model_->perform(FileMenuAction::Kind::batchRename, selected, 0);
    EXPECT_EQ(beeps_, 0);
    auto* sheet = qobject_cast<BatchRenameView*>(controller_->sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->modePicker()->button(int(BatchRenameView::Mode::number)), Qt::LeftButton);
    QTest::keyClicks(sheet->baseField(), u"Trip"_s);
    // Return in the name field stands for the Rename button. The sheet going away is the sign that
    // the batch has ended.
    QTest::keyClick(sheet->baseField(), Qt::Key_Return);
    VOREL_WAIT_UNTIL(!controller_->sheet());

    const QStringList renamed{u"Trip 001.jpg"_s, u"Trip 002.jpg"_s, u"Trip 003.jpg"_s};
    const QStringList original{u"beach.jpg"_s, u"dune.jpg"_s, u"sea.jpg"_s};
    const auto namesInA = [this] { return QDir(path(u"a"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    EXPECT_EQ(namesInA(), renamed);
    // Each file holds its own former name, so sizes tell them apart: beach.jpg 9 bytes, dune.jpg
    // 8, sea.jpg 7. Eight bytes in "Trip 002.jpg" shows that the numbers follow the order of the
    // selection.
    EXPECT_EQ(QFile(path(u"a/Trip 002.jpg"_s)).size(), qint64(QByteArray("dune.jpg").size()));
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_EQ(announced.last().at(1).toStringList(),
              (QStringList{path(u"a/Trip 001.jpg"_s), path(u"a/Trip 002.jpg"_s), path(u"a/Trip 003.jpg"_s)}));
    ASSERT_EQ(ActivityLog::shared().records().size(), records + 1);
    const ActivityRecord run = ActivityLog::shared().records().last();
    EXPECT_EQ(run.origin, ActivityRecord::Origin::files);
    EXPECT_EQ(run.originName, u"Rename"_s);
    ASSERT_EQ(run.changes.size(), 3);
    EXPECT_EQ(run.changes[0].kind, ActivityRecord::Change::Kind::renamed);
    EXPECT_EQ(run.changes[0].from, path(u"a/beach.jpg"_s));
    EXPECT_EQ(run.changes[0].to, path(u"a/Trip 001.jpg"_s));

    UndoHistory& history = FileUndo::shared().manager();
    EXPECT_EQ(history.undoActionName(), u"Rename"_s);
    // A single undo has to bring back all three names, and a single redo all the new ones, since
    // the batch is registered as one step.
    history.undo();
    EXPECT_EQ(namesInA(), original);
    history.redo();
    EXPECT_EQ(namesInA(), renamed);
    EXPECT_TRUE(presenter_.alerts.isEmpty());
}

TEST_F(FileOperationsControllerTest, ABatchRenameThatFailsShowsWhyAndLeavesEverythingInPlace)
{
    const QList<QUrl> files{makeFile(u"a/one.txt"_s), makeFile(u"a/two.txt"_s)};
    controller_->renameSelection(items(files));
    auto* sheet = qobject_cast<BatchRenameView*>(controller_->sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->modePicker()->button(int(BatchRenameView::Mode::affix)), Qt::LeftButton);
    QTest::keyClicks(sheet->prefixField(), u"new-"_s);
    // A name taken after the preview makes the whole batch go back.
    makeFile(u"a/new-two.txt"_s, "other");
    // Counted right before the attempt: a batch that was taken back must leave no record behind.
    const qsizetype records = ActivityLog::shared().records().size();
    QTest::mouseClick(sheet->renameButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!controller_->sheet());
    // One alert for the whole batch, not one for each file. The list below shows one.txt under its
    // old name although "new-one.txt" was free.
    EXPECT_EQ(presenter_.alerts.size(), 1);
    EXPECT_EQ(QDir(path(u"a"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"new-two.txt"_s, u"one.txt"_s, u"two.txt"_s}));
    EXPECT_EQ(ActivityLog::shared().records().size(), records);

    // Cancel ends the sheet and nothing else.
    controller_->renameSelection(items(files));
    ASSERT_NE(controller_->sheet(), nullptr);
    QTest::keyClick(controller_->sheet(), Qt::Key_Escape);
    VOREL_WAIT_UNTIL(!controller_->sheet());
    EXPECT_EQ(presenter_.alerts.size(), 1);
}

// A name that is not UTF-8 renames with its bytes; a name that would grow
// past what the file system takes is marked in the sheet and left, and the
// rest rename.
TEST_F(FileOperationsControllerTest, ABatchRenameLeavesOnlyTheNamesThatCannotBeMade)
{
    const QByteArray a = QFile::encodeName(path(u"a"_s));
    const QByteArray longest = QByteArray(247, 'y') + ".txt"; // 255 bytes with the suffix
    const QByteArray tooLong = QByteArray(250, 'x') + ".txt"; // 258 bytes with the suffix
    QList<QUrl> files;
    // The suffix "_neu" adds 4 bytes to 247 + 4 and to 250 + 4, which gives 255 and 258 against a
    // limit of 255 bytes for a name. The byte e9 alone is not valid UTF-8, so that name survives
    // only if it is handled as bytes.
    for (const QByteArray& name : {QByteArray("one.txt"), QByteArray("caf\xe9.txt"), longest, tooLong}) {
        TestFiles::writeFile(a + '/' + name, name);
        files.append(LocalURL::fromPath(a + '/' + name));
    }
    controller_->renameSelection(items(files));
    auto* sheet = qobject_cast<BatchRenameView*>(controller_->sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->modePicker()->button(int(BatchRenameView::Mode::affix)), Qt::LeftButton);
    QTest::keyClicks(sheet->suffixField(), u"_neu"_s);
    EXPECT_EQ(sheet->summaryLabel()->text(), u"3 items will be renamed · 1 skipped because of problems"_s);
    // Rows follow the order in which the files were handed over, so row 1 is the name that is not
    // UTF-8 and row 3 the one too long. Column 2 holds the new name, column 3 the problem.
    EXPECT_EQ(sheet->previewList()->topLevelItem(1)->text(2), QFile::decodeName("caf\xe9_neu.txt"));
    EXPECT_EQ(sheet->previewList()->topLevelItem(3)->text(3), u"Name too long"_s);

    QTest::mouseClick(sheet->renameButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!controller_->sheet());
    EXPECT_TRUE(presenter_.alerts.isEmpty()) << presenter_.alerts.join(u'\n').toStdString();
    // The order is by bytes: c, o, x, y. The name of 250 x is unchanged, because it was skipped
    // and not shortened.
    EXPECT_EQ(TreeCompare::names(a),
              (QList<QByteArray>{"caf\xe9_neu.txt", "one_neu.txt", tooLong, QByteArray(247, 'y') + "_neu.txt"}));
    // The file was filled with its own former name, so this shows that the right file got the new
    // name and kept its content.
    EXPECT_EQ(FileOps::readSmallFile(a + "/caf\xe9_neu.txt", 1024), "caf\xe9.txt");

    FileUndo::shared().manager().undo();
    EXPECT_EQ(TreeCompare::names(a), (QList<QByteArray>{"caf\xe9.txt", "one.txt", tooLong, longest}));
}

TEST_F(FileOperationsControllerTest, NewFolderTakesTheNextFreeUntitledName)
{
    ASSERT_TRUE(QDir().mkpath(path(u"a/untitled folder"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"a/untitled folder 2"_s)));
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    // The field proposes the plain "untitled folder" and the presenter accepts it as it is. The
    // number is added only when the folder is made: the name and "2" are taken, so it becomes
    // "untitled folder 3".
    controller_->newFolder(0);
    ASSERT_EQ(presenter_.asked.size(), 1);
    EXPECT_EQ(presenter_.asked.first().question.message, u"New Folder"_s);
    EXPECT_EQ(presenter_.asked.first().question.field, u"untitled folder"_s);
    EXPECT_EQ(presenter_.asked.first().question.buttons, (QStringList{u"Create"_s, u"Cancel"_s}));
    EXPECT_TRUE(QFileInfo(path(u"a/untitled folder 3"_s)).isDir());
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_EQ(announced.last().at(1).toStringList(), QStringList{path(u"a/untitled folder 3"_s)});

    struct Case {
        QString typed;
        QString created;
    };
    // A name without an extension gets ".txt", and blanks around a name are dropped. Only blanks
    // means the standard name; the third case has just taken untitled.txt, so the fourth ends up
    // as "untitled 2.txt" and must come after it.
    const QList<Case> textFiles = {{u"notes"_s, u"b/notes.txt"_s}, {u" notes.md\t"_s, u"b/notes.md"_s},
                                   {u"untitled.txt"_s, u"b/untitled.txt"_s}, {u"   "_s, u"b/untitled 2.txt"_s}};
    for (const Case& c : textFiles) {
        presenter_.fieldAnswer = c.typed;
        controller_->newTextFile(1);
        EXPECT_TRUE(QFileInfo(path(c.created)).isFile()) << c.created.toStdString();
    }
    presenter_.fieldAnswer = u"a/b"_s;
    controller_->newFolder(1);
    EXPECT_EQ(presenter_.alerts, QStringList{u"Folder names cannot contain “/”."_s});
}

// ---------------------------------------------------------------- texts

// What the user reads in the window's own words: a copy into a folder they
// may not change gives the sentence a move there gives and, as the move,
// offers no retry while the folder stays so; the copy question names a file
// that is not UTF-8 as the list does; a new folder's name too long is quoted
// as typed; a one-byte file's size reads "1 byte". Permissions only hold for
// a user who is not root.
void FileOperationsControllerTest::textsInTheWindowsOwnWords()
{
    const QString locked = path(u"locked"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    // Without the write bits the folder can still be opened and listed, but no entry can be added
    // to it.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    // Nothing in the locked folder has the same name, so the transfer is queued without a sheet
    // and the newest job is the one just started.
    const auto transferInto = [&](TransferKind kind, const QUrl& source) {
        controller_->transfer({source}, kind, QUrl::fromLocalFile(locked), false);
        waitForJobs();
        return lastJob();
    };
    const std::shared_ptr<TransferJob> copy = transferInto(TransferKind::copy, makeFile(u"a/report.txt"_s));
    const std::shared_ptr<TransferJob> move = transferInto(TransferKind::move, makeFile(u"a/notes.txt"_s));
    // Checks the pointers before the failures are read; without a failure there would be no first
    // message to take further down.
    ASSERT_TRUE(copy && copy->hasFailures() && move && move->hasFailures());

    // A name that is not UTF-8, copied to the other pane.
    const QByteArray odd = FileOps::encodePath(path(u"a"_s)) + "/caf\xe9.txt";
    TestFiles::writeFile(odd, "data");
    controller_->transferToOtherPane(TransferKind::copy, {item(LocalURL::fromPath(odd))}, 0);
    const std::shared_ptr<TransferConfirmView> question = controller_->transferConfirmation();
    ASSERT_NE(question, nullptr);
    const QString questionTitle = question->title();
    // Only the title is wanted. The sheet is dismissed and nothing is copied.
    controller_->dismissSheet();

    // 300 characters, above the 255 bytes that common file systems allow for a name.
    const QString typed = QString(300, u'n');
    presenter_.fieldAnswer = typed;
    controller_->newFolder(0);

    const struct {
        const char* what;
        QString shown;
        QString expected;
    } texts[] = {
        {"a copy into a folder the user may not change", copy->result()->failures.first().message,
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(locked)},
        {"a move there", move->result()->failures.first().message,
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(locked)},
        {"the copy question of a name that is not UTF-8", questionTitle, u"Copy “caf\uFFFD.txt”"_s},
        {"a new folder's name too long", presenter_.alerts.join(u'\n'), u"The name “%1” is too long."_s.arg(typed)},
        {"a one-byte file's size in the list", FileTableView::Coordinator::sizeText(item(makeFile(u"a/one"_s, "1"))),
         u"1 byte"_s},
    };
    for (const auto& text : texts)
        EXPECT_EQ(text.shown, text.expected) << text.what;

    EXPECT_EQ(copy->remainingItems(), QList<QUrl>()) << "no retry while the folder takes no new entries";
    EXPECT_EQ(move->remainingItems(), QList<QUrl>());
    // The remaining items are worked out anew on each call against the folder as it is then. The
    // same finished job thus offers nothing at mode 0555 and its source again at 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    EXPECT_EQ(copy->remainingItems(), QList<QUrl>{url(u"a/report.txt"_s)}) << "once it does, the retry is back";
}

// Failures of a replace and of an undo say what happened, naming the item
// as the lists do: a file that may not be changed gets the same reason
// whatever its name holds (a ":" is no reason on a disk that takes it); a
// rename's Undo whose former name another program took since says so; a
// rule's Undo from the activity list names the item whose place was taken,
// by its name with a byte that is not UTF-8 shown as U+FFFD, not by its path.
TEST_F(FileOperationsControllerTest, ReplaceAndUndoFailuresSayWhatHappened)
{
    struct Text {
        std::string what;
        QString shown;
        QString expected;
    };
    // Each part below adds its texts here and the comparison comes last, so one run reports every
    // sentence that differs.
    QList<Text> texts;

    // Replacing files that may not be changed (root, on a disk with the flag).
    const QByteArray from = FileOps::encodePath(path(u"a"_s));
    const QByteArray into = FileOps::encodePath(path(u"c"_s));
    QList<QUrl> sources;
    for (const QByteArray name : {"plain.txt", "a:b.txt"}) {
        TestFiles::writeFile(from + "/" + name, "new");
        TestFiles::writeFile(into + "/" + name, "old");
        sources.append(LocalURL::fromPath(from + "/" + name));
    }
    // Setting the flag may be refused, and the second file is tried only if the first worked. Just
    // when both are locked does the part below run.
    const bool locked = TestFiles::setImmutable(into + "/plain.txt", true)
        && TestFiles::setImmutable(into + "/a:b.txt", true);
    if (locked) {
        // Planned and queued without the controller, so that the conflicts can be settled as
        // "replace" with no sheet to confirm.
        auto plan = TransferPlanner::plan(TransferKind::copy, sources, LocalURL::fromPath(into));
        ASSERT_TRUE(plan.has_value());
        plan->resolveConflicts(ConflictResolution::replace);
        OperationCenter::shared().enqueue(*plan, false);
        waitForJobs();
        // The flags come off before anything is asserted: a failed assertion leaves the test, and
        // files that still carry the flag could not be removed.
        TestFiles::setImmutable(into + "/plain.txt", false);
        TestFiles::setImmutable(into + "/a:b.txt", false);
        // A job without a result counts as one without failures, so the size check below fails
        // instead of reading something that is not there.
        const TransferResult result = lastJob()->result().value_or(TransferResult());
        ASSERT_EQ(result.failures.size(), 2);
        const TransferFailure& plain = result.failures[0];
        const TransferFailure& colon = result.failures[1];
        // The expected text is the other file's message with the name exchanged, so the test asks
        // for the same reason in both cases without fixing its wording.
        texts.append({"replacing a file that may not be changed, its name holding \":\"", colon.message,
                      QString(plain.message).replace(u"plain.txt"_s, u"a:b.txt"_s)});
        texts.append({"  and its kind", toString(colon.kind), toString(plain.kind)});
    } else {
        std::cout << "SKIPPED LOUDLY: replacing a file that may not be changed needs root and a disk with the "
                     "immutable flag\n";
    }

    // A rename's Undo, the former name taken since by another program.
    const QUrl before = makeFile(u"b/old.txt"_s);
    const QUrl after = url(u"b/new.txt"_s);
    ASSERT_TRUE(QFile::rename(before.toLocalFile(), after.toLocalFile()));
    // The test renames the file itself and only registers the step, so the undo history is tried
    // without the rename command.
    FileUndo::shared().registerRename(before, after);
    makeFile(u"b/old.txt"_s, "another program's");
    presenter_.alerts.clear();
    FileUndo::shared().manager().undo();
    texts.append({"a rename's Undo, the name taken since", presenter_.alerts.join(u'\n'),
                  u"Could not undo “Rename”\n“old.txt” already exists in this folder."_s});

    // A rule's Undo from the activity list: the file put back finds another in its place.
    const QByteArray odd = "caf\xe9.txt";
    // Just the end state of a rule's move is made: the file lies in its new place, and no rule has
    // to run.
    const QByteArray movedTo = into + "/" + odd;
    const QByteArray movedFrom = from + "/" + odd;
    TestFiles::writeFile(movedTo, "moved by the rule");
    // A log of its own in the scratch folder, so these steps do not touch the shared one.
    ActivityLog log(ActivityLogStore(url(u"activity.jsonl"_s)));
    const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::rule,
                             QUuid::createUuid(), u"Tidy"_s, ActivityRecord::Trigger::manual, {}, 0, {},
                             std::nullopt, false);
    // As planned while the places were free: the run's last change first.
    const QList<ActivityUndoStep> steps{ActivityUndoStep::rename(after, u"old.txt"_s),
                                        ActivityUndoStep::moveBack(LocalURL::fromPath(movedTo),
                                                                   LocalURL::fromPath(movedFrom))};
    TestFiles::writeFile(movedFrom, "another program's"); // taken since
    // Failures come in the order of the steps, and the first one failing does not stop the second.
    // Index 0 is the rename, index 1 the file put back.
    const UndoOutcome outcome = log.undo(run, steps);
    // value gives an empty string when there are fewer failures than expected, so a missing one
    // shows up as a difference and not as a crash.
    texts.append({"a rule's Undo, the place taken since", outcome.failures.value(1),
                  u"“caf\uFFFD.txt” was not put back: another item has taken its place since."_s});
    texts.append({"a rule's Undo, the name taken since", outcome.failures.value(0),
                  u"“old.txt” already exists in this folder."_s});

    // A Trash's Undo from the activity list: the record another program's,
    // the folder now another user's.
    if (::geteuid() == 0) {
        const QUrl notes = makeFile(u"d/notes.txt"_s);
        const FileActionOutcome trashed = FileActions::trash({notes});
        ASSERT_EQ(trashed.trashed.size(), 1);
        const QByteArray location = LocalURL::path(trashed.trashed[0].location);
        // Overwrites the record made by the application with one in the format the Trash uses. The
        // path is percent-encoded with its slashes kept.
        TestFiles::writeFile(Trash::entry(location)->infoPath, "[Trash Info]\nPath="
                                 + LocalURL::path(notes).toPercentEncoding("/")
                                 + "\nDeletionDate=2026-12-01T10:00:00\n");
        // Root could still write into the folder, so the refusal expected below has to come from
        // looking at the owner, not from a failed write.
        ASSERT_EQ(::chown(FileOps::encodePath(path(u"d"_s)).constData(), 54321, 54321), 0);
        const UndoOutcome back =
            log.undo(run, {ActivityUndoStep::moveBack(trashed.trashed[0].location, notes)});
        texts.append({"a Trash's Undo, the folder another user's", back.failures.value(0),
                      u"“notes.txt” stays in the Trash: the folder “%1” belongs to another user."_s.arg(path(u"d"_s))});
    } else {
        std::cout << "SKIPPED LOUDLY: giving a folder to another user needs root\n";
    }

    // A move card's note: each sentence ends before the next begins.
    texts.append({"a move's note on what stayed and what was added meanwhile",
                  RemoteFolderModel::movedText({u"/up/a.txt"_s}, {u"/up/new.txt"_s}, {u"/up/link.txt"_s}, u"/up"_s, true),
                  u"The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay where "
                  u"they are: a.txt. 1 items were added while the move ran and stay where they are: new.txt. 1 items "
                  u"changed while the move ran and stay where they are: link.txt"_s});
    // With nothing left behind and nothing changed, those sentences are left out entirely. Paths
    // are shown relative to the folder that was moved, so "/up/new.txt" reads "new.txt".
    texts.append({"a move's note on what was added meanwhile",
                  RemoteFolderModel::movedText({}, {u"/up/new.txt"_s}, {}, u"/up"_s, true),
                  u"The originals of what arrived were moved to the Trash. 1 items were added while the move ran and "
                  u"stay where they are: new.txt"_s});

    for (const Text& text : texts)
        EXPECT_EQ(text.shown, text.expected) << text.what;
}

TEST_F(FileOperationsControllerTest, TextsSayWhatHappenedInTheWindowsOwnWords)
{
    // The full name of the disabled test is passed as text along with the body. The compiler
    // cannot check it, so renaming that test means changing it here too.
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { textsInTheWindowsOwnWords(); },
                                         u"FileOperationsControllerTest.DISABLED_TextsAsAUserWhoIsNotRoot"_s);
}

// The DISABLED_ prefix makes GoogleTest pass over it in a normal run; it runs only when disabled
// tests are asked for.
TEST_F(FileOperationsControllerTest, DISABLED_TextsAsAUserWhoIsNotRoot)
{
    // Root is not held back by the mode 0555, so the transfers would succeed and the texts about
    // permission would never appear. The assertion stops before that.
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    textsInTheWindowsOwnWords();
}

} // namespace
