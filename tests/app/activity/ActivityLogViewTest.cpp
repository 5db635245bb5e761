#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/activity/ActivityLogView.h"
#include "app/activity/ActivityWindowView.h"
#include "app/activity/UndoConfirmation.h"

#include "app/looks/FileLabels.h"
#include "app/looks/WrappedLinesLabel.h"
#include "app/platform/X11WindowHints.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/Trash.h"
#include "core/transfer/FileActions.h"

#include "tests/app/fileops/RecordingAlerts.h"
#include "tests/support/ActivityPrinters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TrashTools.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;
using Origin = ActivityRecord::Origin;
using Step = ActivityUndoStep;
using Reason = ActivityUndoStep::SkipReason;

QDateTime secondsAgo(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - seconds, Qt::UTC);
}

ActivityRecord makeRun(const QString& name, QList<Change> changes, Origin origin = Origin::files,
                       int secondsBefore = 60)
{
    return ActivityRecord(QUuid::createUuid(), secondsAgo(secondsBefore), origin, QUuid::createUuid(), name,
                          ActivityRecord::Trigger::manual, changes, 0, {}, std::nullopt, false);
}

QList<Change> changesOf(Kind kind, int count, const QString& folder = u"/nowhere"_s)
{
    QList<Change> changes;
    for (int i = 0; i < count; ++i)
        changes.append(Change(kind, folder + u"/from%1"_s.arg(i),
                              kind == Kind::deleted ? std::optional<QString>() : folder + u"/to%1"_s.arg(i),
                              std::nullopt, std::nullopt, std::nullopt));
    return changes;
}

class ActivityLogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestHome::makeScratchFolder(u"files"_s);
        const QString logPath = TestHome::makeScratchFolder(u"log"_s) + u"/activity-log.jsonl"_s;
        log_ = std::make_unique<ActivityLog>(ActivityLogStore(QUrl::fromLocalFile(logPath)));
    }

    QWidget* rowOf(const ActivityLogView& view, const ActivityRecord& run) const
    {
        // Rows of an earlier reload may wait for their deferred deletion: ask the list's items.
        for (int i = 0; i < view.list()->count(); ++i)
            if (QWidget* row = view.list()->itemWidget(view.list()->item(i));
                row && row->objectName() == run.id.toString(QUuid::WithoutBraces))
                return row;
        return nullptr;
    }

    // Undoes `run` as the user does in the Activity window: the row's Undo,
    // then the sheet's. `outcome` is the message of the alert that follows.
    void undoInTheActivityWindow(const ActivityRecord& run, QString& outcome)
    {
        ActivityWindowView window(*log_, std::nullopt);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWidget* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = rowOf(*window.logView(), run)) != nullptr; },
                                    vorelWaitMilliseconds(5000)));
        QTest::mouseClick(part<QPushButton>(row, "undo"), Qt::LeftButton);
        UndoConfirmation* sheet = window.logView()->confirmation();
        ASSERT_NE(sheet, nullptr);
        VOREL_WAIT_UNTIL(sheet->isVisible());
        ASSERT_TRUE(sheet->undoButton()->isEnabled());
        QTest::mouseClick(sheet->undoButton(), Qt::LeftButton);
        ASSERT_NE(window.logView()->resultAlert(), nullptr);
        outcome = window.logView()->resultAlert()->text();
    }

    // The two users of a test whose child runs as `owner` while the parent
    // acts as `other`, and a folder both may change (mode 0777, no sticky bit).
    struct TwoUsers {
        ThrowawayUser owner;
        ThrowawayUser other;
        QTemporaryDir shared{u"/tmp/vorel-shared-XXXXXX"_s};

        // An empty text when all is there, else why not.
        QString make()
        {
            if (::geteuid() != 0)
                return u"two throwaway users need root"_s;
            for (auto [user, suffix] : {std::pair{&owner, QString()}, std::pair{&other, u"b"_s}})
                if (const QString why = user->create(suffix); !why.isEmpty())
                    return why;
            if (!shared.isValid() || ::chmod(QFile::encodeName(shared.path()).constData(), 0777) != 0)
                return u"no shared folder"_s;
            return {};
        }

        // Reruns `test` as the owner, with the shared folder in
        // VOREL_SHARED_FOLDER, while this test goes on.
        std::future<ProcessResult> rerunOwner(const QString& test)
        {
            return std::async(std::launch::async, [this, test] {
                return owner.rerun(test, {{u"VOREL_SHARED_FOLDER"_s, shared.path()}});
            });
        }
    };

    template <typename T>
    static T* part(QWidget* row, const char* name)
    {
        return row ? row->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QString folder_;
    std::unique_ptr<ActivityLog> log_;
};

// The counts, and the reasons beside a failed count.
TEST_F(ActivityLogViewTest, CountsText)
{
    struct Case {
        int changes;
        int skipped;
        int failures;
        const char* text;
        const char* reasons;
    };
    for (const Case& c : {Case{3, 0, 2, "3 changes · 2 failed", "f0.txt: failure · f1.txt: failure"},
                          Case{0, 0, 1, "0 changes · 1 failed", "f0.txt: failure"},
                          Case{1, 4, 0, "1 changes · 4 skipped", ""},
                          Case{2, 1, 1, "2 changes · 1 skipped · 1 failed", "f0.txt: failure"},
                          Case{0, 0, 4, "0 changes · 4 failed",
                               "f0.txt: failure · f1.txt: failure · f2.txt: failure · …"},
                          Case{0, 0, 0, "0 changes", ""}}) {
        ActivityRecord run = makeRun(u"Run"_s, changesOf(Kind::moved, c.changes));
        run.skipped = c.skipped;
        for (int i = 0; i < c.failures; ++i)
            run.failures.append(u"f%1.txt: failure"_s.arg(i));
        EXPECT_EQ(ActivityLogView::countsText(run), QString::fromUtf8(c.text));
        EXPECT_EQ(ActivityLogView::failuresText(run), QString::fromUtf8(c.reasons));
    }
}

