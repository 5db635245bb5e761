// Every road that takes a step it cannot take back, in one table: each is
// run up to the moment right before that step, where another program makes
// the same set of changes to the road's items (the table's columns). What
// the other program wrote must then survive byte for byte, and the job must
// not report the item done: it names it as failed or kept, or, where it
// reads the item again, its copy holds the other program's version whole.
// A change a road cannot meet, or one its protocol cannot see, is marked so
// with the reason. The roads use the real servers of tests/servers; the
// SFTP roads run as a throwaway user (ssh reads "~" from passwd), whose
// home holds the server's folders. A road added later gets a row here.
#include "app/compare/CompareModel.h"
#include "app/compare/CompareView.h"
#include "app/deploy/Deploys.h"
#include "app/explorer/FileOperationsController.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/ArchiveExtractor.h"
#include "app/fileops/ArchiveJob.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/PermissionEditorDialog.h"
#include "app/fileops/PermissionEditorView.h"
#include "app/fileops/ProgressJob.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteFolderModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "app/remote/transfer/RemoteFolderQueue.h"
#include "app/remote/transfer/RemoteTransferJob.h"
#include "app/sync/FolderSync.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/activity/ActivityUndoPlanner.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/S3Client.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHPrograms.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/transfer/TransferEngine.h"

#include "tests/support/EveryItem.h"
#include "tests/support/HeldQueue.h"
#include "tests/support/MappedWriter.h"
#include "tests/support/PermissionSheet.h"
#include "tests/support/RewritingCopyIO.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/SecondVolume.h"
#include "tests/support/ServerFolderEntries.h"
#include "tests/support/StoreRuns.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

using namespace Qt::StringLiterals;

// Named: the folder's test files are built as one unit.
namespace changeguardroads {

// What another program does right before the road's step.
enum class Change {
    rewrittenTimeKept, // docs/a.txt rewritten in place, its size kept and its time put back (as `touch -r` does)
    appended,          // docs/a.txt appended to
    swapped,           // docs/a.txt swapped for a link (on a disk) or for a folder (in a bucket)
    nameAdded,         // docs/theirs.txt added to the folder the road removes
    nameTaken,         // docs/co.txt made by another user after the road's listing
    // docs/a.txt rewritten through a shared writable mapping that a program
    // made (and wrote through) before the road began: no size or time moves
    writtenThroughAMapping,
    // docs/a.txt, on a FAT disk, saved again in place within the two-second
    // step of its last save: no size or time moves
    savedWithinItsTimeStep,
    // docs moved aside and a link to the folder elsewhere (holding
    // theirs.txt) put in its place
    folderSwapped,
    // docs exchanged with a link to the folder elsewhere (holding theirs.txt
    // and files of docs' names) and back, over and over, while the step runs
    folderSwappedBackAndForth,
};

const struct {
    Change change;
    const char* what;
} changes[] = {
    {Change::rewrittenTimeKept, "rewritten in place, its size kept and its time put back"},
    {Change::appended, "appended to"},
    {Change::swapped, "swapped for a link or a folder"},
    {Change::nameAdded, "a name added inside its folder"},
    {Change::nameTaken, "the new name taken after the listing"},
    {Change::writtenThroughAMapping, "rewritten through a program's shared mapping, no size or time moved"},
    {Change::savedWithinItsTimeStep, "saved again on a FAT disk within its time step, no size or time moved"},
    {Change::folderSwapped, "its folder swapped for a link to another folder"},
    {Change::folderSwappedBackAndForth, "its folder swapped back and forth with a link to another folder while the step runs"},
};

// The changes met only by a road that goes back into folders an earlier
// job left (an Undo).
bool swapsTheFolder(Change change)
{
    return change == Change::folderSwapped || change == Change::folderSwappedBackAndForth;
}

// The changes that move no time: met where a road reads a local file for a
// copy (and, for a writer that holds the file, where a move removes it).
bool movesNoTime(Change change)
{
    return change == Change::writtenThroughAMapping || change == Change::savedWithinItsTimeStep;
}

// How a road meets a change: the common expectation holds (guarded), or the
// change is not run, for the reason given.
struct Cell {
    enum class Kind { guarded, notSeen, notApplicable };
    Kind kind = Kind::guarded;
    const char* why = "";
};

Cell notSeen(const char* why)
{
    return {Cell::Kind::notSeen, why};
}

Cell notApplicable(const char* why)
{
    return {Cell::Kind::notApplicable, why};
}

const QDateTime dated(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
const QDateTime newer(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC);
const QString taken = u"An item with that name already exists on the server."_s;

// Waits for `condition`; a failure, not the end of the case, when it never comes.
void waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    EXPECT_TRUE(QTest::qWaitFor(condition, vorelWaitMilliseconds(milliseconds))) << "never came";
}

QString storeValue(const char* key)
{
    return TestServers::value(u"s3"_s, QString::fromLatin1(key)).value_or(QString());
}

ObjectStoreConfig storeConfig(const QString& prefix)
{
    return ObjectStoreConfig::custom(QUrl(storeValue("VOREL_S3_ENDPOINT")), storeValue("VOREL_S3_REGION"),
                                     storeValue("VOREL_S3_BUCKET"), storeValue("VOREL_S3_ACCESS_KEY"), prefix);
}

// A road's items as another program sees them: the folder `docs` holding
// a.txt and b.txt, on this disk below `folder` (a server's folder for SFTP
// and FTP) or in the bucket below `prefix`.
struct Items {
    QString scratch; // the road's own folder, for everything else it needs
    QString folder;  // on the disk; empty: in the bucket
    QString prefix;
    std::shared_ptr<S3Client> bucket{};
    QString spot{}; // where the other program's version must be, relative
    Change changing{}; // what the other program will do
    std::shared_ptr<MappedWriter> writer{}; // writtenThroughAMapping: the program holding docs/a.txt mapped
    std::shared_ptr<ScratchMount> disk{};   // savedWithinItsTimeStep: the FAT disk the items are on
    bool stepPassed = false; // savedWithinItsTimeStep: the road came to its step only after the save's step ended
    std::shared_ptr<std::jthread> swapper{}; // folderSwappedBackAndForth: the other program, exchanging docs and its link
    std::shared_ptr<std::atomic<bool>> swapping{};

