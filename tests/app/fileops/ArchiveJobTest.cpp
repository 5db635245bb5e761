/*
 * Drives the compress job on real files in scratch folders, from the choice of the archive's name
 * to undo in the Trash. Running a job makes a hidden temporary beside the sources and a journal
 * entry for it; a pool thread does the writing, and the end step arrives through the event loop,
 * which is why the tests wait by spinning that loop. A job that fails or is cancelled has to leave
 * no temporary, journal entry or archive, and the fixture holds the shared check for the first
 * two. The last test slips its own CopyIO under the job to change a file during the read.
 */
#include "app/fileops/ArchiveJob.h"

#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/CopyIO.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "app/platform/SystemBeep.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

#include "RecordingAlerts.h"

namespace {

QUrl url(const QByteArray& path)
{
    return LocalURL::fromPath(path);
}

// Creates the file or replaces its content. A short write counts as a failure, so a test never
// goes on with half a file.
void writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// FileStat::of describes a link itself and not its target, so a dangling link exists here too.
bool exists(const QByteArray& path)
{
    return FileStat::of(path).has_value();
}

class ArchiveJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestHome::makeScratchFolder(u"archives"_s).toUtf8();
        FileAlertPresenter::install(&alerts_);
    }
    void TearDown() override { FileAlertPresenter::install(nullptr); }

    // Finds the job's unfinished archives by the prefix of their names. The cancel test relies on
    // it to catch the temporary in place, the other tests to show that it is gone.
    QList<QByteArray> hiddenTemporaries() const
    {
        QList<QByteArray> found;
        for (const QByteArray& name : TreeCompare::names(folder_))
            if (name.startsWith(".vorel-zip-"))
                found.append(name);
        return found;
    }

    // Waits by running the event loop, as the end callback could not arrive on a blocked thread.
    // The job is returned even after a timeout, with the failure recorded, so callers can still
    // look at its status.
    std::shared_ptr<ArchiveJob> runToEnd(const QList<QUrl>& sources)
    {
        auto job = std::make_shared<ArchiveJob>(sources);
        bool ended = false;
        job->run([&] { ended = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(30000)));
        return job;
    }

    // Lives in the fixture because two tests share it: one runs it through ThrowawayUser, the
    // other calls it directly.
    void failsOnAClosedFolder()
    {
        ASSERT_EQ(::mkdir(QByteArray(folder_ + "/box").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(QByteArray(folder_ + "/box/locked").constData(), 0755), 0);
        writeFile(folder_ + "/box/locked/in.txt", "in");
        // Mode 0 takes away reading and searching, so the job can see the folder's name in box but
        // cannot list what is inside. The mode is put back right after the run, before the checks,
        // so that the scratch folder can be cleared away.
        ASSERT_EQ(::chmod(QByteArray(folder_ + "/box/locked").constData(), 0), 0);
        const auto job = runToEnd({url(folder_ + "/box")});
        ::chmod(QByteArray(folder_ + "/box/locked").constData(), 0755);
        // The message names the inner folder with its full path, not box, which is what the user
        // picked.
        EXPECT_EQ(job->status(),
                  ArchiveJob::Status::failed(u"The folder “"_s + QString::fromUtf8(folder_)
                                             + u"/box/locked” couldn’t be opened because you don’t have permission "
                                               u"to view it."_s));
        EXPECT_FALSE(exists(folder_ + "/box.zip"));
        expectNothingLeftBehind();
    }

    // Uses EXPECT throughout, so a leftover temporary does not hide a leftover journal entry. The
    // final archive is not covered, as this also runs after jobs that succeed.
    void expectNothingLeftBehind()
    {
        EXPECT_EQ(hiddenTemporaries(), QList<QByteArray>());
        EXPECT_EQ(transferJournal().entries(), QList<TransferJournal::Entry>());
    }

    QByteArray folder_;
    RecordingAlerts alerts_;
};