TEST_F(ActivityLogViewTest, RowsShowTheirStateNewestFirst)
{
    ActivityLogView empty(*log_, std::nullopt);
    EXPECT_TRUE(empty.list()->isHidden());
    EXPECT_FALSE(empty.emptyText()->isHidden());
    EXPECT_EQ(empty.emptyText()->text(), u"Nothing has run yet."_s);

    ActivityRecord undone = makeRun(u"Undone run"_s, changesOf(Kind::moved, 1), Origin::files, 600);
    undone.undone = true;
    const ActivityRecord snapshots = makeRun(u"Backup"_s, changesOf(Kind::snapshot, 2), Origin::backup, 500);
    const ActivityRecord deleted = makeRun(u"Deleted"_s, changesOf(Kind::deleted, 2), Origin::files, 400);
    ActivityRecord failedOnly = makeRun(u"Failed"_s, {}, Origin::sync, 300);
    failedOnly.failures = {u"a.txt: Changed\nsince the check."_s};
    failedOnly.failedPaths = QStringList{u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s};
    ActivityRecord automatic = makeRun(u"Big"_s, changesOf(Kind::moved, 2500), Origin::rule, 200);
    automatic.trigger = ActivityRecord::Trigger::automatic;
    for (const ActivityRecord& run : {undone, snapshots, deleted, failedOnly, automatic})
        log_->record(run);

    QList<ActivityRecord> retried;
    ActivityLogView view(*log_, std::nullopt, [&](const ActivityRecord& run) { retried.append(run); });
    ASSERT_EQ(view.list()->count(), 5);
    EXPECT_EQ(view.list()->itemWidget(view.list()->item(0))->objectName(), automatic.id.toString(QUuid::WithoutBraces))
        << "newest first";
    EXPECT_FALSE(empty.list()->isHidden()) << "the other view follows the log too";

    struct Expect {
        const ActivityRecord& run;
        bool undoShown;
        bool undoEnabled;
        bool undoneShown;
        const char* symbol;
    };
    for (const Expect& e : {Expect{undone, false, false, true, "hand.tap"}, Expect{snapshots, false, false, false, "hand.tap"},
                            Expect{deleted, true, true, false, "hand.tap"}, Expect{failedOnly, true, false, false, "hand.tap"},
                            Expect{automatic, true, true, false, "bolt.fill"}}) {
        QWidget* row = rowOf(view, e.run);
        ASSERT_NE(row, nullptr) << e.run.originName.toStdString();
        auto* undo = part<QPushButton>(row, "undo");
        EXPECT_EQ(undo != nullptr, e.undoShown) << e.run.originName.toStdString();
        if (undo) {
            EXPECT_EQ(undo->isEnabled(), e.undoEnabled) << e.run.originName.toStdString();
        }
        EXPECT_EQ(part<QLabel>(row, "undone") != nullptr, e.undoneShown) << e.run.originName.toStdString();
        EXPECT_EQ(part<QLabel>(row, "symbol")->property("symbol").toString(), QString::fromLatin1(e.symbol));
        EXPECT_EQ(part<QLabel>(row, "name")->text(), e.run.originName);
        EXPECT_EQ(part<QLabel>(row, "date")->text(), ActivityLogView::dateText(e.run.date));
    }
    EXPECT_EQ(part<QLabel>(rowOf(view, automatic), "counts")->text(), u"2500 changes"_s);
    // A failed count has its reasons beside it, on one line each.
    EXPECT_EQ(part<QLabel>(rowOf(view, automatic), "failures"), nullptr);
    ASSERT_NE(part<QLabel>(rowOf(view, failedOnly), "failures"), nullptr);
    EXPECT_EQ(part<WrappedLinesLabel>(rowOf(view, failedOnly), "failures")->fullText(), u"a.txt: Changed⏎since the check."_s);
    EXPECT_EQ(part<QLabel>(rowOf(view, failedOnly), "failures")->toolTip(), failedOnly.failures.join(u'\n'));

    // Retry only with a callback and failed paths.
    QPushButton* retry = part<QPushButton>(rowOf(view, failedOnly), "retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), u"Try 4 Failed Again…"_s);
    retry->click();
    ASSERT_EQ(retried.size(), 1);
    EXPECT_EQ(retried[0].id, failedOnly.id);
    EXPECT_EQ(part<QPushButton>(rowOf(view, deleted), "retry"), nullptr);
    ActivityLogView withoutRetry(*log_, Origin::sync);
    ASSERT_EQ(withoutRetry.list()->count(), 1);
    EXPECT_EQ(part<QPushButton>(rowOf(withoutRetry, failedOnly), "retry"), nullptr);
}

TEST_F(ActivityLogViewTest, SheetsOfRunsThatCannotBeUndoneOrAreLarge)
{
    const ActivityRecord deleted = makeRun(u"Deleted"_s, changesOf(Kind::deleted, 2));
    const ActivityRecord big = makeRun(u"Big"_s, changesOf(Kind::moved, 2500));
    log_->record(deleted);
    log_->record(big);
    ActivityLogView view(*log_, std::nullopt);

    part<QPushButton>(rowOf(view, deleted), "undo")->click();
    UndoConfirmation* sheet = view.confirmation();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(sheet->list()->count(), 2);
    EXPECT_EQ(sheet->list()->item(0)->text(), u"Cannot be undone: from1"_s) << "last change first";
    EXPECT_FALSE(sheet->undoButton()->isEnabled());
    ASSERT_NE(sheet->leftAloneLabel(), nullptr);
    EXPECT_EQ(sheet->leftAloneLabel()->text(), u"2 items will be left alone."_s);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(view.confirmation(), sheet) << "Return does nothing while Undo is disabled";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(view.confirmation(), nullptr);
    EXPECT_EQ(view.resultAlert(), nullptr);

    ASSERT_TRUE(log_->records().last().changes.isEmpty()) << "held in a side file";
    part<QPushButton>(rowOf(view, big), "undo")->click();
    ASSERT_NE(view.confirmation(), nullptr);
    EXPECT_EQ(view.confirmation()->list()->count(), 2500);
    EXPECT_EQ(view.confirmation()->list()->item(0)->text(), u"Leave alone to2499: it is gone"_s);
}

TEST_F(ActivityLogViewTest, ConfirmingUndoesShowsTheOutcomeAndMarksTheRow)
{
    // Title bars show the application's name after a window's title.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(u"Vorel Ruduzova"_s);
    const auto restoreName = qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(displayName); });
    const QString from = folder_ + u"/report.txt"_s;
    const QString to = folder_ + u"/moved/report.txt"_s;
    ASSERT_TRUE(QDir().mkpath(folder_ + u"/moved"_s));
    QFile file(to);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    const ActivityRecord run =
        makeRun(u"Move"_s, {Change(Kind::moved, QUrl::fromLocalFile(from), QUrl::fromLocalFile(to), std::nullopt)});
    log_->record(run);
    QWidget window;
    auto* view = new ActivityLogView(*log_, Origin::files, {}, &window);
    window.show();

    part<QPushButton>(rowOf(*view, run), "undo")->click();
    UndoConfirmation* sheet = view->confirmation();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->list()->item(0)->text(), u"Put back report.txt → ~%1"_s.arg(folder_.mid(QDir::homePath().size())));
    QTest::keyClick(sheet, Qt::Key_Return);

    EXPECT_TRUE(QFile::exists(from));
    EXPECT_FALSE(QFile::exists(to));
    EXPECT_EQ(view->confirmation(), nullptr);
    QMessageBox* alert = view->resultAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), u"Undo"_s);
    const QString outcome = undoResultText(UndoOutcome{1, 0, {}, 0});
    EXPECT_EQ(alert->text(), outcome) << "the outcome is the alert's message";
    EXPECT_EQ(alert->informativeText(), QString());
    // Wide enough for the outcome on one line: not a narrow box that wraps it word by word.
    auto* message = alert->findChild<QLabel*>(u"qt_msgbox_label"_s);
    ASSERT_NE(message, nullptr);
    VOREL_WAIT_UNTIL(alert->isVisible() && message->width() > 0);
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(outcome));
    EXPECT_LT(message->height(), 2 * message->fontMetrics().lineSpacing());
    // Wide enough for the frame to show the whole title with the application's name after it.
    EXPECT_GE(alert->width(), X11WindowHints::titleRoom(alert->windowTitle()));
    QWidget* row = rowOf(*view, run);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(part<QLabel>(row, "undone"), nullptr);
    EXPECT_EQ(part<QPushButton>(row, "undo"), nullptr);
    ASSERT_EQ(alert->buttons().size(), 1);
    alert->buttons().first()->click();
    QTRY_COMPARE(view->resultAlert(), nullptr);
}