    static Items onDisk(const QString& scratch) { return {scratch, scratch + u"/items"_s, {}}; }
    static Items inBucket(const QString& scratch)
    {
        Items made{scratch, {}, u"roads-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/'};
        made.bucket = std::make_shared<S3Client>(storeConfig(made.prefix), storeValue("VOREL_S3_SECRET"));
        return made;
    }

    QByteArray path(const QString& relative) const { return FileOps::encodePath(folder + u'/' + relative); }

    void put(const QString& key, const QByteArray& bytes) const
    {
        const QString file = scratch + u"/.put"_s;
        TestFiles::writeFile(FileOps::encodePath(file), bytes);
        ASSERT_TRUE(bucket->upload(QUrl::fromLocalFile(file), prefix + key));
    }

    void make()
    {
        if (!folder.isEmpty() && changing == Change::savedWithinItsTimeStep) {
            ASSERT_TRUE(QDir().mkpath(folder));
            disk = std::make_shared<ScratchMount>(FileOps::encodePath(folder), QByteArray::number(16 << 20),
                                                  ScratchMount::Kind::fusefatImage);
            if (!disk->mounted())
                return; // the road is skipped
            // a.txt saved right as a step begins, so the road reaches its step within it.
            VOREL_WAIT_UNTIL(QDateTime::currentMSecsSinceEpoch() % 2000 < 200);
        }
        for (const auto& [name, bytes] : {std::pair(u"docs/a.txt"_s, QByteArray("aaaaaaaaaa")),
                                          std::pair(u"docs/b.txt"_s, QByteArray("bbbbbbbbbb"))}) {
            if (folder.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(put(name, bytes));
                continue;
            }
            if (disk && name == u"docs/a.txt"_s) {
                ASSERT_TRUE(QDir().mkpath(folder + u"/docs"_s));
                TestFiles::writeFile(path(name), bytes); // saved now
            } else
                TestFiles::putDatedFile(folder + u'/' + name, bytes, dated);
        }
        if (!folder.isEmpty() && changing == Change::writtenThroughAMapping) {
            writer = std::make_shared<MappedWriter>(path(u"docs/a.txt"_s));
            RewritingCopyIO::date(path(u"docs/a.txt"_s), dated.toSecsSinceEpoch()); // dated as before, still mapped
        }
        if (!folder.isEmpty())
            TestFiles::waitPastChangeTime(path(u"docs/a.txt"_s)); // a change from now on gives it another change time
    }

    // What is at `path`, as one line: its kind and a file's bytes, a
    // link's target, or what a folder holds.
    static QByteArray lookAt(const QByteArray& path)
    {
        const auto stat = FileStat::of(path);
        if (!stat)
            return "nothing";
        if (stat->isSymlink()) {
            char target[256] = {};
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            return "link to " + QByteArray(target, std::max<ssize_t>(length, 0));
        }
        if (!stat->isDirectory())
            return "file " + TestFiles::readFile(FileOps::decodePath(path));
        QByteArray made = "folder";
        const QMap<QString, QByteArray> below = TestFiles::contentsBelow(FileOps::decodePath(path));
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            made += ' ' + it.key().toUtf8() + '=' + *it;
        return made;
    }

    QByteArray look(const QString& relative) const
    {
        if (!folder.isEmpty())
            return lookAt(path(relative));
        const auto listed = bucket->listRecursively(prefix + relative);
        if (!listed)
            return "not listed";
        QByteArray file, below;
        for (const ObjectStoreEntry& entry : *listed) {
            const QString key = entry.key.mid(prefix.size());
            const QString fetched = scratch + u"/.fetched"_s;
            QFile::remove(fetched);
            const QByteArray bytes = bucket->download(entry.key, QUrl::fromLocalFile(fetched))
                ? TestFiles::readFile(fetched)
                : QByteArray("<missing>");
            if (key == relative)
                file = "file " + bytes;
            else if (key.startsWith(relative + u'/'))
                below += ' ' + key.mid(relative.size() + 1).toUtf8() + '=' + bytes;
        }
        return !below.isEmpty() ? "folder" + below : !file.isEmpty() ? file : QByteArray("nothing");
    }

    // The other program of folderSwappedBackAndForth stops, the real docs
    // in its place; the road calls it once its step returned.
    void stopSwapping()
    {
        if (!swapper)
            return;
        *swapping = false;
        swapper->join();
        swapper.reset();
        if (const auto docs = FileStat::of(path(u"docs"_s)); docs && docs->isSymlink()) {
            ASSERT_EQ(::renameat2(AT_FDCWD, path(u"docs"_s).constData(), AT_FDCWD, path(u"docs-link"_s).constData(),
                                  RENAME_EXCHANGE),
                      0);
        }
    }

    // Another program at work.
    void change(Change change)
    {
        const QByteArray a = path(u"docs/a.txt"_s);
        switch (change) {
        case Change::rewrittenTimeKept: {
            ASSERT_FALSE(folder.isEmpty()) << "no client puts an object's time back";
            const auto before = FileStat::of(a);
            ASSERT_TRUE(before.has_value());
            const int fd = ::open(a.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "AAAAAAAAAA", 10, 0), 10);
            ::close(fd);
            const struct timespec times[2] = {
                {time_t(before->accessed.seconds), long(before->accessed.nanoseconds)},
                {time_t(before->modified.seconds), long(before->modified.nanoseconds)}};
            ASSERT_EQ(::utimensat(AT_FDCWD, a.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
            return;
        }
        case Change::appended:
            if (folder.isEmpty()) {
                put(u"docs/a.txt"_s, "aaaaaaaaaa and a line of theirs");
                return;
            }
            RewritingCopyIO::append(a, " and a line of theirs", dated.toSecsSinceEpoch());
            return;
        case Change::swapped:
            if (folder.isEmpty()) {
                ASSERT_TRUE(bucket->deleteObject(prefix + u"docs/a.txt"_s));
                put(u"docs/a.txt/in.txt"_s, "theirs");
                return;
            }
            ASSERT_EQ(::unlink(a.constData()), 0);
            ASSERT_EQ(::symlink("elsewhere", a.constData()), 0);
            return;
        case Change::writtenThroughAMapping:
            ASSERT_TRUE(writer);
            writer->rewrite('A');
            return;
        case Change::savedWithinItsTimeStep: {
            // Only within the two seconds of the save is this the change; later a save may date it anew.
            const auto saved = FileStat::of(a);
            ASSERT_TRUE(saved.has_value());
            stepPassed = QDateTime::currentSecsSinceEpoch() >= saved->modified.seconds + 2;
            const int fd = ::open(a.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "AAAAAAAAAA", 10, 0), 10);
            ::close(fd);
            return;
        }
        case Change::folderSwapped: {
            ASSERT_FALSE(folder.isEmpty()) << "a bucket has no folders to swap";
            ASSERT_TRUE(QDir().mkpath(folder + u"/elsewhere"_s));
            TestFiles::writeFile(path(u"elsewhere/theirs.txt"_s), "theirs");
            ASSERT_EQ(::rename(path(u"docs"_s).constData(), path(u"docs aside"_s).constData()), 0);
            ASSERT_EQ(::symlink("elsewhere", path(u"docs"_s).constData()), 0);
            return;
        }
        case Change::folderSwappedBackAndForth: {
            ASSERT_FALSE(folder.isEmpty()) << "a bucket has no folders to swap";
            ASSERT_TRUE(QDir().mkpath(folder + u"/elsewhere"_s));
            TestFiles::writeFile(path(u"elsewhere/theirs.txt"_s), "theirs");
            for (const QString& name : QDir(folder + u"/docs"_s).entryList(QDir::Files | QDir::Hidden))
                TestFiles::writeFile(path(u"elsewhere/"_s + name), "theirs, named as docs' " + name.toUtf8());
            ASSERT_EQ(::symlink("elsewhere", path(u"docs-link"_s).constData()), 0);
            swapping = std::make_shared<std::atomic<bool>>(true);
            swapper = std::make_shared<std::jthread>(
                [running = swapping, docs = path(u"docs"_s), link = path(u"docs-link"_s)] {
                    while (*running) // each exchange atomic: docs is always the folder or the link
                        ::renameat2(AT_FDCWD, docs.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
                });
            return;
        }
        case Change::nameAdded:
        case Change::nameTaken: {
            const QString name = change == Change::nameAdded ? u"docs/theirs.txt"_s : u"docs/co.txt"_s;
            if (folder.isEmpty())
                put(name, "theirs");
            else
                TestFiles::writeFile(path(name), "theirs");
            return;
        }
        }
    }
};

// What the job said of the item: whether it named it as failed or kept,
// its words (for the failure message), and where the road makes a copy of
// the item, what the copy holds (as Items::look tells it).
struct Said {
    bool kept = false;
    QString words{};
    std::optional<QByteArray> copy{};
};

// Runs the road on its items; `atTheStep` is to be called right before the
// road's guarded step (it makes the change). None: the road cannot run here.
using Drive = std::function<std::optional<Said>(Items& items, const std::function<void()>& atTheStep)>;

struct Road {
    const char* name;
    bool asSSHUser;                      // runs in the throwaway user's process
    Items (*where)(const QString& scratch);
    std::map<Change, Cell> cells;        // a change not listed is guarded
    Drive drive;
    bool copiesLocalFiles = false; // meets the changes that move no time (else not applicable)
    // Meets a folder swapped for a link, once or back and forth (else not
    // applicable): a road that goes back into folders an earlier job left,
    // or that writes into the server folder its plan listed.
    bool goesBackIntoFolders = false;
};

QString words(const TransferResult& result)
{
    QStringList lines;
    for (const TransferFailure& failure : result.failures)
        lines.append(failure.name + u": "_s + failure.message);
    return lines.join(u"\n"_s);
}

// The name every job's words hold of the item at `spot`: its own name.
QString named(const Items& items)
{
    return items.spot.section(u'/', -1);
}

QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(u" · "_s);
}

// ---- the changes no road of a kind can meet

const std::pair<Change, Cell> noRename{
    Change::nameTaken, notApplicable("the road renames nothing onto a name it listed; its own names are taken "
                                     "without replacing anything (moveNoReplace)")};

// A copy reads through the file it opened and removes nothing.
const std::map<Change, Cell> copyCells{
    {Change::swapped, notApplicable("the copy reads the file it opened, whole; a link put at the name meanwhile "
                                    "stays where it was put, and the copy removes nothing")},
    {Change::nameAdded, notApplicable("a copy removes no folder: a name added to one it read stays")},
    noRename,
};

// A server shows no change time: its listing is all it is judged by.
const Cell serverRewrite = notSeen("a server shows no change time: a rewrite that keeps the size and the listed "
                                   "time is not seen (docs/change-guard.md)");
const Cell bucketRewrite = notApplicable("no client puts an object's time back: the store dates every put; a "
                                         "put of as many bytes within the listed second is not seen "
                                         "(docs/change-guard.md)");

// A download copy fetches again what its listings show changed while it
// was fetched; a copy removes nothing.
const std::map<Change, Cell> downloadCopyCells{
    {Change::rewrittenTimeKept, serverRewrite},
    {Change::nameAdded, notApplicable("a copy removes no folder: a name added to one it fetched stays, and the copy "
                                      "holds what the folder held when it was fetched")},
    noRename,
};

// An Undo takes a copy its run made to the Trash, and what stands at the
// copy's name goes with it.
const Cell undoTakesTheCopy = notSeen("the Undo looks at a copy when it plans its steps (its size and date, as its "
                                      "confirmation shows them); a change after that goes to the Trash with the copy, "
                                      "as a move to the Trash takes what stands at the name");

// A remote sync or a deploy onto docs lists the server once, for its plan,
// and its batch moves each item it replaces into its archive on the server.
const Cell archivedWhole = notSeen("the run lists the server once, for its plan: a.txt changed since goes whole into "
                                   "the run's archive on the server, and the source's a.txt takes its place "
                                   "(docs/change-guard.md)");
const std::map<Change, Cell> serverFolderCells{
    {Change::rewrittenTimeKept, archivedWhole},
    {Change::appended, archivedWhole},
    {Change::swapped, archivedWhole},
    {Change::nameAdded, notApplicable("the run removes only what its plan listed: a name added since stays")},
    {Change::folderSwappedBackAndForth,
     notSeen("the run asks where the server folder leads once, right before its batch: a link swapped in and out "
             "while the batch writes is not seen (docs/change-guard.md)")},
};

// A rename onto a listed name meets only a name taken since.
const std::map<Change, Cell> renameCells{
    {Change::rewrittenTimeKept, notApplicable("a rename moves the item as it is and writes none of its bytes")},
    {Change::appended, notApplicable("a rename moves the item as it is and writes none of its bytes")},
    {Change::swapped, notApplicable("a rename moves what is at the name, whatever it is now, and removes nothing")},
    {Change::nameAdded, notApplicable("a rename removes no folder")},
};

// An upload onto a name its listing showed free meets only that name taken since.
const Cell sendsNothingElse = notApplicable("the upload sends only co.txt, under a name its listing showed free: it "
                                            "reads, replaces and removes nothing else");
const std::map<Change, Cell> uploadCells{
    {Change::rewrittenTimeKept, sendsNothingElse},
    {Change::appended, sendsNothingElse},
    {Change::swapped, sendsNothingElse},
    {Change::nameAdded, sendsNothingElse},
};

// A permission change writes no bytes and removes nothing: it meets only
// the item at its name taken by another.
const std::map<Change, Cell> permissionCells{
    {Change::rewrittenTimeKept, notApplicable("a permission change writes none of the item's bytes; it is still the "
                                              "item the sheet showed")},
    {Change::appended, notApplicable("a permission change writes none of the item's bytes; it is still the item "
                                     "the sheet showed")},
    {Change::nameAdded, notApplicable("a permission change removes nothing")},
    noRename,
};

// ---- local roads

TransferItem moved(const QByteArray& source, const QByteArray& into)
{
    TransferItem made;
    made.source = LocalURL::fromPath(source);
    made.destination = LocalURL::fromPath(into + '/' + source.mid(source.lastIndexOf('/') + 1));
    return made;
}

// The copier's read seam: `atTheStep` runs once a.txt's last byte was
// read, right before the copy is checked whole and stamped.
std::unique_ptr<RewritingCopyIO> readingA(const std::function<void()>& atTheStep)
{
    return std::make_unique<RewritingCopyIO>(
        "a.txt", [atTheStep, once = std::make_shared<std::once_flag>()](const QByteArray&, int64_t offset, int tries) {
            if (tries == 1 && offset == 10)
                std::call_once(*once, atTheStep);
        });
}

std::optional<Said> localCopy(Items& items, const std::function<void()>& atTheStep)
{
    const QByteArray to = FileOps::encodePath(TestHome::makeScratchFolder(u"copied"_s));
    const auto io = readingA(atTheStep);
    TransferEngine engine(true, nullptr);
    engine.setCopyIO(io.get());
    const TransferResult result =
        engine.run(TransferPlan(TransferKind::copy, LocalURL::fromPath(to), {moved(items.path(u"docs"_s), to)}), {});
    return Said{!result.failures.isEmpty() && words(result).contains(named(items)), words(result),
                Items::lookAt(to + "/docs/a.txt")};
}

std::optional<Said> localMove(Items& items, const std::function<void()>& atTheStep)
{
    const QByteArray scratch = FileOps::encodePath(items.scratch);
    const SecondVolume second(scratch, scratch);
    if (!second.unavailable.isEmpty()) {
        std::fprintf(stderr, "SKIPPED LOUDLY: no second file system: %s\n", qPrintable(second.unavailable));
        return std::nullopt;
    }
    const QByteArray to = second.folder + "/to";
    EXPECT_EQ(::mkdir(to.constData(), 0755), 0);
    TransferEngine engine(true, nullptr);
    const TransferResult result = engine.run(
        TransferPlan(TransferKind::move, LocalURL::fromPath(to), {moved(items.path(u"docs"_s), to)}),
        [&, done = false](const TransferProgress& progress) mutable {
            // Every file copied, before the originals go.
            if (!done && progress.completedItems == 0 && progress.completedFiles == 2) {
                done = true;
                atTheStep();
            }
        });
    return Said{words(result).contains(named(items)), words(result)};
}

// A move whose copy arrived and whose original stayed, retried: the copy is
// made as the move made it, with what the move read of the original.
std::optional<Said> retriedMove(Items& items, const std::function<void()>& atTheStep)
{
    const QByteArray original = items.path(u"docs"_s);
    const QString copy = items.scratch + u"/to/docs"_s;
    FileOps::Stamps read;
    read.insert(original, FileStat::of(original).value());
    for (const QString& name : QStringList{u"a.txt"_s, u"b.txt"_s}) {
        const QByteArray file = original + '/' + FileOps::encodePath(name);
        TestFiles::putDatedFile(copy + u'/' + name, TestFiles::readFile(FileOps::decodePath(file)), dated);
        read.insert(file, FileStat::of(file).value());
    }
    atTheStep();
    TransferItem retried = moved(original, FileOps::encodePath(items.scratch + u"/to"_s));
    retried.copyArrivedAt = LocalURL::fromPath(FileOps::encodePath(copy));
    retried.originalRead = std::make_shared<const FileOps::Stamps>(read);
    TransferEngine engine(true, nullptr);
    const TransferResult result = engine.run(
        TransferPlan(TransferKind::move, LocalURL::fromPath(FileOps::encodePath(items.scratch + u"/to"_s)), {retried}),
        {});
    return Said{!result.failures.isEmpty() && words(result).contains(u"docs"_s), words(result)};
}

// A sync task "Docs" from `source` into `target`.
SyncTask docsTask(const QString& source, const QString& target,
                  SyncTask::Direction direction = SyncTask::Direction::oneWay)
{
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Docs"_s;
    task.sourcePath = source;
    task.targetPath = target;
    task.direction = direction;
    return task;
}

// A one-way sync into the items, which stand for its target: it updates
// docs/a.txt from a newer source, or, where the source has no docs, removes
// the folder. The change comes after the check: once the run read the newer
// a.txt whole, right before it swaps it for the old one, or, for the
// removal, before the run, whose first look at the folder is the one right
// before it sets it aside.
std::optional<Said> sync(Items& items, const std::function<void()>& atTheStep, bool removesTheFolder)
{
    const QString source = items.scratch + u"/source"_s;
    EXPECT_TRUE(QDir().mkpath(source));
    if (!removesTheFolder) {
        TestFiles::putDatedFile(source + u"/docs/a.txt"_s, "a newer aa", newer); // as long as readingA's file
        TestFiles::putDatedFile(source + u"/docs/b.txt"_s, "bbbbbbbbbb", dated);
    }
    SyncTask task = docsTask(source, items.folder);
    task.extras = SyncTask::Extras::remove;
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, [] { return false; });
    if (!plan) {
        ADD_FAILURE() << "no plan";
        return Said{};
    }
    EXPECT_EQ(plan->items.size(), 1);
    TestFiles::waitForChangesAfter(FileOps::encodePath(items.scratch + u"/probe"_s), plan->scanStarted);
    const QSet<QString> all = everyItem(*plan);
    SyncRun run(*plan, all, {}, ActivityRecord::Trigger::manual, QDateTime::currentDateTime());
    TransferEngine engine(true, nullptr);
    const auto io = readingA(atTheStep);
    if (removesTheFolder)
        atTheStep();
    else
        engine.setCopyIO(io.get());
    run.runAll(engine);
    // The swap's refusal comes back as the copy job's failure, named as its cards name it.
    const QString said = run.record().failures.join(u"\n"_s);
    return Said{run.summary().failed > 0
                    && (removesTheFolder ? said.contains(u"docs"_s)
                                         : said.contains(u"docs/a.txt"_s) || said.contains(u"a.txt: "_s)),
                said};
}

// A one-way sync from the items, which stand for its source, into a target
// that holds an older docs/a.txt: the change comes as the run's copy has
// read a.txt's last byte, right before it is checked whole and stamped.
std::optional<Said> syncFrom(Items& items, const std::function<void()>& atTheStep)
{
    const QString target = items.scratch + u"/target"_s;
    TestFiles::putDatedFile(target + u"/docs/a.txt"_s, "older a", QDateTime(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC));
    const SyncTask task = docsTask(items.folder, target);
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, [] { return false; });
    if (!plan) {
        ADD_FAILURE() << "no plan";
        return Said{};
    }
    const QSet<QString> all = everyItem(*plan);
    SyncRun run(*plan, all, {}, ActivityRecord::Trigger::manual, QDateTime::currentDateTime());
    const auto io = readingA(atTheStep);
    TransferEngine engine(true, nullptr);
    engine.setCopyIO(io.get());
    run.runAll(engine);
    const QString said = run.record().failures.join(u"\n"_s);
    return Said{run.summary().failed > 0 && said.contains(u"docs/a.txt"_s), said,
                Items::lookAt(FileOps::encodePath(target + u"/docs/a.txt"_s))};
}