// One source lends its full name, so notes.txt gives notes.txt.zip; several share the name
// Archive. If that is taken, the first free number from 2 on goes before .zip: Photos.zip and
// Photos 2.zip lead to Photos 3.zip.
TEST_F(ArchiveJobTest, theArchiveTakesTheFirstFreeName)
{
    struct Case {
        const char* name;
        QList<QByteArray> sources;
        QList<QByteArray> taken;
        bool danglingLink;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a folder beside its two archives", {"Photos"}, {"Photos.zip", "Photos 2.zip"}, false, "Photos 3.zip"},
        {"a file keeps its extension", {"notes.txt"}, {}, false, "notes.txt.zip"},
        {"several items", {"a", "b", "c"}, {}, false, "Archive.zip"},
        {"several items again", {"a", "b", "c"}, {"Archive.zip"}, false, "Archive 2.zip"},
        {"a dangling link counts as taken", {"a", "b"}, {}, true, "Archive 2.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, as an Archive.zip left by one would change the
        // number in the next.
        const QByteArray here = TestHome::makeScratchFolder(QString::fromUtf8(c.name)).toUtf8();
        for (const QByteArray& name : c.taken)
            writeFile(here + "/" + name, "zip");
        if (c.danglingLink) {
            ASSERT_EQ(::symlink("nowhere", QByteArray(here + "/Archive.zip").constData()), 0);
        }
        // The sources are never made on disk, so the name has to come from their URLs alone.
        QList<QUrl> sources;
        for (const QByteArray& name : c.sources)
            sources.append(url(here + "/" + name));
        EXPECT_EQ(ArchiveJob::archiveURL(url(here), sources), url(here + "/" + c.expected));
    }
}

TEST_F(ArchiveJobTest, validationNeedsItemsOfOneFolder)
{
    // validate returns the sentence to show, or nullopt when the items may be compressed. The
    // paths are made up, since the check for one folder needs only the parents of the URLs.
    EXPECT_EQ(ArchiveJob::validate({}), u"The selected items no longer exist."_s);
    EXPECT_EQ(ArchiveJob::validate({url("/home/a/x"), url("/home/b/y")}),
              u"Compress items from one folder at a time."_s);
    EXPECT_EQ(ArchiveJob::validate({url("/home/a/x"), url("/home/a/y")}), std::nullopt);

    // The two refused calls give one beep and one alert between them. The alert carries the text
    // about one folder, so the empty selection raises none of its own.
    int beeps = 0;
    SystemBeep::setHook([&] { ++beeps; });
    ArchiveJob::compress({});
    ArchiveJob::compress({url("/home/a/x"), url("/home/b/y")});
    // The hook holds a reference to the local counter, so it has to go before the test returns.
    SystemBeep::setHook({});
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(alerts_.alerts.size(), 1);
    EXPECT_EQ(alerts_.alerts[0].first, u"Compress items from one folder at a time."_s);
    // A refused selection must not leave a job behind in the shared center.
    EXPECT_TRUE(OperationCenter::shared().archiveJobs().isEmpty());
}

// The archive lists names with blanks and non-ASCII letters and keeps links
// as links, as `zip -r -y` stores them.
TEST_F(ArchiveJobTest, entriesAreStoredAsZipStoresThem)
{
    const QByteArray photos = folder_ + "/Fotos für Oma";
    ::mkdir(photos.constData(), 0755);
    ::mkdir(QByteArray(photos + "/Sommer 2024").constData(), 0755);
    writeFile(photos + "/Sommer 2024/Strand am Meer.jpg", QByteArray(100000, 'j'));
    writeFile(photos + "/Übersicht.txt", "list");
    ASSERT_EQ(::symlink("Sommer 2024/Strand am Meer.jpg", QByteArray(photos + "/Titelbild").constData()), 0);
    // Its target does not exist, so an archiver that followed links could not store it.
    ASSERT_EQ(::symlink("gone", QByteArray(photos + "/dangling").constData()), 0);
    // A pipe has no content to store, and opening one to read can block until a writer comes. It
    // is missing from the expected list below, while the job still has to end as finished.
    ASSERT_EQ(::mkfifo(QByteArray(photos + "/pipe").constData(), 0644), 0);
    writeFile(photos + "/Latin-1 caf\xe9", "bytes that are not UTF-8");
    writeFile(folder_ + "/second item.txt", "two");

    const auto job = runToEnd({url(photos), url(folder_ + "/second item.txt")});
    ASSERT_EQ(job->status(), ArchiveJob::Status::finished()) << job->status().message.toStdString();
    ASSERT_EQ(job->archive(), url(folder_ + "/Archive.zip"));
    EXPECT_EQ(job->shownTitle(), u"Compressed 2 items"_s);
    expectNothingLeftBehind();

    QProcess list;
    list.start(u"unzip"_s, {u"-Z1"_s, QString::fromUtf8(folder_ + "/Archive.zip")});
    ASSERT_TRUE(list.waitForFinished(30000));
    ASSERT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    // The name with the lone byte 0xe9 is not valid UTF-8, so decoding the listing turns that byte
    // into U+FFFD. The expected list spells it that way; the real byte is checked after unpacking.
    QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Sorts by code unit, so capitals come before small letters and Übersicht.txt comes after
    // dangling.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Fotos für Oma/"_s, u"Fotos für Oma/Latin-1 caf\uFFFD"_s, u"Fotos für Oma/Sommer 2024/"_s,
                                  u"Fotos für Oma/Sommer 2024/Strand am Meer.jpg"_s, u"Fotos für Oma/Titelbild"_s,
                                  u"Fotos für Oma/dangling"_s, u"Fotos für Oma/Übersicht.txt"_s,
                                  u"second item.txt"_s}));

    const QByteArray out = TestHome::makeScratchFolder(u"unzipped"_s).toUtf8();
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-q"_s, QString::fromUtf8(folder_ + "/Archive.zip"), u"-d"_s, QString::fromUtf8(out)});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    const QByteArray unpacked = out + "/Fotos für Oma";
    EXPECT_EQ(TreeCompare::contents(unpacked + "/Sommer 2024/Strand am Meer.jpg"), QByteArray(100000, 'j'));
    char target[256] = {};
    // readlink adds no closing zero. Leaving the last byte of the zeroed buffer unused keeps the
    // target a proper string.
    ASSERT_GT(::readlink(QByteArray(unpacked + "/Titelbild").constData(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "Sommer 2024/Strand am Meer.jpg");
    EXPECT_EQ(FileStat::of(unpacked + "/dangling")->type, FileType::Symlink);
    EXPECT_EQ(TreeCompare::contents(unpacked + "/Latin-1 caf\xe9"), "bytes that are not UTF-8");
}

TEST_F(ArchiveJobTest, aCancelMidWriteLeavesNeitherTemporaryNorArchive)
{
    const QByteArray big = folder_ + "/disk image";
    const int fd = ::open(big.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the empty file to 4 GiB leaves a hole that takes up next to no disk space, yet the
    // job has to read all of it, which leaves time for a cancel.
    ASSERT_EQ(::ftruncate(fd, 4LL * 1024 * 1024 * 1024), 0);
    ::close(fd);
    auto job = std::make_shared<ArchiveJob>(QList<QUrl>{url(big)});
    bool ended = false;
    job->run([&] { ended = true; });
    // Looked at before the event loop turns again, so the temporary has to be there by the time
    // run() returns.
    ASSERT_EQ(hiddenTemporaries().size(), 1);
    EXPECT_EQ(transferJournal().entries().size(), 1); // journaled before its first byte
    const QByteArray temporary = folder_ + "/" + hiddenTemporaries().first();
    // Waits for the first bytes in the temporary, so that the cancel lands in the middle of
    // writing and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileStat::of(temporary) && FileStat::of(temporary)->size > 0; }, vorelWaitMilliseconds(30000)));

    job->cancel();
    // The request shows at once, while the status is only settled when the job has ended.
    EXPECT_TRUE(job->cancelRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(30000)));
    EXPECT_EQ(job->status(), ArchiveJob::Status::cancelled());
    EXPECT_EQ(job->archive(), std::nullopt);
    EXPECT_FALSE(exists(folder_ + "/disk image.zip"));
    expectNothingLeftBehind();
}

TEST_F(ArchiveJobTest, aCancelAfterTheWriterFinishedStillEndsCancelled)
{
    writeFile(folder_ + "/notes.txt", "notes");
    auto job = std::make_shared<ArchiveJob>(QList<QUrl>{url(folder_ + "/notes.txt")});
    bool ended = false;
    job->run([&] { ended = true; });
    QThreadPool::globalInstance()->waitForDone(); // the writer is done; its end step waits for this turn
    // The writer has nothing left to do and cannot notice this any more, so it is the end step
    // that has to turn a complete archive into a cancelled job.
    job->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(30000)));
    EXPECT_EQ(job->status(), ArchiveJob::Status::cancelled());
    EXPECT_EQ(job->shownTitle(), u"Compression of “notes.txt” cancelled"_s);
    EXPECT_FALSE(exists(folder_ + "/notes.txt.zip"));
    expectNothingLeftBehind();
}