// Undoing a move to the Trash from the Activity window puts the items back
// and takes their .trashinfo records with them, as Edit ▸ Undo does: no
// ghost stays for the tools that list the Trash, and the next item of a
// name goes to the Trash under that name.
TEST_F(ActivityLogViewTest, UndoingAMoveToTrashTakesTheTrashRecordsAlong)
{
    QList<QUrl> items;
    for (const QString& name : {u"f1.txt"_s, u"f2.txt"_s, u"f3.txt"_s}) {
        QFile file(folder_ + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        items.append(QUrl::fromLocalFile(file.fileName()));
    }
    const FileActionOutcome trashed = FileActions::trash(items);
    ASSERT_EQ(trashed.trashed.size(), 3);
    QList<Change> changes;
    for (const TrashedItem& item : trashed.trashed)
        changes.append(Change(Kind::trashed, std::optional<QUrl>(item.original), std::optional<QUrl>(item.location),
                              std::nullopt));
    const ActivityRecord run = makeRun(u"Move to Trash"_s, changes);
    log_->record(run);
    const QDir info(QFile::decodeName(Trash::homeTrash() + "/info"));
    ASSERT_EQ(info.entryList(QDir::Files).size(), 3);
    ASSERT_EQ(TrashTools::listedBelow(folder_).size(), 3);

    QString outcome;
    ASSERT_NO_FATAL_FAILURE(undoInTheActivityWindow(run, outcome));
    EXPECT_EQ(outcome, undoResultText(UndoOutcome{3, 0, {}, 0}));
    for (const QUrl& item : items)
        EXPECT_TRUE(QFile::exists(item.toLocalFile())) << item.toLocalFile().toStdString();
    EXPECT_EQ(info.entryList(QDir::Files), QStringList()) << "no record of an item put back";
    EXPECT_EQ(TrashTools::listedBelow(folder_), QStringList());

    const FileActionOutcome again = FileActions::trash({items.first()});
    ASSERT_EQ(again.trashed.size(), 1);
    EXPECT_EQ(again.trashed.first().location.fileName(), u"f1.txt"_s) << "the name is free again";
}

// A move to the Trash from a folder that others may change (mode 0777, no
// sticky bit); another user then renames the item's folder away and puts a
// link to a folder of theirs, which anyone may write to, in its place (one
// for each way to undo).
// Neither Edit ▸ Undo nor the Activity window's undo puts the item into their
// folder: it stays in the Trash with its record, and the alert says why.
// Two users who are not root: the parent (root) makes both, reruns the child
// below as the first and, once that one has trashed, swaps the folders as
// the second.
TEST_F(ActivityLogViewTest, UndoingAMoveToTrashNeverFollowsAFolderSwappedForALink)
{
    TwoUsers users;
    if (const QString why = users.make(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const QString shared = users.shared.path();

    std::future<ProcessResult> child =
        users.rerunOwner(u"ActivityLogViewTest.DISABLED_UndoingAMoveToTrashAsTheOwnerOfTheFolders"_s);
    const auto childEnded = [&] { return child.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shared + u"/trashed"_s) || childEnded(); },
                                vorelWaitMilliseconds(120000)));
    if (!childEnded()) {
        const ProcessResult swapped = users.other.run(
            {u"sh"_s, u"-c"_s,
             u"cd \"$0\" && mkdir -m 0777 theirs theirs/edit theirs/activity && for f in edit activity; do "
             u"mv $f $f.away && ln -s theirs/$f $f; done && touch swapped"_s,
             shared});
        EXPECT_TRUE(swapped.succeeded()) << swapped.standardError.toStdString();
    }
    ThrowawayUser::takeChildResult(child.get());
}