// What a sync's Undo said once the target's docs was swapped for a link:
// each step that failed names the link; with docs swapped back and forth
// while the steps ran, a step may instead be done in the target's own docs,
// and `doneThere` tells whether every step was.
bool undoNamedTheLink(const Items& items, const UndoOutcome& outcome, bool doneThere)
{
    // A step refused at the link may leave a later one nothing to do (a
    // copy the Trash did not take still holds the name the archive's
    // version would go back to): that one fails in its own words.
    const QString link = u"“docs” is a link now; nothing was written through it."_s;
    const bool named = outcome.failures.contains(link);
    return named || (items.changing == Change::folderSwappedBackAndForth && outcome.failures.isEmpty() && doneThere);
}

// What the Undo said, with every failure (its result line names the first).
QString undoWords(const UndoOutcome& outcome)
{
    return undoResultText(outcome) + u" ["_s + outcome.failures.join(u" | "_s) + u']';
}

// The steps of undoing `record`, as its confirmation shows them.
QList<ActivityUndoStep> undoSteps(const ActivityRecord& record)
{
    return ActivityUndoPlanner::plan(
        record.changes, [](const QUrl& url) { return FileMetadata::exists(url); },
        [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
}

// The Undo of a one-way sync into the items, which stand for its target:
// the run replaced docs/a.txt with a newer version from the source, its old
// one kept in the archive. The change comes once the Undo's steps were
// planned, as its confirmation shows them, right before they are carried
// out.
std::optional<Said> syncUndo(Items& items, const std::function<void()>& atTheStep)
{
    const QString source = items.scratch + u"/source"_s;
    TestFiles::putDatedFile(source + u"/docs/a.txt"_s, "a newer aa", newer);
    TestFiles::putDatedFile(source + u"/docs/b.txt"_s, "bbbbbbbbbb", dated);
    const SyncTask task = docsTask(source, items.folder);
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, [] { return false; });
    if (!plan) {
        ADD_FAILURE() << "no plan";
        return Said{};
    }
    TestFiles::waitForChangesAfter(FileOps::encodePath(items.scratch + u"/probe"_s), plan->scanStarted);
    const QSet<QString> all = everyItem(*plan);
    SyncRun run(*plan, all, {}, ActivityRecord::Trigger::manual, QDateTime::currentDateTime());
    TransferEngine engine(true, nullptr);
    run.runAll(engine);
    EXPECT_EQ(TestFiles::readFile(items.folder + u"/docs/a.txt"_s), "a newer aa") << run.record().failures.join(u'\n').toStdString();
    TestFiles::waitPastChangeTime(items.path(u"docs/a.txt"_s)); // a change from now on gives it another change time
    const ActivityRecord record = run.record();
    const QList<ActivityUndoStep> steps = undoSteps(record);
    atTheStep();
    const UndoOutcome outcome = ActivityLog::shared().undo(record, steps);
    items.stopSwapping();
    return Said{undoNamedTheLink(items, outcome, TestFiles::readFile(items.folder + u"/docs/a.txt"_s) == "aaaaaaaaaa"),
                undoWords(outcome)};
}

// The Undo of a two-way sync with the items as its target, where
// docs/a.txt differed on the two sides and both versions were kept: the
// target's under its conflict name beside the source's copy. Its steps in
// the target take the copy away and give the target's version its name
// back; the change comes once they were planned, right before they are
// carried out.
std::optional<Said> syncUndoRenamingBack(Items& items, const std::function<void()>& atTheStep)
{
    const QString source = items.scratch + u"/source"_s;
    TestFiles::putDatedFile(source + u"/docs/a.txt"_s, "a newer aa", newer);
    TestFiles::putDatedFile(source + u"/docs/b.txt"_s, "bbbbbbbbbb", dated);
    const SyncTask task = docsTask(source, items.folder, SyncTask::Direction::twoWay);
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, [] { return false; });
    if (!plan) {
        ADD_FAILURE() << "no plan";
        return Said{};
    }
    EXPECT_EQ(plan->count(SyncItem::Action::conflict), 1);
    TestFiles::waitForChangesAfter(FileOps::encodePath(items.scratch + u"/probe"_s), plan->scanStarted);
    const QSet<QString> all = everyItem(*plan);
    SyncRun run(*plan, all, {{u"docs/a.txt"_s, SyncRun::ConflictChoice::both}}, ActivityRecord::Trigger::manual,
                QDateTime::currentDateTime());
    TransferEngine engine(true, nullptr);
    run.runAll(engine);
    const QStringList kept = QDir(items.folder + u"/docs"_s).entryList({u"a (conflict *).txt"_s}, QDir::Files);
    EXPECT_EQ(kept.size(), 1) << run.record().failures.join(u'\n').toStdString();
    const ActivityRecord record = run.record();
    const QList<ActivityUndoStep> steps = undoSteps(record);
    EXPECT_TRUE(std::ranges::any_of(steps, [](const ActivityUndoStep& step) {
        return std::holds_alternative<ActivityUndoStep::Rename>(step.action);
    })) << "the target's version is to get its name back";
    atTheStep();
    const UndoOutcome outcome = ActivityLog::shared().undo(record, steps);
    items.stopSwapping();
    const bool doneThere = TestFiles::readFile(items.folder + u"/docs/a.txt"_s) == "aaaaaaaaaa"
        && QDir(items.folder + u"/docs"_s).entryList({u"a (conflict *).txt"_s}, QDir::Files).isEmpty();
    return Said{undoNamedTheLink(items, outcome, doneThere), undoWords(outcome)};
}