TEST_F(ArchiveJobTest, aSourceThatVanishedFailsWithTheSystemsText)
{
    const auto job = runToEnd({url(folder_ + "/vanished")});
    EXPECT_EQ(job->status().kind, ArchiveJob::Status::Kind::failed);
    // The wording comes from the system, so the test asks only that there is some.
    EXPECT_FALSE(job->status().message.isEmpty());
    EXPECT_EQ(job->archive(), std::nullopt);
    expectNothingLeftBehind();
}

// A folder inside the compressed one that may not be read ends the job with
// a sentence that calls it a folder. Root reads every folder.
TEST_F(ArchiveJobTest, aFolderThatMayNotBeReadIsCalledAFolder)
{
    // The string names the disabled test below by suite and test name; whoever renames that test
    // has to change it here as well.
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { failsOnAClosedFolder(); },
                                         u"ArchiveJobTest.DISABLED_ClosedFolderAsAUserWhoIsNotRoot"_s);
}

TEST_F(ArchiveJobTest, DISABLED_ClosedFolderAsAUserWhoIsNotRoot)
{
    // GoogleTest skips names that begin with DISABLED_ unless told to run them. Root would be let
    // into the closed folder, and the job would then succeed, so that case is refused up front.
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    failsOnAClosedFolder();
}