TEST_F(ActivityLogViewTest, DISABLED_UndoingAMoveToTrashAsTheOwnerOfTheFolders)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    const QString shared = qEnvironmentVariable("VOREL_SHARED_FOLDER");
    ASSERT_FALSE(shared.isEmpty());
    RecordingAlerts alerts;
    FileAlertPresenter::install(&alerts);
    const auto uninstall = qScopeGuard([] { FileAlertPresenter::install(nullptr); });
    // One folder for each way to undo.
    const auto itemIn = [&](const QString& folder) {
        return QUrl::fromLocalFile(shared + u'/' + folder + u"/salaries.txt"_s);
    };
    for (const QString& folder : {u"edit"_s, u"activity"_s}) {
        ASSERT_TRUE(QDir().mkpath(shared + u'/' + folder));
        QFile file(itemIn(folder).toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("salaries");
    }
    ASSERT_TRUE(FileUndo::shared().trash({itemIn(u"edit"_s)}, u"Move to Trash"_s));
    const FileActionOutcome trashed = FileActions::trash({itemIn(u"activity"_s)});
    ASSERT_EQ(trashed.trashed.size(), 1);
    const TrashedItem& item = trashed.trashed.first();
    const ActivityRecord run = makeRun(
        u"Move to Trash"_s,
        {Change(Kind::trashed, std::optional<QUrl>(item.original), std::optional<QUrl>(item.location), std::nullopt)});
    log_->record(run);
    QFile marker(shared + u"/trashed"_s);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    VOREL_WAIT_UNTIL(QFile::exists(shared + u"/swapped"_s));

    // Edit ▸ Undo.
    FileUndo::shared().manager().undo();
    const auto staysText = [&](const QString& folder) {
        return u"“salaries.txt” stays in the Trash: the folder “%1” has been replaced since."_s.arg(shared + u'/'
                                                                                                  + folder);
    };
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].first, u"Could not undo “Move to Trash”"_s);
    EXPECT_EQ(alerts.alerts[0].second, staysText(u"edit"_s));

    // The Activity window's undo.
    QString outcome;
    ASSERT_NO_FATAL_FAILURE(undoInTheActivityWindow(run, outcome));
    EXPECT_EQ(outcome, undoResultText(UndoOutcome{0, 0, {staysText(u"activity"_s)}, 0}));

    for (const QString& folder : {u"edit"_s, u"activity"_s}) {
        const QDir theirs(shared + u"/theirs/"_s + folder);
        EXPECT_EQ(theirs.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "nothing went into the other user's folder";
    }
    const QByteArray trash = Trash::homeTrash();
    EXPECT_EQ(QDir(QFile::decodeName(trash + "/files")).entryList(QDir::Files).size(), 2) << "both stay in the Trash";
    EXPECT_EQ(TrashTools::listedBelow(shared),
              QStringList({shared + u"/activity/salaries.txt"_s, shared + u"/edit/salaries.txt"_s}))
        << "with their records";
}

// Putting back from the Trash trusts only the user's own trash and the
// folders it makes itself, by either way to undo. On a disk whose top
// folder others may write to (mode 0777, no sticky bit), another user
// renames the user's ".Trash-UID" away and puts a trash of theirs in its
// place, whose "files" leads to the user's and whose records name folders
// of theirs, put in the place of the user's. And where the put-back makes
// the item's folder again, another user swaps a folder of theirs in between
// its making and its opening. Each time the item stays in the Trash with
// its record, nothing goes into their folders, and the alert says why. Two
// users who are not root: the parent (root) makes both, reruns the child
// below as the first and does the swaps as the second whenever the child
// says it is time.
TEST_F(ActivityLogViewTest, PuttingBackTrustsOnlyTheUsersOwnTrashAndTheFoldersItMakes)
{
    TwoUsers users;
    if (const QString why = users.make(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const QString shared = users.shared.path();
    const QByteArray disk = QFile::encodeName(shared) + "/disk";
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    ScratchMount mount(disk, "8m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    ASSERT_EQ(::chmod(disk.constData(), 0777), 0);

    std::future<ProcessResult> child =
        users.rerunOwner(u"ActivityLogViewTest.DISABLED_PuttingBackAsTheOwnerOfTheItems"_s);
    const auto childEnded = [&] { return child.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // When the child has made each marker, what the other user does; then
    // "<marker>.done".
    const QString uid = QString::number(users.owner.uid());
    const QList<std::pair<QString, QString>> swaps{
        {u"trashed"_s,
         u"cd \"$0\"/disk && mv .Trash-$1 .Trash-$1.away && mkdir .Trash-$1 .Trash-$1/info"
         u" && ln -s ../.Trash-$1.away/files .Trash-$1/files && for f in edit activity; do"
         u" mv a-$f a-$f.away && mkdir -m 0777 a-$f && printf '[Trash Info]\\nPath=a-%s/%s.txt\\n"
         u"DeletionDate=2026-12-01T10:00:00\\nX-Vorel-FolderInode=%s\\nX-Vorel-FolderOwner=%s\\n'"
         u" $f $f $(stat -c %i a-$f) $(id -u) > .Trash-$1/info/$f.txt.trashinfo; done"_s},
        {u"made-b-edit"_s, u"cd \"$0\" && mv b-edit b-edit.ours && mkdir -m 0777 b-edit"_s},
        {u"made-b-activity"_s, u"cd \"$0\" && mv b-activity b-activity.ours && mkdir -m 0777 b-activity"_s},
    };
    for (const auto& [marker, script] : swaps) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shared + u'/' + marker) || childEnded(); },
                                    vorelWaitMilliseconds(120000)));
        if (childEnded())
            break;
        const ProcessResult swapped =
            users.other.run({u"sh"_s, u"-c"_s, script + u" && touch \"$0/"_s + marker + u".done\""_s, shared, uid});
        EXPECT_TRUE(swapped.succeeded()) << marker.toStdString() << ": " << swapped.standardError.toStdString();
    }
    ThrowawayUser::takeChildResult(child.get());
}