std::optional<Said> backup(Items& items, const std::function<void()>& atTheStep)
{
    BackupTask task;
    task.name = u"Roads"_s;
    task.sources = {items.folder + u"/docs"_s};
    task.destinationPath = TestHome::makeScratchFolder(u"disk"_s);
    const auto io = readingA(atTheStep);
    BackupEngine engine(nullptr, io.get());
    const QDateTime start(QDate(2026, 5, 1), QTime(10, 0, 0), QTimeZone::utc());
    const BackupResult result = engine.run(task, start, {});
    EXPECT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
    const QString said = result.failures.join(u"\n"_s);
    const QByteArray snapshot = LocalURL::path(result.snapshot.value_or(QUrl()));
    return Said{said.contains(named(items)), said, Items::lookAt(snapshot + "/docs/a.txt")};
}

// Compress of docs: the change comes once the writer read a.txt's last
// byte, right before its entry is judged whole. Where the job finished, the
// archive's a.txt (unpacked) is its copy.
std::optional<Said> compress(Items& items, const std::function<void()>& atTheStep)
{
    const auto io = readingA(atTheStep);
    const auto job = std::make_shared<ArchiveJob>(QList<QUrl>{LocalURL::fromPath(items.path(u"docs"_s))});
    job->setCopyIO(io.get());
    bool ended = false;
    job->run([&] { ended = true; });
    waitUntil([&] { return ended; }, 30000);
    const QString said = job->status().message;
    if (!job->archive())
        return Said{job->status().kind == ArchiveJob::Status::Kind::failed && said.contains(named(items)), said};
    const QByteArray out = FileOps::encodePath(TestHome::makeScratchFolder(u"unpacked"_s));
    const auto unpacked = ArchiveExtractor::extract(*job->archive(), LocalURL::fromPath(out));
    EXPECT_TRUE(unpacked.has_value()) << (unpacked ? "" : unpacked.error().message.toStdString());
    return Said{false, said, Items::lookAt(out + "/docs/a.txt")};
}

// Copy Left → Right in the folder comparison, the items on the right and a
// newer docs/a.txt on the left. The copy's job waits behind a job of its own
// while Copy is answered and the comparison looks again at what it replaces;
// the change comes once the job read the newer a.txt whole, right before it
// swaps it for the old one.
std::optional<Said> compareCopy(Items& items, const std::function<void()>& atTheStep)
{
    const QString left = items.scratch + u"/left"_s;
    TestFiles::putDatedFile(left + u"/docs/a.txt"_s, "a newer aa", newer); // as long as readingA's file
    TestFiles::putDatedFile(left + u"/docs/b.txt"_s, "bbbbbbbbbb", dated);
    OperationCenter center;
    HeldQueue queue(center);
    EXPECT_TRUE(queue.held());
    auto* model = new CompareModel(QUrl::fromLocalFile(left), QUrl::fromLocalFile(items.folder));
    model->center = &center;
    int asked = 0;
    model->presenter = [&](const Alert&) {
        ++asked;
        return 0;
    };
    CompareView view(model);
    view.resize(860, 560);
    view.show();
    waitUntil([&] { return bool(view.model()->hasCompared() && !view.model()->isComparing()); }, 30000);
    QPushButton* copy = view.copyButton(SyncPlanner::Direction::leftToRight);
    EXPECT_TRUE(copy->isEnabled()) << copy->text().toStdString();
    copy->click();
    EXPECT_EQ(asked, 1);
    const auto io = readingA(atTheStep);
    const auto copying = std::ranges::find_if(center.jobs(), [&](const auto& job) { return job != queue.job(); });
    EXPECT_NE(copying, center.jobs().cend()) << "the copy queued no job";
    if (copying != center.jobs().cend())
        (*copying)->engine().setCopyIO(io.get());
    queue.release();
    waitUntil([&] { return bool(!center.isBusy() && !view.model()->isComparing()); }, 30000);
    // What changed is named under the table, or on the card of the job that left it.
    QStringList said{view.notReplacedText()->text()};
    for (const auto& job : center.jobs())
        if (job->result())
            said.append(words(*job->result()));
    return Said{joined(said).contains(u"docs/a.txt"_s) || joined(said).contains(u"a.txt: "_s), joined(said)};
}

// Delete Permanently of docs/a.txt in an explorer window's file
// operations; the change comes while the question is open.
std::optional<Said> deletePermanently(Items& items, const std::function<void()>& atTheStep)
{
    struct Answering final : FileAlertPresenter {
        std::function<void()> open;
        QStringList alerts;
        void alert(const QString& message, const QString&) override { alerts.append(message); }
        void alert(QWidget*, const QString& message) override { alerts.append(message); }
        void ask(QWidget*, const FileQuestion&, Answer answer) override
        {
            open();
            answer(true, {});
        }
    } presenter;
    presenter.open = atTheStep;
    FileAlertPresenter& before = FileAlertPresenter::current(); // the test program's own, put back after
    FileAlertPresenter::install(&presenter);
    QWidget window;
    FileOperationsController controller(nullptr, &window); // asking and deleting need no window model
    QSignalSpy finished(&controller, &FileOperationsController::fileActionFinished);
    controller.deletePermanently({FileItem::fromURL(QUrl::fromLocalFile(items.folder + u'/' + items.spot), false)});
    waitUntil([&] { return !finished.isEmpty(); }, 20000);
    FileAlertPresenter::install(&before);
    const QString said = presenter.alerts.join(u"\n"_s);
    return Said{said.contains(named(items)), said};
}

// A permission change's items: docs/elsewhere, which the link another
// program puts at docs/a.txt leads to; its mode must stay as it was.
struct PermissionItems {
    QByteArray elsewhere;
    mode_t mode = 0;