// Compressing Photos beside Photos.zip and Photos 2.zip gives Photos 3.zip,
// selected in the pane; undo puts it in the Trash under "Compress".
TEST_F(ArchiveJobTest, theCompressCommandSelectsTheArchiveAndUndoTrashesIt)
{
    ::mkdir(QByteArray(folder_ + "/Photos").constData(), 0755);
    writeFile(folder_ + "/Photos/beach.jpg", "jpeg");
    writeFile(folder_ + "/Photos.zip", "older");
    writeFile(folder_ + "/Photos 2.zip", "older");
    OperationCenter& center = OperationCenter::shared();
    // Connected before the command starts, so the count of one below covers the whole run.
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    ArchiveJob::compress({url(folder_ + "/Photos")});
    ASSERT_EQ(center.archiveJobs().size(), 1);
    const auto job = center.archiveJobs().first();
    // title() is the wording for a running job; shownTitle() further down has changed to the past
    // tense once the job has finished.
    EXPECT_EQ(job->title(), u"Compressing “Photos”"_s);
    EXPECT_TRUE(center.isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning(); }, vorelWaitMilliseconds(30000)));
    ASSERT_EQ(job->status(), ArchiveJob::Status::finished());
    EXPECT_EQ(job->shownTitle(), u"Compressed “Photos”"_s);
    const QByteArray archive = folder_ + "/Photos 3.zip";
    EXPECT_TRUE(exists(archive));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toStringList(), QStringList{QString::fromUtf8(folder_)});
    EXPECT_EQ(announced[0][1].toStringList(), QStringList{QString::fromUtf8(archive)});

    UndoHistory& undo = FileUndo::shared().manager();
    // The step has to be on the shared undo history as soon as the job has ended, under the name
    // of the command.
    EXPECT_EQ(undo.undoActionName(), u"Compress"_s);
    undo.undo();
    EXPECT_FALSE(exists(archive));
    // The file keeps its name in the Trash, so undo moves the archive and does not delete it.
    EXPECT_TRUE(exists(QDir::homePath().toUtf8() + "/.local/share/Trash/files/Photos 3.zip"));
    EXPECT_EQ(undo.redoActionName(), u"Compress"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return center.archiveJobs().isEmpty(); }, vorelWaitMilliseconds(5000))); // a finished card leaves
}