TEST_F(ActivityLogViewTest, DISABLED_PuttingBackAsTheOwnerOfTheItems)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    const QString shared = qEnvironmentVariable("VOREL_SHARED_FOLDER");
    ASSERT_FALSE(shared.isEmpty());
    const QString disk = shared + u"/disk"_s;
    const QString ownTrash = disk + u"/.Trash-"_s + QString::number(::geteuid());
    RecordingAlerts alerts;
    FileAlertPresenter::install(&alerts);
    const auto uninstall = qScopeGuard([] {
        FileAlertPresenter::install(nullptr);
        FileOps::setFolderMadeHook({});
    });
    // "a-": on the disk, "b-": in a folder the put-back makes again; one
    // folder for each way to undo.
    const auto itemIn = [&](const QString& where, const QString& way) {
        return QUrl::fromLocalFile(where + u'/' + way + u'/' + way.mid(2) + u".txt"_s);
    };
    QList<ActivityRecord> runs;
    for (const QString& where : {shared, disk}) {
        const QString prefix = where == disk ? u"a-"_s : u"b-"_s;
        const QStringList ways{prefix + u"edit"_s, prefix + u"activity"_s};
        for (const QString& way : ways) {
            ASSERT_TRUE(QDir().mkpath(where + u'/' + way));
            QFile file(itemIn(where, way).toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("salaries");
        }
        ASSERT_TRUE(FileUndo::shared().trash({itemIn(where, prefix + u"edit"_s)}, u"Move to Trash"_s));
        const FileActionOutcome trashed = FileActions::trash({itemIn(where, prefix + u"activity"_s)});
        ASSERT_EQ(trashed.trashed.size(), 1);
        const TrashedItem& item = trashed.trashed.first();
        runs.append(makeRun(u"Move to Trash"_s, {Change(Kind::trashed, std::optional<QUrl>(item.original),
                                                        std::optional<QUrl>(item.location), std::nullopt)}));
        log_->record(runs.last());
    }
    ASSERT_TRUE(QFileInfo(ownTrash).isDir()) << "the disk's own trash";
    for (const QString& way : {u"b-edit"_s, u"b-activity"_s})
        ASSERT_TRUE(QDir(shared).rmdir(way)) << "the user removes the emptied folder";
    const auto handOver = [&](const QString& marker) {
        QFile made(shared + u'/' + marker);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.close();
        VOREL_WAIT_UNTIL_FOR(QFile::exists(shared + u'/' + marker + u".done"_s), 60000);
    };
    ASSERT_NO_FATAL_FAILURE(handOver(u"trashed"_s));
    const auto notTheirs = [&](const QString& way) {
        return u"“%1.txt” stays in the Trash: the folder “%2” belongs to another user."_s.arg(way.mid(2), ownTrash);
    };
    const auto replaced = [&](const QString& way) {
        return u"“%1.txt” stays in the Trash: the folder “%2” has been replaced since."_s.arg(way.mid(2),
                                                                                             shared + u'/' + way);
    };

    // Another user's trash in the place of the user's: Edit ▸ Undo, then the Activity window.
    FileUndo::shared().manager().undo();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].first, u"Could not undo “Move to Trash”"_s);
    EXPECT_EQ(alerts.alerts[0].second, notTheirs(u"a-edit"_s));
    QString outcome;
    ASSERT_NO_FATAL_FAILURE(undoInTheActivityWindow(runs[1], outcome));
    EXPECT_EQ(outcome, undoResultText(UndoOutcome{0, 0, {notTheirs(u"a-activity"_s)}, 0}));

    // Another user's folder swapped in for the one made again.
    FileOps::setFolderMadeHook([&](const QByteArray& path) {
        if (const QString name = FileOps::decodePath(BytePath::name(path)); name.startsWith(u"b-"_s))
            handOver(u"made-"_s + name);
    });
    FileUndo::shared().manager().undo();
    ASSERT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(alerts.alerts[1].second, replaced(u"b-edit"_s));
    ASSERT_NO_FATAL_FAILURE(undoInTheActivityWindow(runs[0], outcome));
    EXPECT_EQ(outcome, undoResultText(UndoOutcome{0, 0, {replaced(u"b-activity"_s)}, 0}));

    const QStringList theirFolders{disk + u"/a-edit"_s, disk + u"/a-activity"_s, shared + u"/b-edit"_s,
                                   shared + u"/b-activity"_s};
    for (const QString& theirs : theirFolders)
        EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "nothing went into the other user's folder " << theirs.toStdString();
    EXPECT_EQ(QDir(ownTrash + u".away/files"_s).entryList(QDir::Files), QStringList({u"activity.txt"_s, u"edit.txt"_s}))
        << "both stay in the user's trash on the disk";
    EXPECT_EQ(QDir(ownTrash + u".away/info"_s).entryList(QDir::Files).size(), 2) << "with their records";
    const QStringList listed = TrashTools::listedBelow(shared).filter(QRegularExpression(u"/b-[a-z]+/[a-z]+\\.txt$"_s));
    EXPECT_EQ(listed, QStringList({shared + u"/b-activity/activity.txt"_s, shared + u"/b-edit/edit.txt"_s}))
        << "both stay in the home Trash with their records";
}

// The outcome's failure line shows a line break or a tab in a name as its
// mark, as every one-line place does: one line per part of the outcome.
TEST_F(ActivityLogViewTest, TheOutcomeShowsABreakOrTabInANameAsItsMark)
{
    const QString before = folder_ + u"/old\nna\tme.txt"_s;
    const QString after = folder_ + u"/new.txt"_s;
    QFile file(after);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ActivityRecord run = makeRun(
        u"Rename"_s, {Change(Kind::renamed, QUrl::fromLocalFile(before), QUrl::fromLocalFile(after), std::nullopt)});
    log_->record(run);
    QWidget window;
    auto* view = new ActivityLogView(*log_, std::nullopt, {}, &window);
    window.show();
    part<QPushButton>(rowOf(*view, run), "undo")->click();
    ASSERT_NE(view->confirmation(), nullptr);
    // Another program takes the old name while the sheet is open.
    QFile taken(before);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    QTest::keyClick(view->confirmation(), Qt::Key_Return);

    ASSERT_NE(view->resultAlert(), nullptr);
    EXPECT_EQ(view->resultAlert()->text(),
              u"0 items were put back.\n1 items failed: “old⏎na⇥me.txt” already exists in this folder."_s);
}