    explicit PermissionItems(const Items& items) : elsewhere(items.path(u"docs/elsewhere"_s))
    {
        TestFiles::writeFile(elsewhere, "theirs");
        EXPECT_EQ(::chmod(elsewhere.constData(), 0644), 0);
        mode = FileStat::of(elsewhere).value().mode & 07777;
    }
    void expectUntouched() const
    {
        EXPECT_EQ(FileStat::of(elsewhere).value().mode & 07777, mode) << "what a link leads to keeps its mode";
    }
};

// The Permissions sheet open on docs/a.txt in a window; the change comes
// while it is open, then 600 is typed and applied.
std::optional<Said> localPermissions(Items& items, const std::function<void()>& atTheStep)
{
    const PermissionItems also(items);
    struct Recording final : FileAlertPresenter {
        QStringList alerts;
        void alert(const QString& message, const QString&) override { alerts.append(message); }
    } presenter;
    FileAlertPresenter& before = FileAlertPresenter::current();
    FileAlertPresenter::install(&presenter);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    PermissionEditorView::present({FileItem::fromURL(QUrl::fromLocalFile(items.folder + u'/' + items.spot), false)});
    auto* sheet = window.findChild<PermissionEditorDialog*>();
    auto* octal = sheet ? PermissionSheet::octalField(*sheet) : nullptr;
    if (!octal) {
        FileAlertPresenter::install(&before);
        ADD_FAILURE() << "no sheet";
        return Said{};
    }
    atTheStep();
    octal->setFocus();
    octal->selectAll();
    QTest::keyClicks(octal, u"600"_s);
    QTest::keyClick(octal, Qt::Key_Return);
    waitUntil([&] { return !presenter.alerts.isEmpty(); }, 20000);
    FileAlertPresenter::install(&before);
    also.expectUntouched();
    const QString said = presenter.alerts.join(u"\n"_s);
    return Said{said.contains(named(items)), said};
}

// ---- server roads

// sftp behind a script that, once a batch that fetched files ended, waits
// until the test made its change (the script's marks are files in `marks`).
class HeldSftp {
public:
    explicit HeldSftp(const QString& marks)
        : marks_(marks)
        , saved_(SSHPrograms::sftp)
    {
        const QString script = marks + u"/sftp"_s;
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nbatch=$2\n/usr/bin/sftp \"$@\"\nstatus=$?\n"
                   "if grep -q '^get ' \"$batch\" && [ ! -e '" + QFile::encodeName(marks) + "/held' ]; then\n"
                   "  touch '" + QFile::encodeName(marks) + "/held'\n"
                   "  while [ ! -e '" + QFile::encodeName(marks) + "/released' ]; do sleep 0.02; done\n"
                   "fi\nexit $status\n");
        file.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SSHPrograms::sftp = script;
    }
    ~HeldSftp() { SSHPrograms::sftp = saved_; }

    bool held() const { return QFile::exists(marks_ + u"/held"_s); }
    void release() const { TestFiles::writeFile(FileOps::encodePath(marks_ + u"/released"_s), "go"); }

private:
    QString marks_;
    QString saved_;
};

QString jobWords(const AbstractRemoteTransferJob& job)
{
    return joined({job.status().message, job.note().value_or(QString())});
}

// Whether the SFTP roads sign in as the throwaway user itself, whose login
// shell prints a line on every run (withAPrintingLoginShell), rather than
// by the server's key login.
bool signedInAsItself = false;

SFTPServer roadServer()
{
    return signedInAsItself ? SSHTestLogin::ownLoginServer() : SSHTestLogin::keyServer();
}

// A road signed in as an account whose login shell's start-up file prints
// (zsh, its .zshenv: the parent test sets it up and says so in
// VOREL_TEST_OWN_LOGIN): the server's shell still acts from inside the
// folders it checks, never followed by sftp by full path.
Drive withAPrintingLoginShell(Drive drive)
{
    return [drive](Items& items, const std::function<void()>& atTheStep) -> std::optional<Said> {
        if (qEnvironmentVariableIsEmpty("VOREL_TEST_OWN_LOGIN")) {
            std::fprintf(stderr, "SKIPPED LOUDLY: the test server lets no throwaway user in as itself with zsh\n");
            return std::nullopt;
        }
        signedInAsItself = true;
        const std::optional<Said> said = drive(items, atTheStep);
        signedInAsItself = false;
        return said;
    };
}

RemoteTransferJob::Request sftpDownload(const Items& items, TransferKind kind, const QString& into)
{
    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::download;
    request.kind = kind;
    request.server = roadServer();
    request.remoteFolder = items.folder;
    request.localFolder = QUrl::fromLocalFile(into);
    request.remoteEntries = serverFolderEntries(items.folder, {u"docs"_s});
    return request;
}

// Every item arrived, right before the server is listed again for the delete.
std::optional<Said> sftpDownloadMove(Items& items, const std::function<void()>& atTheStep)
{
    const auto job = RemoteTransferJob::make(
        sftpDownload(items, TransferKind::move, TestHome::makeScratchFolder(u"into"_s)));
    bool reached = false;
    job->onDeleting = [&] {
        reached = true;
        atTheStep();
    };
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    waitUntil([&] { return bool(!job->isActive()); }, 60000);
    EXPECT_TRUE(reached) << "the items never arrived: " << jobWords(*job).toStdString();
    return Said{job->note().value_or(QString()).contains(named(items)), jobWords(*job)};
}

// sftp fetched the items, right before the job lists them again to see that
// they came whole.
std::optional<Said> sftpDownloadCopy(Items& items, const std::function<void()>& atTheStep)
{
    const HeldSftp sftp(TestHome::makeScratchFolder(u"marks"_s));
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    const auto job = RemoteTransferJob::make(sftpDownload(items, TransferKind::copy, into));
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    waitUntil([&] { return bool(sftp.held() || !job->isActive()); }, 60000);
    EXPECT_TRUE(sftp.held()) << "the fetch never ended: " << jobWords(*job).toStdString();
    atTheStep();
    sftp.release();
    waitUntil([&] { return bool(!job->isActive()); }, 60000);
    return Said{jobWords(*job).contains(named(items)), jobWords(*job),
                Items::lookAt(FileOps::encodePath(into + u"/docs/a.txt"_s))};
}

std::optional<Said> sftpUploadMove(Items& items, const std::function<void()>& atTheStep)
{
    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::upload;
    request.kind = TransferKind::move;
    request.server = roadServer();
    request.remoteFolder = TestHome::makeScratchFolder(u"server"_s);
    request.localSources = {QUrl::fromLocalFile(items.folder + u"/docs"_s)};
    request.localFolder = QUrl::fromLocalFile(items.folder);
    const auto job = RemoteTransferJob::make(request);
    bool called = false;
    job->onServerChanged = [&] {
        // Sent, before anything goes to the Trash.
        if (!std::exchange(called, true))
            atTheStep();
    };
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    waitUntil([&] { return bool(!job->isActive()); }, 60000);
    job->onServerChanged = nullptr;
    return Said{job->note().value_or(QString()).contains(named(items)), jobWords(*job)};
}