// Another program rewrites the first and the last MiB of a file while it is
// compressed (as a database or a download does): the archive never holds the
// head of one version with the tail of the next. The other program is woken
// by the job's own reads, so the write lands mid-read however busy the
// machine is: as a read passes the head, a new head and a new tail are
// written, the tail still ahead of the read. Rewritten once, during the first
// read, the file is read again and its entry holds the new version whole;
// rewritten during every read, first or confirming, for as long as the job
// runs, the job fails naming it, with nothing left behind.
class RewritingIO : public CopyIO {
public:
    // The length of the head and of the tail that get rewritten; the file has to be longer than
    // both together.
    static constexpr qsizetype part = 1024 * 1024;

    RewritingIO(const QByteArray& path, const QByteArray& first, QList<QByteArray> versions, bool everyRead)
        : path_(path), versions_(std::move(versions)), everyRead_(everyRead)
    {
        last = first;
        // read() is handed only a descriptor, so the file is remembered by inode and device, which
        // isTheFile() compares.
        struct stat st {};
        EXPECT_EQ(::stat(path.constData(), &st), 0);
        inode_ = st.st_ino;
        device_ = st.st_dev;
    }

    ssize_t read(int fd, void* buffer, size_t length) override
    {
        // Moving by zero from the current position asks where the read starts without changing it.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const ssize_t got = CopyIO::read(fd, buffer, length);
        // True only for the read that crosses the 2 MiB mark, so once per pass through the file.
        // With reads of 256 KiB, the one from 1835008 to 2097152 triggers, while the next starts
        // at 2097152 and does not. The first MiB has been handed over by then. isTheFile() comes
        // last, which spares the other reads its fstat.
        if (got > 0 && at < 2 * part && at + got >= 2 * part && (everyRead_ || rewrites == 0) && isTheFile(fd))
            rewrite(at + got);
        return got;
    }

    // Atomic because reads happen on the job's thread while the test looks from its own.
    std::atomic<int> rewrites{0};
    // Starts true and can only turn false: a single rewrite that came too late is enough to spoil
    // the run.
    std::atomic<bool> tailStillAhead{true};
    QByteArray last; // the file's content after the last rewrite; read once the job has ended

private:
    bool isTheFile(int fd) const
    {
        // An inode number is unique only within one file system, so the device has to match as
        // well.
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_ino == inode_ && st.st_dev == device_;
    }

    void rewrite(off_t readSoFar)
    {
        // Takes the versions in turn: with two of them, rewrites 0, 1 and 2 use the first, the
        // second and the first again. Neighbouring rewrites thus differ, and each pass sees new
        // bytes.
        const QByteArray& next = versions_[rewrites % versions_.size()];
        const qsizetype size = last.size();
        // Opened without O_TRUNC, so the inode, the length and the middle of the file stay as they
        // are.
        const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, next.constData(), size_t(part), 0), part);
        // Writes the last MiB at its own offset: for 16 MiB that is 15728640, taken from the same
        // place in the new version.
        ASSERT_EQ(::pwrite(fd, next.constData() + size - part, size_t(part), size - part), part);
        ::close(fd);
        // Reading has already reached the last MiB, so the job may hold old tail bytes and the
        // rewrite proves nothing.
        if (readSoFar >= size - part)
            tailStillAhead = false;
        // Mirrors on the copy in memory what was just written to disk, head and tail new and the
        // middle old, so it can be compared with the archive's entry.
        last.replace(0, part, next.left(part));
        last.replace(size - part, part, next.right(part));
        // Counted last, because the old count picked the version above.
        ++rewrites;
    }

    const QByteArray path_;
    const QList<QByteArray> versions_;
    const bool everyRead_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