// An organize run undone from the Activity window says what the Undo does
// to the run's items: a rename whose old name another program took since
// leaves the renamed file alone and names it, not the other program's file
// (a move does the same under the name the run gave the item); a tag run
// says that the tags were restored, where nothing was put back anywhere.
TEST_F(ActivityLogViewTest, AnOrganizeRunsUndoSaysWhatItDoesToItsItems)
{
    const auto make = [](const QString& path, const QByteArray& bytes = "data") {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const auto at = [this](const QString& name) -> QString { return folder_ + u'/' + name; };
    struct Case {
        const char* what;
        // Makes what the run left and another program's doing since; the run's changes.
        std::function<QList<Change>()> run;
        // The Undo can go ahead: the result's message is read, else the sheet's first line.
        bool undoes;
        QString says;
    };
    const Case cases[] = {
        {"a rename whose old name was taken since",
         [&] {
             EXPECT_TRUE(make(at(u"2026-01-05 tab.txt"_s), "renamed"));
             const Change renamed(Kind::renamed, QUrl::fromLocalFile(at(u"t\tab.txt"_s)),
                                  QUrl::fromLocalFile(at(u"2026-01-05 tab.txt"_s)), std::nullopt);
             EXPECT_TRUE(make(at(u"t\tab.txt"_s), "another program's"));
             return QList<Change>{renamed};
         },
         false, u"Leave alone 2026-01-05 tab.txt: something else is in its place"_s},
        {"a move under a new name whose old place was taken since",
         [&] {
             EXPECT_TRUE(make(at(u"Sorted/notes 2.txt"_s), "moved"));
             const Change moved(Kind::moved, QUrl::fromLocalFile(at(u"notes.txt"_s)),
                                QUrl::fromLocalFile(at(u"Sorted/notes 2.txt"_s)), std::nullopt);
             EXPECT_TRUE(make(at(u"notes.txt"_s), "another program's"));
             return QList<Change>{moved};
         },
         false, u"Leave alone notes 2.txt: something else is in its place"_s},
        {"a tag run",
         [&] {
             QList<Change> tagged;
             for (const QString& name : {u"tagged.txt"_s, u"also tagged.txt"_s}) {
                 EXPECT_TRUE(make(at(name)));
                 EXPECT_TRUE(FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}}, QUrl::fromLocalFile(at(name))));
                 tagged.append(Change(Kind::tagged, QUrl::fromLocalFile(at(name)), QUrl::fromLocalFile(at(name)),
                                      QStringList()));
             }
             return tagged;
         },
         true, u"2 items were put back."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ActivityRecord run = makeRun(u"Tidy Downloads"_s, c.run(), Origin::rule);
        log_->record(run);
        ActivityWindowView window(*log_, std::nullopt);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWidget* row = nullptr;
        VOREL_WAIT_UNTIL((row = rowOf(*window.logView(), run)) != nullptr);
        QTest::mouseClick(part<QPushButton>(row, "undo"), Qt::LeftButton);
        UndoConfirmation* sheet = window.logView()->confirmation();
        ASSERT_NE(sheet, nullptr);
        VOREL_WAIT_UNTIL(sheet->isVisible());
        ASSERT_EQ(sheet->undoButton()->isEnabled(), c.undoes);
        if (!c.undoes) {
            ASSERT_EQ(sheet->list()->count(), 1);
            EXPECT_EQ(sheet->list()->item(0)->text(), c.says);
            QTest::keyClick(sheet, Qt::Key_Escape);
            continue;
        }
        QTest::mouseClick(sheet->undoButton(), Qt::LeftButton);
        ASSERT_NE(window.logView()->resultAlert(), nullptr);
        EXPECT_EQ(window.logView()->resultAlert()->text(), c.says);
        window.logView()->resultAlert()->buttons().first()->click();
    }
    EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(at(u"tagged.txt"_s))).isEmpty()) << "the tags were restored";
}