// sftp behind a script that, in a batch that renames, waits right before
// its first rename until the test made its change (the script's marks are
// files in `marks`): sftp's "!" line runs the wait in the batch's turn.
class HeldBeforeRename {
public:
    explicit HeldBeforeRename(const QString& marks)
        : marks_(marks)
        , saved_(SSHPrograms::sftp)
    {
        const QByteArray at = QFile::encodeName(marks);
        TestFiles::writeFile(at + "/hold", "#!/bin/sh\ntouch '" + at + "/held'\nwhile [ ! -e '" + at
                                               + "/released' ]; do sleep 0.02; done\n");
        QFile::setPermissions(marks + u"/hold"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TestFiles::writeFile(at + "/sftp",
                             "#!/bin/sh\nfor arg; do [ \"$previous\" = -b ] && batch=$arg; previous=$arg; done\n"
                             "if [ -n \"$batch\" ] && [ ! -e '" + at + "/held' ]; then\n"
                             "  awk '/^rename -l / && !done { print \"!" + at + "/hold\"; done = 1 } { print }' "
                             "\"$batch\" > \"$batch.held\" && mv \"$batch.held\" \"$batch\"\n"
                             "fi\nexec /usr/bin/sftp \"$@\"\n");
        QFile::setPermissions(marks + u"/sftp"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SSHPrograms::sftp = marks + u"/sftp"_s;
    }
    ~HeldBeforeRename() { SSHPrograms::sftp = saved_; }

    bool held() const { return QFile::exists(marks_ + u"/held"_s); }
    void release() const { TestFiles::writeFile(FileOps::encodePath(marks_ + u"/released"_s), "go"); }

private:
    QString marks_;
    QString saved_;
};

// A local co.txt uploaded into docs, whose listing shows no such name: the
// change comes right before the rename into place.
std::optional<Said> sftpUpload(Items& items, const std::function<void()>& atTheStep)
{
    const HeldBeforeRename sftp(TestHome::makeScratchFolder(u"marks"_s));
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    TestFiles::writeFile(FileOps::encodePath(local + u"/co.txt"_s), "ours");
    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::upload;
    request.kind = TransferKind::copy;
    request.server = roadServer();
    request.remoteFolder = items.folder + u"/docs"_s;
    request.localSources = {QUrl::fromLocalFile(local + u"/co.txt"_s)};
    request.localFolder = QUrl::fromLocalFile(local);
    const auto job = RemoteTransferJob::make(request);
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    waitUntil([&] { return bool(sftp.held() || !job->isActive()); }, 60000);
    EXPECT_TRUE(sftp.held()) << "the upload never came to its rename: " << jobWords(*job).toStdString();
    atTheStep();
    sftp.release();
    waitUntil([&] { return bool(!job->isActive()); }, 60000);
    EXPECT_EQ(stagingBelow(items.folder), QStringList{}) << "no staging item stays";
    const QString said = jobWords(*job);
    return Said{said == u"“"_s + named(items) + u"” appeared on the server after its folder was listed and was left "
                                                 u"as it is."_s,
                said};
}

void sftpQuietly()
{
    SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(std::nullopt);
    };
}

// Renames docs/a.txt to co.txt in a model that listed docs.
template <typename Model, typename Entry>
std::optional<Said> renameAfterTheListing(Model& model, const QList<Entry>& listed,
                                          const std::function<void()>& atTheStep)
{
    const auto entry = std::ranges::find_if(listed, [](const Entry& e) { return e.name == u"a.txt"_s; });
    if (entry == listed.end()) {
        ADD_FAILURE() << "a.txt is not listed";
        return Said{};
    }
    const Entry chosen = *entry;
    atTheStep();
    model.rename(chosen, u"co.txt"_s);
    waitUntil([&] { return bool(!model.isBusy()); }, 30000);
    const QString said = model.error().value_or(QString());
    return Said{said == taken, said};
}

// `model` signed in to the server and listing docs (or the folder `below`
// the items' folder).
void listDocs(SFTPModel& model, const Items& items, const QString& below = u"/docs"_s)
{
    sftpQuietly();
    SFTPServer server = roadServer();
    server.startPath = items.folder + below;
    model.setServer(server);
    model.connect();
    waitUntil([&] { return bool(!model.isBusy() && (model.isConnected() || model.error())); }, 30000);
    EXPECT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
}

std::optional<Said> sftpRename(Items& items, const std::function<void()>& atTheStep)
{
    SFTPModel model;
    listDocs(model, items);
    const auto said = renameAfterTheListing(model, model.entries(), atTheStep);
    model.disconnect();
    return said;
}

// docs/a.txt chosen in a pane that listed docs; the change comes right
// before the model applies 600 to it.
std::optional<Said> sftpPermissions(Items& items, const std::function<void()>& atTheStep)
{
    const PermissionItems also(items);
    SFTPModel model;
    listDocs(model, items);
    const auto chosen = std::ranges::find_if(model.entries(), [&](const RemoteEntry& e) { return e.name == named(items); });
    if (chosen == model.entries().cend()) {
        ADD_FAILURE() << "a.txt is not listed: " << model.error().value_or(QString()).toStdString();
        return Said{};
    }
    const RemoteEntry entry = *chosen;
    atTheStep();
    model.applyPermissions({entry}, PermissionChange{0600, std::nullopt, std::nullopt});
    waitUntil([&] { return bool(!model.isBusy()); }, 30000);
    also.expectUntouched();
    const QString said = model.error().value_or(QString());
    model.disconnect();
    return Said{said.contains(named(items)), said};
}

// docs chosen, with everything inside, in a pane that listed the items'
// folder; the change comes once the walk of docs listed a.txt, right before
// the server's shell changes what docs holds. docs/elsewhere, where a link
// put at a.txt leads, is itself a link to a file outside docs, which keeps
// its mode.
std::optional<Said> sftpPermissionsInside(Items& items, const std::function<void()>& atTheStep)
{
    const QByteArray outside = items.path(u"outside"_s);
    TestFiles::writeFile(outside, "theirs");
    EXPECT_EQ(::chmod(outside.constData(), 0644), 0);
    EXPECT_EQ(::symlink("../outside", items.path(u"docs/elsewhere"_s).constData()), 0);
    SFTPModel model;
    listDocs(model, items, QString());
    const auto docs = std::ranges::find_if(model.entries(), [](const RemoteEntry& e) { return e.name == u"docs"_s; });
    if (docs == model.entries().cend()) {
        ADD_FAILURE() << "docs is not listed: " << model.error().value_or(QString()).toStdString();
        return Said{};
    }
    const RemoteEntry entry = *docs;
    const auto inFolder = SFTPModel::services().runInFolder;
    SFTPModel::services().runInFolder = [inFolder, atTheStep](const SFTPServer& server, const QString& folder,
                                                              const QList<SSHFolderSteps::Step>& steps,
                                                              const CancelToken& cancel) {
        atTheStep();
        return inFolder(server, folder, steps, cancel);
    };
    // 700: docs stays open to its owner, who looks at what it holds after.
    model.applyPermissions({entry}, PermissionChange{0700, std::nullopt, PermissionRecursion::all});
    waitUntil([&] { return bool(!model.isBusy()); }, 30000);
    SFTPModel::services().runInFolder = inFolder;
    EXPECT_EQ(FileStat::of(outside).value().mode & 07777, 0644u) << "what a link leads to keeps its mode";
    const QString said = model.error().value_or(QString());
    model.disconnect();
    return Said{said.contains(named(items)), said};
}

// docs/a.txt chosen in a pane that listed docs and deleted; the change
// comes as the question is answered, right before the delete.
std::optional<Said> sftpDelete(Items& items, const std::function<void()>& atTheStep)
{
    SFTPModel model;
    listDocs(model, items);
    model.setSelection({named(items)});
    model.alertPresenter = [&](const Alert&) {
        atTheStep();
        return 0;
    };
    model.deleteSelection();
    waitUntil([&] { return bool(!model.isBusy()); }, 30000);
    const QString said = model.error().value_or(QString());
    model.disconnect();
    return Said{said.contains(named(items)), said};
}

// A road on a server that runs no shell (ssh refuses every command): sftp's
// road by full paths.
Drive withoutAShell(Drive drive)
{
    return [drive](Items& items, const std::function<void()>& atTheStep) {
        const QString saved = SSHPrograms::ssh;
        SSHPrograms::ssh = u"/bin/false"_s;
        const std::optional<Said> said = drive(items, atTheStep);
        SSHPrograms::ssh = saved;
        return said;
    };
}

// ---- a remote sync and a deploy onto the server folder docs itself

// Their source: a.txt newer than the server's (an update), b.txt as the
// server has it, co.txt new (an upload onto a name the listing showed free).
QString docsSource(const Items& items)
{
    const QString source = items.scratch + u"/source"_s;
    TestFiles::putDatedFile(source + u"/a.txt"_s, "a newer aa", newer);
    TestFiles::putDatedFile(source + u"/b.txt"_s, "bbbbbbbbbb", dated);
    TestFiles::putDatedFile(source + u"/co.txt"_s, "ours", newer);
    return source;
}

// What a run onto docs says of the item the change was made to: the server
// folder itself, where docs was swapped for a link, else the item by name.
bool namesTheChange(const Items& items, const QString& said)
{
    if (items.changing == Change::folderSwapped)
        return said.contains(u"The server folder “"_s + items.folder + u"/docs” leads to another folder than when it "
                                                                       u"was compared, so nothing was written."_s);
    return said.contains(named(items));
}

// A remote sync's check planned it; the change comes before Sync is pressed.
std::optional<Said> remoteSync(Items& items, const std::function<void()>& atTheStep)
{
    SyncTask task = docsTask(docsSource(items), items.folder + u"/docs"_s);
    task.remoteServer = SSHTestLogin::keyServer();
    const QString state = TestHome::makeScratchFolder(u"sync-state"_s);
    OperationCenter center;
    FolderSync sync(SyncTaskStore(QUrl::fromLocalFile(state + u"/sync-tasks.json"_s)),
                    SyncBaselineStore(QUrl::fromLocalFile(state + u"/baselines"_s)), center);
    sync.update(task);
    const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
    if (!plan) {
        ADD_FAILURE() << "no plan: " << plan.error().message.toStdString();
        return Said{};
    }
    EXPECT_EQ(plan->items.size(), 2) << "a.txt and co.txt";
    const QSet<QString> all = everyItem(*plan);
    atTheStep();
    sync.run(*plan, all, {}, ActivityRecord::Trigger::manual);
    waitUntil([&] { return sync.running().isEmpty(); }, 60000);
    const ActivityRecord record = ActivityLog::shared().records().last();
    EXPECT_EQ(record.originID, task.id);
    const QString said = record.failures.join(u"\n"_s);
    return Said{namesTheChange(items, said), said};
}

// A deploy confirmed with far fewer items than its run plans: the change
// comes while the run's question about that waits, between its plan and
// its sync.
std::optional<Said> deploy(Items& items, const std::function<void()>& atTheStep)
{
    Deploys deploys(DeployRecipeStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"recipes"_s) + u"/r.json"_s)));
    DeployRecipe recipe;
    recipe.id = QUuid::createUuid();
    recipe.name = u"Docs"_s;
    recipe.sync.id = QUuid::createUuid();
    recipe.sync.name = recipe.name;
    recipe.sync.sourcePath = docsSource(items);
    recipe.sync.targetPath = items.folder + u"/docs"_s;
    recipe.sync.remoteServer = SSHTestLogin::keyServer();
    bool asked = false;
    deploys.alertPresenter = [&](const Alert&) {
        asked = true;
        atTheStep();
        return 0; // Go On
    };
    deploys.deploy(recipe, 40);
    waitUntil([&] { return !deploys.running().contains(recipe.id); }, 60000);
    EXPECT_TRUE(asked) << "the run never came to its sync";
    const QString said = deploys.lastResult().value(recipe.id);
    return Said{namesTheChange(items, said), said};
}