TEST_F(ArchiveJobTest, aFileWrittenWhileItIsCompressedIsReadAgainOrFailsNamingIt)
{
    constexpr qsizetype size = 16 * 1024 * 1024;
    constexpr qsizetype part = RewritingIO::part;
    // A fixed seed gives the same bytes in each run, and different seeds make heads and tails that
    // can be told apart. fillRange counts in 32-bit numbers, hence a quarter of the size.
    const auto version = [](quint32 seed) {
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
        return data;
    };
    const QByteArray first = version(1);
    const QList<QByteArray> others{version(2), version(3)}; // what the other program writes, in turn
    struct Case {
        const char* what;
        bool everyRead;
    };
    for (const Case& c : {Case{"rewritten once during the first read", false},
                          Case{"rewritten during every read while the job runs", true}}) {
        SCOPED_TRACE(c.what);
        // Both cases use this path, so the file and its archive are removed at the end of a round.
        // A live.bin.zip left by the first would fail the second, which checks that none exists.
        const QByteArray live = folder_ + "/live.bin";
        writeFile(live, first);
        // Declared before the job and therefore destroyed after the local pointer to it, as the
        // job reads through this object.
        RewritingIO io(live, first, others, c.everyRead);
        auto job = std::make_shared<ArchiveJob>(QList<QUrl>{url(live)});
        job->setCopyIO(&io);
        bool ended = false;
        job->run([&] { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(60000)));
        // Without a rewrite the checks below would pass and prove nothing.
        ASSERT_GE(io.rewrites.load(), 1) << "the other program never wrote";
        EXPECT_TRUE(io.tailStillAhead) << "a rewrite came after the job had read the tail";
        if (c.everyRead) {
            // Each try has to meet at least one rewrite, so fewer would mean that the job gave up
            // early.
            EXPECT_GE(io.rewrites.load(), FileCopier::readTries) << "the job gave up before reading again";
            EXPECT_EQ(job->status(), ArchiveJob::Status::failed(u"“live.bin” changed while it was compressed."_s));
            EXPECT_EQ(job->archive(), std::nullopt);
            EXPECT_FALSE(exists(folder_ + "/live.bin.zip"));
            expectNothingLeftBehind();
        } else {
            ASSERT_EQ(job->status(), ArchiveJob::Status::finished()) << job->status().message.toStdString();
            expectNothingLeftBehind();
            QProcess unzip;
            // With -p, unzip sends the bare bytes of the entry to standard output, so they can be
            // compared without unpacking to disk.
            unzip.start(u"unzip"_s, {u"-p"_s, QString::fromUtf8(folder_ + "/live.bin.zip"), u"live.bin"_s});
            ASSERT_TRUE(unzip.waitForFinished(60000));
            const QByteArray held = unzip.readAllStandardOutput();
            ASSERT_EQ(held.size(), size);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 16 MiB values on a
            // mismatch. The message tells instead which end of the entry is old.
            EXPECT_TRUE(held == io.last) << "the entry mixes two versions (its head "
                                         << (held.left(part) == io.last.left(part) ? "new" : "old") << ", its tail "
                                         << (held.right(part) == io.last.right(part) ? "new" : "old") << ")";
        }
        ::unlink(live.constData());
        ::unlink(QByteArray(folder_ + "/live.bin.zip").constData());
    }
}

} // namespace