TEST_F(ActivityLogViewTest, ConfirmationLinesColoursAndKeys)
{
    const QString home = QDir::homePath();
    struct Line {
        Step step;
        QString text;
    };
    const QList<Line> lines{
        {Step::moveBack(QUrl::fromLocalFile(u"/elsewhere/new name.txt"_s), QUrl::fromLocalFile(home + u"/Docs/a.txt"_s)),
         u"Put back new name.txt → ~/Docs"_s},
        {Step::moveBack(QUrl::fromLocalFile(home + u"/b"_s), QUrl::fromLocalFile(u"/srv/b"_s)), u"Put back b → /srv"_s},
        {Step::rename(QUrl::fromLocalFile(u"/x/New.txt"_s), u"Old.txt"_s), u"Rename New.txt → Old.txt"_s},
        {Step::remove(QUrl::fromLocalFile(home + u"/copy.txt"_s)), u"Take away the copy ~/copy.txt"_s},
        {Step::restoreTags(QUrl::fromLocalFile(u"/x/t.txt"_s), {u"Red\n6"_s}), u"Restore the tags of t.txt"_s},
        {Step::removeFolderIfEmpty(QUrl::fromLocalFile(home + u"/Made"_s)), u"Remove the folder ~/Made if it is empty"_s},
        {Step::skip(u"/x/gone.txt"_s, Reason::missing), u"Leave alone gone.txt: it is gone"_s},
        {Step::skip(u"/x/edited.txt"_s, Reason::changed), u"Leave alone edited.txt: it changed since"_s},
        {Step::skip(u"/x/taken.txt"_s, Reason::occupied), u"Leave alone taken.txt: something else is in its place"_s},
        {Step::skip(u"/x/snap"_s, Reason::cannotUndo), u"Cannot be undone: snap"_s},
        {Step::skip(QString(), Reason::missing), u"Leave alone : it is gone"_s},
    };
    for (const Line& line : lines)
        EXPECT_EQ(UndoConfirmation::stepText(line.step), line.text);

    const ActivityRecord run = makeRun(u"Tidy"_s, {});
    const QList<Step> steps{lines[0].step, lines[6].step, lines[8].step};
    QList<QList<Step>> confirmed;
    int cancelled = 0;
    UndoConfirmation sheet(run, steps, [&](const QList<Step>& s) { confirmed.append(s); }, [&] { ++cancelled; });
    sheet.show();
    EXPECT_EQ(sheet.width(), 560);
    EXPECT_EQ(sheet.list()->height(), 240);
    EXPECT_EQ(sheet.list()->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(sheet.findChild<QLabel*>(u"title"_s)->text(),
              u"Undo “Tidy” from %1?"_s.arg(ActivityLogView::dateText(run.date)));
    ASSERT_EQ(sheet.list()->count(), 3);
    const QColor secondary = sheet.palette().color(QPalette::PlaceholderText);
    EXPECT_NE(sheet.list()->item(0)->foreground().color(), secondary);
    EXPECT_EQ(sheet.list()->item(1)->foreground().color(), secondary);
    EXPECT_EQ(sheet.list()->item(2)->foreground().color(), secondary);
    ASSERT_NE(sheet.leftAloneLabel(), nullptr);
    EXPECT_EQ(sheet.leftAloneLabel()->text(), u"2 items will be left alone."_s);
    EXPECT_EQ(sheet.leftAloneLabel()->palette().color(QPalette::WindowText), FileLabels::color(FinderTag::Color::orange));
    EXPECT_TRUE(sheet.undoButton()->isEnabled());

    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(confirmed, QList<QList<Step>>{steps});
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);

    UndoConfirmation none(run, {}, [&](const QList<Step>& s) { confirmed.append(s); }, [&] { ++cancelled; });
    none.show();
    EXPECT_FALSE(none.undoButton()->isEnabled());
    EXPECT_EQ(none.leftAloneLabel(), nullptr);
    QTest::keyClick(&none, Qt::Key_Return);
    EXPECT_EQ(confirmed.size(), 1);
}

// Each row of the question is as high as its own line needs: a first row
// whose name draws on a taller fallback font than the last row's plain one
// (names of a two-way run come from both sides) shows whole, within the
// list's viewport, rather than at the last row's height with its top cut.
TEST_F(ActivityLogViewTest, ConfirmationRowsShowWholeWhateverTheirNamesDrawWith)
{
    const ActivityRecord run = makeRun(u"Docs ⇄ Backup"_s, {}, Origin::sync);
    const QList<Step> steps{
        Step::remove(QUrl::fromLocalFile(u"/right/ॐ ש ฿ ᚠ.txt"_s)),
        Step::remove(QUrl::fromLocalFile(u"/left/new\nline.txt"_s)),
        Step::moveBack(QUrl::fromLocalFile(u"/right/.vorel-sync-archive/a.txt"_s), QUrl::fromLocalFile(u"/right/a.txt"_s)),
        Step::remove(QUrl::fromLocalFile(u"/left/b.txt"_s)),
    };
    UndoConfirmation sheet(run, steps, {}, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QListWidget* list = sheet.list();
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    ASSERT_EQ(list->count(), steps.size());
    for (int row = 0; row < list->count(); ++row) {
        const QRect shown = list->visualItemRect(list->item(row));
        const QSize needed = list->itemDelegate()->sizeHint(option, list->model()->index(row, 0));
        EXPECT_GE(shown.height(), needed.height()) << row << ": " << list->item(row)->text().toStdString();
        EXPECT_GE(shown.top(), 0) << row;
        EXPECT_LE(shown.bottom(), list->viewport()->rect().bottom()) << row;
    }
}

TEST_F(ActivityLogViewTest, WindowTabsShowOneOriginEach)
{
    QList<ActivityRecord> runs;
    int age = 1000;
    for (const Origin origin : {Origin::rule, Origin::files, Origin::deploy, Origin::sync, Origin::rule, Origin::backup}) {
        runs.append(makeRun(toString(origin) + u" run"_s, changesOf(Kind::moved, 1), origin, age));
        age -= 100;
        log_->record(runs.last());
    }
    const ActivityRecord deleted = makeRun(u"Deleted"_s, changesOf(Kind::deleted, 1), Origin::rule, 10);
    log_->record(deleted);

    ActivityWindowView window(*log_, std::nullopt);
    EXPECT_EQ(window.minimumSize(), QSize(680, 420));
    QStringList titles;
    for (QAbstractButton* button : window.picker()->buttons())
        titles.append(button->text());
    EXPECT_EQ(titles, (QStringList{u"All"_s, u"File Operations"_s, u"Rules"_s, u"Syncs"_s, u"Backups"_s}));

    auto names = [&] {
        QStringList shown;
        QListWidget* list = window.logView()->list();
        for (int i = 0; i < list->count(); ++i)
            shown.append(list->itemWidget(list->item(i))->findChild<QLabel*>(u"name"_s)->text());
        return shown;
    };
    EXPECT_EQ(names(), (QStringList{u"Deleted"_s, u"backup run"_s, u"rule run"_s, u"sync run"_s, u"deploy run"_s,
                                    u"files run"_s, u"rule run"_s}));
    EXPECT_EQ(window.logView()->objectName(), u"all"_s);

    // An open sheet goes with its tab.
    window.logView()->confirmUndo(deleted);
    QPointer<UndoConfirmation> sheet = window.logView()->confirmation();
    ASSERT_TRUE(sheet);
    window.picker()->button(2)->click();
    QTRY_VERIFY(!sheet);
    EXPECT_EQ(window.origin(), Origin::rule);
    EXPECT_EQ(window.logView()->confirmation(), nullptr);
    EXPECT_EQ(names(), (QStringList{u"Deleted"_s, u"rule run"_s, u"rule run"_s}));
    window.picker()->button(4)->click();
    EXPECT_EQ(names(), QStringList{u"backup run"_s});
    window.picker()->button(0)->click();
    EXPECT_EQ(names().size(), 7) << "deploys show under All";
}


// A full log (the store keeps up to 5,000 runs) is listed with only the rows
// in view built: a reload after each new run used to rebuild a widget for
// every run and froze the window for seconds.
TEST_F(ActivityLogViewTest, ALongLogBuildsOnlyTheRowsInView)
{
    constexpr int runs = 3000;
    QList<ActivityRecord> recorded;
    for (int i = 0; i < runs; ++i) {
        recorded.append(makeRun(u"Run %1"_s.arg(i), changesOf(Kind::moved, 1), Origin::files, runs + 10 - i));
        log_->record(recorded.last());
    }
    ActivityLogView view(*log_, std::nullopt);
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    ASSERT_EQ(view.list()->count(), runs);
    const auto bounded = [&] { return view.builtRows() > 0 && view.builtRows() < 60; };
    EXPECT_TRUE(bounded()) << view.builtRows();
    EXPECT_NE(rowOf(view, recorded.last()), nullptr) << "the newest run is in view";

    view.list()->scrollToBottom();
    QCoreApplication::processEvents();
    QWidget* oldest = rowOf(view, recorded.first());
    ASSERT_NE(oldest, nullptr) << "scrolling builds the rows that come into view";
    EXPECT_TRUE(view.list()->viewport()->rect().intersects(oldest->geometry()));
    EXPECT_EQ(part<QLabel>(oldest, "name")->text(), u"Run 0"_s);
    EXPECT_EQ(view.list()->itemWidget(view.list()->item(0)), nullptr) << "and lets the rows out of view go";
    EXPECT_TRUE(bounded()) << view.builtRows();

    const ActivityRecord newest = makeRun(u"One more"_s, changesOf(Kind::moved, 1), Origin::files, 1);
    log_->record(newest);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->count(), runs + 1);
    EXPECT_TRUE(bounded()) << view.builtRows();
    view.list()->scrollToTop();
    QCoreApplication::processEvents();
    QWidget* row = rowOf(view, newest);
    ASSERT_NE(row, nullptr) << "a new run shows at the top";
    EXPECT_EQ(view.list()->itemWidget(view.list()->item(0)), row);
    EXPECT_NE(part<QPushButton>(row, "undo"), nullptr);
}