Items onFTP(const QString& scratch)
{
    const QString name = u"roads-%1"_s.arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return {scratch, TestServerModels::value(u"ftp"_s, "VOREL_FTP_PLAIN_ROOT") + u'/' + name, {}};
}

std::optional<Said> ftpRename(Items& items, const std::function<void()>& atTheStep)
{
    TestFiles::giveTo(TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8().constData(), items.folder);
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    const auto model = TestServerModels::ftp(u'/' + QFileInfo(items.folder).fileName() + u"/docs"_s);
    EXPECT_TRUE(model->isConnected());
    const auto said = renameAfterTheListing(*model, model->entries(), atTheStep);
    RemoteFolderModel::resetServices();
    return said;
}

// A model signed in to the bucket folder `prefix`, every question answered
// with its first button.
std::unique_ptr<ObjectStoreModel> storeModel(const QString& prefix)
{
    auto model = std::make_unique<ObjectStoreModel>();
    StoreRuns::connect(*model, storeConfig(prefix));
    EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
    return model;
}

QString jobWords(const ProgressJob& job)
{
    return joined({job.status().message, job.detail().value_or(QString()), job.note().value_or(QString())});
}

// An FTP or WebDAV pane's download of docs: the job fetched docs/a.txt,
// right before it lists it again to see that it came whole.
std::optional<Said> folderDownloadCopy(const Items& items, RemoteFolderModel& model,
                                      const std::function<void()>& atTheStep)
{
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    const auto once = std::make_shared<std::once_flag>();
    RemoteFolderQueue::install();
    RemoteFolderModel::services().downloadFetched = [atTheStep, once](const QStringList& files) {
        if (std::ranges::any_of(files, [](const QString& file) { return file.endsWith(u"/docs/a.txt"_s); }))
            std::call_once(*once, atTheStep);
    };
    model.destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    const auto docs = std::ranges::find_if(model.entries(), [](const RemoteEntry& e) { return e.name == u"docs"_s; });
    if (docs == model.entries().cend()) {
        ADD_FAILURE() << "docs is not listed";
        return Said{};
    }
    const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
    model.download({*docs});
    const auto job = StoreRuns::endedJob(before);
    RemoteFolderModel::resetServices();
    const QString said = job ? jobWords(*job) : QString();
    return Said{said.contains(named(items)), said, Items::lookAt(FileOps::encodePath(into + u"/docs/a.txt"_s))};
}

std::optional<Said> ftpDownloadCopy(Items& items, const std::function<void()>& atTheStep)
{
    TestFiles::giveTo(TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8().constData(), items.folder);
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    const auto model = TestServerModels::ftp(u'/' + QFileInfo(items.folder).fileName());
    return folderDownloadCopy(items, *model, atTheStep);
}

Items onWebDAV(const QString& scratch)
{
    const QString name = u"roads-%1"_s.arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return {scratch, TestServerModels::value(u"webdav"_s, "VOREL_WEBDAV_ROOT") + u'/' + name, {}};
}

std::optional<Said> webDAVDownloadCopy(Items& items, const std::function<void()>& atTheStep)
{
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    const auto model = TestServerModels::webDAV(u'/' + QFileInfo(items.folder).fileName());
    return folderDownloadCopy(items, *model, atTheStep);
}

// An FTP or WebDAV pane that listed docs uploads a local co.txt there: the
// change comes after that listing, which showed the name free, and the
// upload takes nothing else for its rename into place.
std::optional<Said> folderUpload(const Items& items, RemoteFolderModel& model, const std::function<void()>& atTheStep)
{
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    TestFiles::writeFile(FileOps::encodePath(local + u"/co.txt"_s), "ours");
    RemoteFolderQueue::install();
    EXPECT_TRUE(model.isConnected());
    atTheStep();
    const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
    model.upload({QUrl::fromLocalFile(local + u"/co.txt"_s)});
    const auto job = StoreRuns::endedJob(before);
    RemoteFolderModel::resetServices();
    EXPECT_EQ(stagingBelow(items.folder), QStringList{}) << "no staging item stays";
    const QString said = job ? jobWords(*job) : QString();
    return Said{said.contains(u"“"_s + named(items) + u"” appeared on the server after its folder was listed and was "
                                                       u"left as it is."_s),
                said};
}

std::optional<Said> ftpUpload(Items& items, const std::function<void()>& atTheStep)
{
    TestFiles::giveTo(TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8().constData(), items.folder);
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    const auto model = TestServerModels::ftp(u'/' + QFileInfo(items.folder).fileName() + u"/docs"_s);
    return folderUpload(items, *model, atTheStep);
}

std::optional<Said> webDAVUpload(Items& items, const std::function<void()>& atTheStep)
{
    TestFiles::giveTo("www-data", items.folder);
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    const auto model = TestServerModels::webDAV(u'/' + QFileInfo(items.folder).fileName() + u"/docs"_s);
    return folderUpload(items, *model, atTheStep);
}

std::optional<Said> storeDownloadMove(Items& items, const std::function<void()>& atTheStep)
{
    const auto model = storeModel(items.prefix);
    QSet<QString> chosen;
    for (const ObjectStoreEntry& entry : model->objects())
        if (entry.name == u"docs"_s)
            chosen.insert(entry.key);
    EXPECT_EQ(chosen.size(), 1);
    model->setSelection(chosen);
    const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
    model->download(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"into"_s)), true);
    const auto& jobs = OperationCenter::shared().progressJobs();
    const std::shared_ptr<ProgressJob> started = jobs.isEmpty() ? nullptr : jobs.last();
    if (!started || before.contains(started)) {
        ADD_FAILURE() << "no job started";
        return Said{};
    }
    // a.txt fetched, before the listing that comes right before the deletion.
    bool changed = false;
    QObject::connect(started.get(), &ProgressJob::changed, started.get(), [&] {
        if (!changed && started->detail() == u"Downloading 2 of 2 files…"_s) {
            changed = true;
            atTheStep();
        }
    });
    const auto job = StoreRuns::endedJob(before);
    EXPECT_TRUE(changed);
    waitUntil([&] { return bool(!model->isBusy()); }, 30000);
    return Said{job && job->note().value_or(QString()).contains(named(items)), job ? jobWords(*job) : QString()};
}

std::optional<Said> storeUploadMove(Items& items, const std::function<void()>& atTheStep)
{
    const QString prefix = u"roads-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
    // Every file sent (the bar is full), before the worker goes on to the Trash.
    const auto once = std::make_shared<std::once_flag>();
    StoreRuns::watch([atTheStep, once](ObjectStoreModel::TransferProgress& watched) {
        watched.setFraction = [progress = watched, atTheStep, once](double fraction) {
            if (fraction >= 1.0)
                std::call_once(*once, atTheStep);
            progress.setFraction(fraction);
        };
    });
    const auto model = storeModel(prefix);
    const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
    model->upload({QUrl::fromLocalFile(items.folder + u"/docs"_s)}, true);
    const auto job = StoreRuns::endedJob(before);
    waitUntil([&] { return bool(!model->isBusy()); }, 30000);
    ObjectStoreQueue::install();
    return Said{job && job->note().value_or(QString()).contains(named(items)), job ? jobWords(*job) : QString()};
}

std::optional<Said> storeRename(Items& items, const std::function<void()>& atTheStep)
{
    const auto model = storeModel(items.prefix + u"docs/"_s);
    return renameAfterTheListing(*model, model->objects(), atTheStep);
}

// ---- the table

std::map<Change, Cell> with(std::map<Change, Cell> cells, const std::map<Change, Cell>& more)
{
    cells.insert(more.cbegin(), more.cend());
    return cells;
}

const QList<Road>& roads()
{
    static const QList<Road> table{
        {"local copy", false, Items::onDisk, copyCells, localCopy, true},
        {"local move to another disk", false, Items::onDisk,
         {noRename,
          {Change::savedWithinItsTimeStep,
           notSeen("a save within the disk's time step after the copy read the file, by a program that closed it "
                   "again, moves no time and holds no lease: the original goes (docs/change-guard.md)")}},
         localMove, true},
        {"a move's Retry", false, Items::onDisk, {noRename}, retriedMove},
        {"sync", false, Items::onDisk, {noRename},
         [](Items& items, const std::function<void()>& atTheStep) {
             if (movesNoTime(items.changing)) // the items as the sync's source, whose copy is read
                 return syncFrom(items, atTheStep);
             return sync(items, atTheStep, items.spot == u"docs/theirs.txt"_s);
         },
         true},
        {"a sync's Undo", false, Items::onDisk,
         {{Change::rewrittenTimeKept, undoTakesTheCopy},
          {Change::appended, undoTakesTheCopy},
          {Change::swapped, undoTakesTheCopy},
          {Change::nameAdded, notApplicable("the Undo removes no folder its run did not make: a name added beside "
                                            "the copy stays")},
          noRename},
         syncUndo, false, true},
        {"a sync's Undo, renaming back", false, Items::onDisk,
         {{Change::rewrittenTimeKept, undoTakesTheCopy},
          {Change::appended, undoTakesTheCopy},
          {Change::swapped, undoTakesTheCopy},
          {Change::nameAdded, notApplicable("the Undo removes no folder its run did not make: a name added beside "
                                            "the copy stays")},
          {Change::nameTaken, notApplicable("the Undo renames back only onto the name its own step freed, "
                                            "without replacing anything (moveNoReplace): a name another program "
                                            "took there meanwhile is refused")},
          {Change::folderSwappedBackAndForth,
           notSeen("a step may be done in the target's docs or fail naming the link, as the swap falls; "
                   "ActivityUndoTest.aSyncsUndoActsOnlyThroughTheFolderItEntered drives each of the Undo's steps "
                   "under this swap and checks the other folder is never written")}},
         syncUndoRenamingBack, false, true},
        {"backup", false, Items::onDisk, copyCells, backup, true},
        {"compress", false, Items::onDisk, copyCells, compress, true},
        {"delete permanently", false, Items::onDisk,
         {{Change::rewrittenTimeKept, notApplicable("the question named this file: what is written into it goes with "
                                                    "it, as the user asked")},
          {Change::appended, notApplicable("the question named this file: what is written into it goes with it, as "
                                           "the user asked")},
          {Change::nameAdded, notApplicable("deleting a folder the question named deletes what it holds, a name "
                                            "added since included")},
          noRename},
         deletePermanently},
        {"local permission change", false, Items::onDisk, permissionCells, localPermissions},
        {"compare folders' copy", false, Items::onDisk,
         {{Change::nameAdded, notApplicable("a comparison's copy removes no folder: a name added to one it enters "
                                            "is left alone")},
          noRename},
         compareCopy},
        {"SFTP download move", true, Items::onDisk, {{Change::rewrittenTimeKept, serverRewrite}, noRename},
         sftpDownloadMove},
        {"SFTP download move, no shell on the server", true, Items::onDisk,
         {{Change::rewrittenTimeKept, serverRewrite}, noRename}, withoutAShell(sftpDownloadMove)},
        {"SFTP download move, a login shell that prints", true, Items::onDisk,
         {{Change::rewrittenTimeKept, serverRewrite}, noRename}, withAPrintingLoginShell(sftpDownloadMove)},
        {"SFTP download copy", true, Items::onDisk, downloadCopyCells, sftpDownloadCopy},
        {"FTP download copy", false, onFTP, downloadCopyCells, ftpDownloadCopy},
        {"WebDAV download copy", false, onWebDAV, downloadCopyCells, webDAVDownloadCopy},
        {"object-store download move", false, Items::inBucket, {{Change::rewrittenTimeKept, bucketRewrite}, noRename},
         storeDownloadMove},
        {"SFTP upload move", true, Items::onDisk, {noRename}, sftpUploadMove},
        {"SFTP upload", true, Items::onDisk, uploadCells, sftpUpload},
        {"FTP upload", false, onFTP, uploadCells, ftpUpload},
        {"WebDAV upload", false, onWebDAV, uploadCells, webDAVUpload},
        {"object-store upload move", false, Items::onDisk, {noRename}, storeUploadMove},
        {"SFTP rename", true, Items::onDisk, renameCells, sftpRename},
        {"SFTP permission change", true, Items::onDisk, permissionCells, sftpPermissions},
        {"SFTP permission change, no shell on the server", true, Items::onDisk, permissionCells,
         withoutAShell(sftpPermissions)},
        {"SFTP permission change inside a folder", true, Items::onDisk, permissionCells, sftpPermissionsInside},
        {"SFTP permission change, a login shell that prints", true, Items::onDisk, permissionCells,
         withAPrintingLoginShell(sftpPermissions)},
        {"SFTP permission change inside a folder, a login shell that prints", true, Items::onDisk, permissionCells,
         withAPrintingLoginShell(sftpPermissionsInside)},
        {"SFTP delete", true, Items::onDisk,
         {{Change::rewrittenTimeKept, notApplicable("the question named this file: what is written into it goes with "
                                                    "it, as the user asked")},
          {Change::appended, notApplicable("the question named this file: what is written into it goes with it, as "
                                           "the user asked")},
          {Change::nameAdded, notApplicable("the delete of a file removes no folder: a name added beside it stays")},
          noRename},
         sftpDelete},
        {"SFTP delete, a login shell that prints", true, Items::onDisk,
         {{Change::rewrittenTimeKept, notApplicable("the question named this file: what is written into it goes with "
                                                    "it, as the user asked")},
          {Change::appended, notApplicable("the question named this file: what is written into it goes with it, as "
                                           "the user asked")},
          {Change::nameAdded, notApplicable("the delete of a file removes no folder: a name added beside it stays")},
          noRename},
         withAPrintingLoginShell(sftpDelete)},
        {"remote sync", true, Items::onDisk, serverFolderCells, remoteSync, false, true},
        {"deploy", true, Items::onDisk, serverFolderCells, deploy, false, true},
        {"FTP rename", false, onFTP, renameCells, ftpRename},
        {"object-store rename", false, Items::inBucket,
         with(renameCells, {{Change::rewrittenTimeKept, bucketRewrite}}), storeRename},
    };
    return table;
}

QString spotOf(Change change)
{
    switch (change) {
    case Change::nameAdded:
        return u"docs/theirs.txt"_s;
    case Change::nameTaken:
        return u"docs/co.txt"_s;
    case Change::folderSwapped:
    case Change::folderSwappedBackAndForth:
        return u"elsewhere"_s;
    default:
        return u"docs/a.txt"_s;
    }
}

// The one expectation of every road and change.
void runRoads(bool asSSHUser)
{
    int index = 0;
    for (const Road& road : roads()) {
        if (road.asSSHUser != asSSHUser)
            continue;
        for (const auto& [change, what] : changes) {
            SCOPED_TRACE(std::string(road.name) + ", " + what);
            if (movesNoTime(change) && !road.copiesLocalFiles) {
                std::fprintf(stderr, "%s, %s: not applicable: the road reads no local file for a copy (its items "
                                     "are what it replaces, renames or sends)\n", road.name, what);
                continue;
            }
            if (swapsTheFolder(change) && !road.goesBackIntoFolders) {
                std::fprintf(stderr, "%s, %s: not applicable: the column stands for a road that goes back into "
                                     "folders an earlier job left (an Undo), or writes into the server folder its "
                                     "plan listed (a remote sync, a deploy); a road that walks a folder meets one "
                                     "on its way swapped for a link in its own tests (docs/change-guard.md)\n",
                             road.name, what);
                continue;
            }
            const auto cell = road.cells.find(change);
            if (cell != road.cells.end()) {
                const bool seen = cell->second.kind != Cell::Kind::notSeen;
                std::fprintf(stderr, "%s, %s: %s: %s\n", road.name, what, seen ? "not applicable" : "not seen",
                             cell->second.why);
                continue;
            }
            Items items = road.where(TestHome::makeScratchFolder(u"road-%1"_s.arg(index++)));
            items.spot = spotOf(change);
            items.changing = change;
            ASSERT_NO_FATAL_FAILURE(items.make());
            if (items.disk && !items.disk->mounted()) {
                std::fprintf(stderr, "SKIPPED LOUDLY: %s, %s: no FAT disk can be mounted here: %s\n", road.name, what,
                             qPrintable(items.disk->reason()));
                continue;
            }
            std::optional<QByteArray> theirs;
            const std::optional<Said> said = road.drive(items, [&, change = change] {
                items.change(change);
                theirs = items.look(items.spot);
            });
            ASSERT_NO_FATAL_FAILURE(items.stopSwapping());
            if (!said)
                continue;
            if (items.stepPassed) {
                std::fprintf(stderr, "SKIPPED LOUDLY: %s, %s: the road came to its step after the save's time step "
                                     "ended (a slow machine)\n", road.name, what);
                continue;
            }
            ASSERT_TRUE(theirs) << "the road never reached its step";
            EXPECT_EQ(items.look(items.spot), *theirs) << "what the other program wrote survives";
            EXPECT_TRUE(said->kept || said->copy == theirs)
                << "the job names it, or its copy holds their version whole; it said: " << said->words.toStdString()
                << "; its copy holds: " << said->copy.value_or("no copy").toStdString();
        }
    }
}

class ChangeGuardRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ObjectStoreKeychain::Backend& keychain = ObjectStoreKeychain::backend();
        keychain.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        keychain.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
        keychain.remove = [](const QString&, QObject*, const auto& done) { done(true); };
        ObjectStoreQueue::install();
    }
    void TearDown() override { ObjectStoreKeychain::resetBackend(); }
};

TEST_F(ChangeGuardRoads, EveryRoadKeepsWhatAnotherProgramChangedRightBeforeItsStep)
{
    VOREL_REQUIRE_SERVER("s3");
    VOREL_REQUIRE_SERVER("ftp");
    VOREL_REQUIRE_SERVER("webdav");
    runRoads(false);
}

TEST(ChangeGuardRoadsAsUser, EverySFTPRoadKeepsWhatAnotherProgramChangedRightBeforeItsStep)
{
    VOREL_MAKE_SSH_USER(user);
    // The rows of a login shell that prints sign in as the user itself,
    // its zsh reading a .zshenv that prints a line.
    const SSHTestLogin::OwnHomeLogin login(user);
    QHash<QString, QString> environment;
    if (login.why().isEmpty() && QFileInfo(u"/usr/bin/zsh"_s).isExecutable()
        && user.setLoginShell(u"/usr/bin/zsh"_s)) {
        TestFiles::writeFile(QFile::encodeName(user.home() + u"/.zshenv"_s), "echo Welcome to the server\n");
        ASSERT_TRUE(user.chownTree(user.home() + u"/.zshenv"_s));
        environment.insert(u"VOREL_TEST_OWN_LOGIN"_s, u"1"_s);
    }
    SSHTestLogin::runAsThrowawayUser(u"ChangeGuardRoadsChild.DISABLED_SFTPRoads"_s, user, environment);
}

TEST(ChangeGuardRoadsChild, DISABLED_SFTPRoads)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    runRoads(true);
    SSHConnectionSharing::stopMaster(server);
    SSHConnectionSharing::stopMaster(SSHTestLogin::ownLoginServer());
}

} // namespace changeguardroads