// A run with a long title (a restore naming its items) or a failure naming a
// long file (255 bytes, no space to wrap at) keeps every row's date and Undo
// in view, at the window's opening size and wide: the title is shortened in
// the middle, the failure wraps inside the name and is shortened to two lines
// within the row, both whole in their tooltips.
TEST_F(ActivityLogViewTest, LongTitlesAndFailuresLeaveTheDatesAndButtonsInView)
{
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names.append(u"holiday photo %1.jpg"_s.arg(i));
    const QString longTitle = u"Restore “%1” from the snapshot of 3 March"_s.arg(names.join(u", "_s));
    const ActivityRecord restore = makeRun(longTitle, changesOf(Kind::moved, 40), Origin::backup, 100);
    const QString longName = QString(251, u'n') + u".txt"_s;
    ActivityRecord failedCopy = makeRun(u"Copy"_s, {}, Origin::files, 40);
    failedCopy.failures = {u"Could not copy “%1”: File name too long"_s.arg(longName)};
    QList<ActivityRecord> runs{restore};
    for (int i = 0; i < 3; ++i)
        runs.append(makeRun(u"Move to Trash"_s, changesOf(Kind::trashed, 1), Origin::files, 90 - 10 * i));
    runs.append(failedCopy);
    for (const ActivityRecord& run : runs)
        log_->record(run);

    ActivityWindowView window(*log_, std::nullopt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QSize size : {window.minimumSize(), QSize(1380, 600)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        QCoreApplication::processEvents();
        ActivityLogView& view = *window.logView();
        QWidget* viewport = view.list()->viewport();
        const auto inView = [&](QWidget* widget) {
            const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            return viewport->rect().contains(shown);
        };
        const auto partsOf = [&](const ActivityRecord& run) {
            QList<QWidget*> parts;
            if (QWidget* row = rowOf(view, run))
                for (const char* part : {"date", "undo"})
                    parts.append(row->findChild<QWidget*>(QString::fromLatin1(part)));
            return parts;
        };
        // The list lays its rows out again a turn after the resize.
        (void)QTest::qWaitFor(
            [&] {
                return std::ranges::all_of(runs, [&](const ActivityRecord& run) {
                    const QList<QWidget*> parts = partsOf(run);
                    return parts.size() == 2 && std::ranges::all_of(parts, [&](QWidget* w) { return w && inView(w); });
                });
            },
            vorelWaitMilliseconds(5000));
        for (const ActivityRecord& run : runs) {
            SCOPED_TRACE(run.originName.left(20).toStdString());
            const QList<QWidget*> parts = partsOf(run);
            ASSERT_EQ(parts.size(), 2) << "the row is built";
            for (QWidget* part : parts) {
                ASSERT_NE(part, nullptr);
                EXPECT_TRUE(inView(part)) << part->objectName().toStdString();
            }
        }
        auto* title = rowOf(view, restore)->findChild<QLabel*>(u"name"_s);
        EXPECT_TRUE(title->text().contains(u'…'));
        EXPECT_EQ(title->toolTip(), longTitle);

        auto* failure = rowOf(view, failedCopy)->findChild<QLabel*>(u"failures"_s);
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(inView(failure));
        EXPECT_EQ(failure->toolTip(), failedCopy.failures.first());
        const QStringList lines = failure->text().split(u'\n');
        EXPECT_LE(lines.size(), 2);
        for (const QString& line : lines)
            EXPECT_LE(failure->fontMetrics().horizontalAdvance(line), failure->contentsRect().width()) << line.toStdString();
        EXPECT_GE(failure->height(), int(lines.size()) * failure->fontMetrics().lineSpacing()) << "every line shows";
        EXPECT_TRUE(failure->text().endsWith(u"too long"_s)) << "the reason stays in view";
    }
}

} // namespace
