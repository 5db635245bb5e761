/*
 * Exercises a transfer journal: the on-disk list of temporary items a file operation has in
 * flight, and the recovery that later deletes or puts back what is listed. Tests either record
 * entries through a journal object or plant a file with chosen entries, then open the journal, run
 * recovery and compare the report, the journal file and the items on disk. The fixture supplies a
 * scratch root and a journal path below it, so file operations and entries refer to the same tree.
 * A journal object stands for one program run, which is why several tests open a second one on the
 * same file to see what a later start would find. The mount tests skip themselves where the system
 * does not allow mounting.
 */
#include "core/transfer/TransferJournal.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"

#include "tests/support/ReturningDisk.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Entry = TransferJournal::Entry;
using Kind = TransferJournal::Entry::Kind;

namespace {

class TransferJournalTest : public ::testing::Test {
protected:
    QString root = TestHome::makeScratchFolder(u"journal"_s);
    // Built from root, so it has to stay declared after it. The support folder is not created
    // here, because the first test checks that loading a journal does not create it either.
    QString journalPath = root + u"/support/operations-journal.json"_s;

    // Joins the text without cleaning it, so a ".." segment or an embedded NUL reaches the journal
    // exactly as a test spelled it.
    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Creates missing parent folders, and the bytes are flushed when f closes on return. A failed
    // ASSERT leaves this helper but not the calling test, which carries on with the failure
    // recorded.
    void write(const QString& relative, const QByteArray& content = "data") const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A missing or unreadable file gives the same empty result as an empty one. Comparing with
    // non-empty content therefore also proves that the file is there.
    QByteArray read(const QString& absolute) const
    {
        QFile f(absolute);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Uses lstat so that a symbolic link counts as an item itself, whatever it points at. The
    // planted-journal test needs this to see that a link has gone while its target remains.
    bool exists(const QString& relative) const
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path(relative)).constData(), &info) == 0;
    }
    // The target is stored as given, while the link's own name is taken relative to root. Callers
    // pass an absolute target.
    void link(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
    // A journal file as another run (or someone else) left it.
    void plant(const QList<Entry>& entries) const
    {
        QDir().mkpath(QFileInfo(journalPath).path());
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes the encoder's output directly, without going through the record methods, so
        // entries that a normal run would have no reason to record can be planted too. The file
        // closes on return, before a journal opens it.
        f.write(TransferJournal::encode(entries));
    }
    QStringList setAsideCopies() const
    {
        // The pattern asks for a dot and a suffix after the full file name, so the live journal is
        // not counted among its own copies.
        return QDir(QFileInfo(journalPath).path()).entryList({u"operations-journal.json.*"_s}, QDir::Files);
    }
    TransferJournal::RecoveryReport recoverPlanted(const QList<Entry>& entries) const
    {
        plant(entries);
        TransferJournal journal(QUrl::fromLocalFile(journalPath));
        // Guards the tests that expect nothing to be touched: a planted file that failed to decode
        // would load as empty, and recovery would then leave everything alone for the wrong
        // reason. EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(journal.entries(), entries);
        return journal.recover();
    }
};

Entry partial(const QString& path)
{
    return Entry{Kind::partialCopy, path, std::nullopt};
}

// The temporary, where the item is now, comes first and the name it should get back comes second.
// Swapping them still compiles, as both are strings.
Entry rename(const QString& temporary, const QString& original)
{
    return Entry{Kind::pendingRename, temporary, original};
}


TEST_F(TransferJournalTest, RecordAndRemoveRewriteTheFile)
{
    TransferJournal journal(QUrl::fromLocalFile(journalPath));
    EXPECT_TRUE(journal.entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(journalPath).path())); // loading writes nothing

    ASSERT_TRUE(journal.recordPartialCopy(url(u".vorel-1-a.txt"_s)));
    // Pins the exact bytes: compact JSON, slashes written as "\/", and no originalPath key when an
    // entry has none.
    EXPECT_EQ(read(journalPath), "[{\"kind\":\"partialCopy\",\"temporaryPath\":\"" + path(u".vorel-1-a.txt"_s).toUtf8().replace("/", "\\/") + "\"}]");
    ASSERT_TRUE(journal.recordPendingRename(url(u".vorel-rename-2"_s), url(u"B.txt"_s)));
    // The same path is recorded a second time on purpose. Entries are not merged, so the count
    // becomes 3, and the later removal of that path takes both and leaves 1.
    ASSERT_TRUE(journal.recordPartialCopy(url(u".vorel-1-a.txt"_s)));
    EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
    EXPECT_EQ(journal.entries().size(), 3);

    // Removing a path that was not recorded changes nothing.
    journal.remove(url(u"not-recorded"_s));
    EXPECT_EQ(journal.entries().size(), 3);
    journal.remove(url(u".vorel-1-a.txt"_s)); // both notes of that path
    EXPECT_EQ(journal.entries(), (QList<Entry>{rename(path(u".vorel-rename-2"_s), path(u"B.txt"_s))}));
    EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());

    journal.remove(url(u".vorel-rename-2"_s));
    EXPECT_FALSE(QFileInfo::exists(journalPath)); // an empty journal is no file
    EXPECT_TRUE(TransferJournal(QUrl::fromLocalFile(journalPath)).entries().isEmpty());
}

// Within a batch the journal keeps one file: each change rewrites it in place
// (no file replaced or deleted per item), a reader finds exactly the entries
// after every change, and the emptied file goes when the batch closes.
TEST_F(TransferJournalTest, ABatchRewritesOneFileThatAlwaysReadsWhole)
{
    TransferJournal journal(QUrl::fromLocalFile(journalPath));
    // Gives the inode number, or 0 when there is no file. Replacing the file by renaming a new one
    // over it would show up as a different number, which reading the content could not reveal.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(journalPath).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    {
        // The batch lasts until the end of this block and needs a name: an unnamed temporary would
        // be destroyed at the end of its own statement, and the changes below would run outside a
        // batch.
        const TransferJournal::Batch batch(&journal);
        // The long name makes this entry's text large, so that removing it later leaves a much
        // shorter list in a file that was longer. Remains of the old text must not spoil decoding.
        ASSERT_TRUE(journal.recordPartialCopy(url(u".vorel-1-a long name to shrink from later.txt"_s)));
        const ino_t first = inode();
        ASSERT_NE(first, ino_t(0));
        // Each round grows the list from one entry to two and shrinks it back, reading the file
        // after both changes, so a rewrite is checked in both directions.
        for (int item = 0; item < 3; ++item) {
            const QUrl temporary = url(u".vorel-2-b"_s + QString::number(item));
            ASSERT_TRUE(journal.recordPartialCopy(temporary));
            EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
            journal.remove(temporary);
            EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
        }
        journal.remove(url(u".vorel-1-a long name to shrink from later.txt"_s));
        // Expects a decoded empty list, which is different from the nullopt that decode gives for
        // unreadable bytes.
        EXPECT_EQ(TransferJournal::decode(read(journalPath)), QList<Entry>{}); // "[]" and spaces
        EXPECT_EQ(inode(), first);

        // More than a page is written whole, and still reads back.
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(journal.recordPendingRename(url(u".vorel-rename-"_s + QString::number(i)), url(QString::number(i))));
        // Sixty entries are sure to pass 4096 bytes: keys, kind and punctuation take 61 bytes, and
        // the names at least 16 more, so 60 times 77 is already 4620 before the root path is
        // counted.
        EXPECT_GT(read(journalPath).size(), 4096);
        EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
        journal.edit([](QList<Entry>& entries) { entries.clear(); });
        EXPECT_FALSE(QFileInfo::exists(journalPath)); // too large to rewrite in place: deleted at once
    }
    // The file was already deleted inside the block, so this also covers closing a batch that has
    // no file left to delete.
    EXPECT_FALSE(QFileInfo::exists(journalPath)); // an empty journal is no file once no batch is open
    EXPECT_TRUE(TransferJournal(QUrl::fromLocalFile(journalPath)).entries().isEmpty());
}

TEST_F(TransferJournalTest, EditChangesSeveralEntriesInOneStep)
{
    TransferJournal journal(QUrl::fromLocalFile(journalPath));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(journal.recordPendingRename(url(u".vorel-rename-"_s + QString::number(i)), url(QString::number(i))));
    journal.edit([](QList<Entry>& entries) {
        // The originals end in 0 to 4, so the entries for 1 and 3 go and three stay. Dereferencing
        // originalPath is sound here because the entries in this journal are all renames with an
        // original.
        entries.removeIf([](const Entry& entry) { return entry.originalPath->endsWith(u'1') || entry.originalPath->endsWith(u'3'); });
    });
    EXPECT_EQ(journal.entries().size(), 3);
    // A second journal reads the file back, which shows that the edit reached the disk and not
    // just the list in memory.
    EXPECT_EQ(TransferJournal(QUrl::fromLocalFile(journalPath)).entries(), journal.entries());
}

// Four threads share one journal object and record 40 entries each, 160 in total. Those with an
// odd i are removed again, 20 per thread, which leaves 80. A lost update would change the count,
// and interleaved writes would make the file fail to decode.
TEST_F(TransferJournalTest, ConcurrentWritersNeverInterleaveInTheFile)
{
    TransferJournal journal(QUrl::fromLocalFile(journalPath));
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // The name holds both thread and item number, so a thread's removal can match just
                // its own entry.
                const QUrl temporary = url(u".vorel-%1-%2"_s.arg(t).arg(i));
                // A failed ASSERT ends this thread's lambda, not the test. The entry count checked
                // afterwards would then be off as well.
                ASSERT_TRUE(journal.recordPartialCopy(temporary));
                if (i % 2)
                    journal.remove(temporary);
            }
        });
    // Destroying the jthreads joins them. This has to come before the checks, which would
    // otherwise run while entries are still being written.
    writers.clear();
    EXPECT_EQ(journal.entries().size(), 80);
    EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
}

TEST_F(TransferJournalTest, DecodeIsStrict)
{
    // Shows what decoding tolerates: keys in another order, an unknown key, a null originalPath
    // read as no original, and slashes with or without the escape.
    const QByteArray good = R"([{"temporaryPath":"\/t\/.vorel-a","kind":"pendingRename","originalPath":null,"extra":1},)"
                            R"({"kind":"partialCopy","temporaryPath":"/t/.vorel-b"}])";
    EXPECT_EQ(TransferJournal::decode(good),
              (QList<Entry>{{Kind::pendingRename, u"/t/.vorel-a"_s, std::nullopt}, partial(u"/t/.vorel-b"_s)}));
    EXPECT_EQ(TransferJournal::decode("[]"), QList<Entry>());

    // Covers text that is not JSON, a wrong top-level or element type, a kind in the wrong letter
    // case, missing keys and wrong value types. In the last case a good entry stands before a bad
    // one: the whole list is refused, not just the bad entry.
    const QByteArray bad[] = {
        "",
        "not json",
        "{}",
        "[1]",
        R"([{"kind":"partialcopy","temporaryPath":"/t"}])",
        R"([{"temporaryPath":"/t"}])",
        R"([{"kind":"partialCopy"}])",
        R"([{"kind":"partialCopy","temporaryPath":7}])",
        R"([{"kind":"pendingRename","temporaryPath":"/t","originalPath":["/o"]}])",
        R"([{"kind":"partialCopy","temporaryPath":"/t"}, {"kind":"moved","temporaryPath":"/u"}])",
    };
    for (const QByteArray& bytes : bad)
        EXPECT_EQ(TransferJournal::decode(bytes), std::nullopt) << bytes.constData();
}

TEST_F(TransferJournalTest, RecoveryCleansUpWhatARunLeftBehind)
{
    write(u"Photos/.vorel-6F1C-a.jpg"_s, "half");
    // This temporary is a folder with nested content. Recovery removes the whole tree and counts
    // it as one partial copy.
    write(u"Photos/.vorel-77AA-Album/inside/b.jpg"_s);
    write(u"Docs/.vorel-rename-1"_s, "moved aside");
    // This item's original name is taken by another file below. Recovery must overwrite neither of
    // the two, so both contents are checked afterwards.
    write(u"Docs/.vorel-rename-2"_s, "theirs");
    write(u"Docs/taken.txt"_s, "mine");
    write(u"Docs/.vorel-rename-3"_s, "no original");

    const TransferJournal::RecoveryReport report = recoverPlanted({
        partial(path(u"Photos/.vorel-6F1C-a.jpg"_s)),
        partial(path(u"Photos/.vorel-77AA-Album"_s)),
        partial(path(u"Photos/.vorel-gone"_s)),
        rename(path(u"Docs/.vorel-rename-1"_s), path(u"Docs/free.txt"_s)),
        rename(path(u"Docs/.vorel-rename-2"_s), path(u"Docs/taken.txt"_s)),
        Entry{Kind::pendingRename, path(u"Docs/.vorel-rename-3"_s), std::nullopt},
        rename(path(u"Docs/.vorel-rename-gone"_s), path(u"Docs/x.txt"_s)),
    });

    // Three partial copies were listed, but the one that no longer exists is neither counted nor
    // reported. The vanished rename is skipped just as quietly.
    EXPECT_EQ(report.removedPartialCopies, 2);
    EXPECT_EQ(report.restoredRenames, 1);
    // The one conflict is the whole list: the rename without an original stays on disk but is not
    // reported.
    EXPECT_EQ(report.unresolved,
              QStringList{path(u"Docs/.vorel-rename-2"_s) + u": "_s + path(u"Docs/taken.txt"_s) + u" already exists"_s});
    EXPECT_FALSE(exists(u"Photos/.vorel-6F1C-a.jpg"_s));
    EXPECT_FALSE(exists(u"Photos/.vorel-77AA-Album"_s));
    EXPECT_EQ(read(path(u"Docs/free.txt"_s)), "moved aside");
    EXPECT_EQ(read(path(u"Docs/taken.txt"_s)), "mine");
    EXPECT_EQ(read(path(u"Docs/.vorel-rename-2"_s)), "theirs");
    EXPECT_TRUE(exists(u"Docs/.vorel-rename-3"_s));
    // The journal goes even though one rename was unresolved, so a later start does not try that
    // entry again or report it a second time.
    EXPECT_FALSE(QFileInfo::exists(journalPath));
}

// An upload's staging item on a server waits for the next connection to
// that server: start-up recovery touches no local path of the same text and
// keeps the entry, and only that server's strike removes it.
TEST_F(TransferJournalTest, ServerStagingEntriesOutliveRecoveryUntilTheirServerStrikesThem)
{
    write(u"Photos/.vorel-6F1C-a.jpg"_s, "half");
    const QString onServer = path(u"Photos/.vorel-up-1-a.jpg"_s); // the same text as a local path
    write(u"Photos/.vorel-up-1-a.jpg"_s, "a local file of that name");
    TransferJournal journal(QUrl::fromLocalFile(journalPath));
    ASSERT_TRUE(journal.recordPartialCopy(url(u"Photos/.vorel-6F1C-a.jpg"_s)));
    ASSERT_TRUE(journal.recordServerStaging(u"sftp://ann@host:22"_s, onServer));
    ASSERT_TRUE(journal.recordServerStaging(u"ftp://ann@host:21"_s, u"/pub/.vorel-up-2-b"_s));
    EXPECT_EQ(TransferJournal::decode(read(journalPath)), journal.entries());
    journal.remove(QUrl::fromLocalFile(onServer)); // a local strike leaves the server's entry
    EXPECT_EQ(journal.serverStagings(u"sftp://ann@host:22"_s), QStringList{onServer});

    // Recovery runs on a separate object that loads the file, as the next program start would. Of
    // the three entries, just the local partial copy is acted on.
    const TransferJournal::RecoveryReport report = TransferJournal(QUrl::fromLocalFile(journalPath)).recover();
    EXPECT_EQ(report.removedPartialCopies, 1);
    EXPECT_TRUE(report.unresolved.isEmpty());
    EXPECT_EQ(read(onServer), "a local file of that name");
    TransferJournal after(QUrl::fromLocalFile(journalPath));
    EXPECT_EQ(after.serverStagings(u"sftp://ann@host:22"_s), QStringList{onServer});
    EXPECT_EQ(after.serverStagings(u"ftp://ann@host:21"_s), QStringList{u"/pub/.vorel-up-2-b"_s});
    // Server and path must both match. Here the path is recorded, but for the other server, so its
    // entry stays until the next line removes it with the right server.
    after.removeServerStaging(u"ftp://ann@host:21"_s, onServer); // another server's path: nothing
    after.removeServerStaging(u"sftp://ann@host:22"_s, onServer);
    after.removeServerStaging(u"ftp://ann@host:21"_s, u"/pub/.vorel-up-2-b"_s);
    EXPECT_FALSE(QFileInfo::exists(journalPath));
    // A server entry without its server, or a server on another kind, does not decode.
    EXPECT_EQ(TransferJournal::decode(R"([{"kind":"serverStaging","temporaryPath":"/t"}])"), std::nullopt);
    EXPECT_EQ(TransferJournal::decode(R"([{"kind":"partialCopy","temporaryPath":"/t","server":"x"}])"), std::nullopt);
}

TEST_F(TransferJournalTest, NamesThatAreNotUtf8SurviveTheFile)
{
    // The byte 0xE9 followed by a dot is not valid UTF-8. The path is built as raw bytes, and
    // FileOps::decodePath turns it into a string that must lead back to the same bytes after a
    // trip through the JSON file.
    const QByteArray temporary = FileOps::encodePath(root) + "/.vorel-1-caf\xe9.txt";
    ::close(::open(temporary.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    {
        TransferJournal journal(QUrl::fromLocalFile(journalPath));
        ASSERT_TRUE(journal.recordPartialCopy(QUrl::fromLocalFile(FileOps::decodePath(temporary))));
    }
    TransferJournal reopened(QUrl::fromLocalFile(journalPath));
    EXPECT_EQ(reopened.recover().removedPartialCopies, 1);
    // Asks the system with the original bytes, so the check does not depend on the conversion
    // being tested.
    EXPECT_NE(::access(temporary.constData(), F_OK), 0);
}

// Whatever a journal file says, start-up only deletes or moves ".vorel-" items
// it reaches without following a link, and puts items back only within their
// own folder. Everything else is reported and left exactly as it was.
TEST_F(TransferJournalTest, APlantedJournalNeverTouchesTheUsersFiles)
{
    write(u"Documents/thesis.txt"_s, "years of work");
    write(u"Documents/Drafts/one.txt"_s, "draft");
    // The bait items carry the ".vorel-" prefix, so their names give recovery no reason to refuse
    // them. What must stop it is the link in the folder part of the path.
    write(u"Real/.vorel-bait"_s, "behind a link");
    write(u"Real/.vorel-rename-bait"_s, "behind a link");
    write(u"Docs/.vorel-rename-x"_s, "aside");
    QDir().mkpath(path(u"Tmp"_s));
    link(path(u"Real"_s), u"LinkToReal"_s);
    link(path(u"Documents"_s), u"Tmp/.vorel-link-to-documents"_s);

    // The order matters: the entries that must be refused come first and the single one that is
    // carried out comes last, because the loop below checks all but the last against the report by
    // index.
    const QList<Entry> planted = {
        partial(path(u"Documents/thesis.txt"_s)),                               // not a temporary
        partial(path(u"Documents"_s)),                                          // a whole folder
        partial(path(u"Documents/Drafts/../thesis.txt"_s)),                     // unclean
        partial(u"Documents/.vorel-relative"_s),                                // relative
        partial(path(u"LinkToReal/.vorel-bait"_s)),                             // through a link
        rename(path(u"LinkToReal/.vorel-rename-bait"_s), path(u"LinkToReal/restored"_s)),
        rename(path(u"Docs/.vorel-rename-x"_s), path(u"Documents/planted.txt"_s)), // another folder
        rename(path(u"Docs/.vorel-rename-x"_s), path(u"Docs/../Documents/thesis.txt"_s)),
        rename(path(u"Docs/.vorel-rename-x"_s), path(u"Docs/.."_s)),
        rename(path(u"Docs/thesis-copy"_s), path(u"Docs/x"_s)),                // moves a non-temporary
        partial(path(u"Tmp/.vorel-link-to-documents"_s)),                       // a link: only the link goes
    };
    const TransferJournal::RecoveryReport report = recoverPlanted(planted);

    EXPECT_EQ(report.removedPartialCopies, 1);
    EXPECT_EQ(report.restoredRenames, 0);
    // Eleven entries are planted and one is carried out, so ten messages are expected, in the
    // order of the entries and each starting with its temporary path.
    EXPECT_EQ(report.unresolved.size(), planted.size() - 1);
    for (qsizetype i = 0; i + 1 < planted.size(); ++i)
        EXPECT_TRUE(report.unresolved[i].startsWith(planted[i].temporaryPath + u": "_s)) << qPrintable(report.unresolved[i]);
    EXPECT_EQ(read(path(u"Documents/thesis.txt"_s)), "years of work");
    EXPECT_EQ(read(path(u"Documents/Drafts/one.txt"_s)), "draft");
    EXPECT_EQ(read(path(u"Real/.vorel-bait"_s)), "behind a link");
    EXPECT_EQ(read(path(u"Real/.vorel-rename-bait"_s)), "behind a link");
    EXPECT_FALSE(exists(u"Real/restored"_s));
    EXPECT_EQ(read(path(u"Docs/.vorel-rename-x"_s)), "aside");
    EXPECT_FALSE(exists(u"Documents/planted.txt"_s));
    // The link itself is gone, while the next check and the reads above show that the folder it
    // pointed to kept its files.
    EXPECT_FALSE(exists(u"Tmp/.vorel-link-to-documents"_s));
    EXPECT_TRUE(QFileInfo(path(u"Documents"_s)).isDir());
}

TEST_F(TransferJournalTest, AnUnreadableJournalIsSetAsideAndTouchesNothing)
{
    write(u"Photos/.vorel-1-a.jpg"_s);
    // The second case is valid JSON whose first entry names a real temporary. Recovery would
    // delete that photo if it acted on the readable part of a journal with an unknown kind in it.
    const QByteArray cases[] = {
        "{ this is not json",
        R"([{"kind":"partialCopy","temporaryPath":")" + path(u"Photos/.vorel-1-a.jpg"_s).toUtf8() + R"("},)"
            R"({"kind":"deleteEverything","temporaryPath":"/"}])",
    };
    for (const QByteArray& bytes : cases) {
        // Empties the folder for each case. The copy set aside in the first round would otherwise
        // be counted in the second, where exactly one is expected.
        QDir(QFileInfo(journalPath).path()).removeRecursively();
        QDir().mkpath(QFileInfo(journalPath).path());
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed by hand because f lives until the end of the round, and the journal has to find
        // the bytes on disk now.
        f.close();

        TransferJournal journal(QUrl::fromLocalFile(journalPath));
        EXPECT_TRUE(journal.entries().isEmpty());
        EXPECT_EQ(read(journalPath), bytes); // loading never writes
        // The report is empty even though a file was set aside, so the copy on disk is the one
        // trace this test can check.
        EXPECT_EQ(journal.recover(), TransferJournal::RecoveryReport());
        EXPECT_TRUE(exists(u"Photos/.vorel-1-a.jpg"_s));
        EXPECT_FALSE(QFileInfo::exists(journalPath));
        const QStringList copies = setAsideCopies();
        ASSERT_EQ(copies.size(), 1);
        // The copy holds the same bytes as the unreadable journal, so nothing in it is lost.
        EXPECT_EQ(read(QFileInfo(journalPath).path() + u'/' + copies[0]), bytes);
    }
}

// Recovery works through an open folder descriptor; what the user reads must
// still name the real place, and another mount inside a temporary is never entered.
TEST_F(TransferJournalTest, AFailedCleanUpNamesTheRealPath)
{
    // Moves the calling thread into its own mount namespace and makes the mounts private, so that
    // what is mounted below does not spread to the rest of the system. This needs privileges,
    // hence the skip. The namespace stays in effect after this test ends.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    write(u"Photos/.vorel-9-Album/a.jpg"_s);
    QDir().mkpath(path(u"Photos/.vorel-9-Album/volume"_s));
    ASSERT_EQ(::mount("none", QFile::encodeName(path(u"Photos/.vorel-9-Album/volume"_s)).constData(), "tmpfs", 0,
                      "size=1m"),
              0);
    // Written after the mount, so the file lands on the tmpfs and not in the folder underneath it.
    write(u"Photos/.vorel-9-Album/volume/kept.jpg"_s, "on another volume");

    const TransferJournal::RecoveryReport report = recoverPlanted({partial(path(u"Photos/.vorel-9-Album"_s))});
    // A temporary that could not be removed completely does not count as removed, whatever
    // happened to the items beside the mount.
    EXPECT_EQ(report.removedPartialCopies, 0);
    ASSERT_EQ(report.unresolved.size(), 1);
    EXPECT_TRUE(report.unresolved[0].startsWith(path(u"Photos/.vorel-9-Album: "_s))) << qPrintable(report.unresolved[0]);
    // The message names the mount that stood in the way as well as the temporary it starts with.
    EXPECT_TRUE(report.unresolved[0].contains(path(u"Photos/.vorel-9-Album/volume"_s))) << qPrintable(report.unresolved[0]);
    EXPECT_FALSE(report.unresolved[0].contains(u"/proc/"_s));
    EXPECT_EQ(read(path(u"Photos/.vorel-9-Album/volume/kept.jpg"_s)), "on another volume");
}

// A temporary that is a mount point (a bind mount of the user's folder) is
// neither emptied nor renamed.
TEST_F(TransferJournalTest, AMountedTemporaryIsNeverEmptiedNorRenamed)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    write(u"Documents/thesis.txt"_s, "years of work");
    write(u"Pictures/holiday.jpg"_s, "sunny");
    QDir().mkpath(path(u"Photos/.vorel-5-bound"_s));
    QDir().mkpath(path(u"Photos/.vorel-rename-6"_s));
    // Binds real user folders onto names that recovery would accept. Emptying the first would
    // delete the thesis itself, since a bind mount shows the same files and not a copy.
    for (const auto& [from, to] : {std::pair{u"Documents"_s, u"Photos/.vorel-5-bound"_s},
                                   std::pair{u"Pictures"_s, u"Photos/.vorel-rename-6"_s}})
        ASSERT_EQ(::mount(QFile::encodeName(path(from)).constData(), QFile::encodeName(path(to)).constData(), nullptr,
                          MS_BIND, nullptr),
                  0)
            << strerror(errno);

    const TransferJournal::RecoveryReport report
        = recoverPlanted({partial(path(u"Photos/.vorel-5-bound"_s)),
                          rename(path(u"Photos/.vorel-rename-6"_s), path(u"Photos/restored"_s))});
    EXPECT_EQ(report.removedPartialCopies, 0);
    EXPECT_EQ(report.restoredRenames, 0);
    ASSERT_EQ(report.unresolved.size(), 2);
    EXPECT_TRUE(report.unresolved[0].startsWith(path(u"Photos/.vorel-5-bound: "_s))) << qPrintable(report.unresolved[0]);
    EXPECT_EQ(read(path(u"Documents/thesis.txt"_s)), "years of work");
    EXPECT_EQ(read(path(u"Pictures/holiday.jpg"_s)), "sunny");
    EXPECT_FALSE(exists(u"Photos/restored"_s));
    // Detaches the binds even if something still uses them. They would otherwise stay in this
    // thread's namespace, with the user folders still reachable through the temporary names.
    for (const QString& mounted : {u"Photos/.vorel-5-bound"_s, u"Photos/.vorel-rename-6"_s})
        ::umount2(QFile::encodeName(path(mounted)).constData(), MNT_DETACH);
}

// What a run left on a disk that is away when the program starts (pulled
// while a copy was written onto it) is out of sight, not gone: its entries
// wait, touching nothing, and the first start with the disk there cleans up.
TEST_F(TransferJournalTest, WhatIsLeftOnADiskThatIsAwayWaitsForTheDisk)
{
    ReturningDisk disk(QFile::encodeName(path(u"disk"_s)), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    QList<QUrl> left;
    {
        TransferJournal journal(QUrl::fromLocalFile(journalPath));
        for (const QString& temporary : {u"disk/.vorel-1-video.bin"_s, u"disk/backups/.vorel-2-notes.txt"_s,
                                         u"disk/.vorel-rename-3"_s}) {
            // The folder exists before its entry is recorded, and the entry is recorded before the
            // item is written. An interruption at any point then leaves no item that the journal
            // does not know about.
            QDir().mkpath(QFileInfo(path(temporary)).path());
            if (temporary.contains(u"rename"_s))
                ASSERT_TRUE(journal.recordPendingRename(url(temporary), url(u"disk/kept.txt"_s)));
            else
                ASSERT_TRUE(journal.recordPartialCopy(url(temporary)));
            write(temporary, "half written");
            left.append(url(temporary));
        }
        ASSERT_TRUE(disk.leave());
        for (const QUrl& temporary : left) {
            // While the disk is away a missing item does not prove that it was cleaned up, so
            // remove returns false and keeps the entry.
            EXPECT_FALSE(journal.remove(temporary)) << "kept while its disk is away";
        }
        EXPECT_EQ(journal.entries().size(), left.size());
    } // the program ends with the disk away

    // Looks in the disk's backing store and not through the mount path, so the items can be
    // checked while the disk is away. An entry path "disk/kept.txt" is "kept.txt" here.
    const auto onDisk = [&](const QString& name) {
        const QByteArray at = disk.store() + '/' + QFile::encodeName(name);
        struct stat info {};
        return ::lstat(at.constData(), &info) == 0;
    };
    // The starts run in this order on the same journal file and disk, so each depends on what the
    // one before left behind. The last report expects two removed partial copies and one restored
    // rename, matching the three entries recorded above.
    const struct {
        const char* what;
        bool diskThere;
        TransferJournal::RecoveryReport report;
        bool leftOnDisk;
    } starts[] = {
        {"a start with the disk away", false, {}, true},
        {"the next start, still away", false, {}, true},
        {"a start with the disk back", true, {2, 1, 0, {}}, false},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        if (start.diskThere) {
            ASSERT_TRUE(disk.comeBack());
        }
        TransferJournal journal(QUrl::fromLocalFile(journalPath));
        EXPECT_EQ(journal.recover(), start.report);
        EXPECT_EQ(onDisk(u".vorel-1-video.bin"_s), start.leftOnDisk);
        EXPECT_EQ(onDisk(u"backups/.vorel-2-notes.txt"_s), start.leftOnDisk);
        EXPECT_EQ(onDisk(u".vorel-rename-3"_s), start.leftOnDisk);
        EXPECT_EQ(onDisk(u"kept.txt"_s), !start.leftOnDisk) << "the item set aside has its name back";
        // Three entries are still there after each start without the disk, and none after the
        // start that finds it.
        EXPECT_EQ(journal.entries().size(), start.leftOnDisk ? left.size() : 0);
        EXPECT_EQ(QFileInfo::exists(journalPath), start.leftOnDisk);
    }
}

// A path holding a NUL would be cut there by every system call: such an
// entry names no item we could act on.
TEST_F(TransferJournalTest, APathHoldingANulIsUnresolved)
{
    write(u"Photos/sub/.vorel-1-x"_s, "partial");
    write(u"Photos/sub/.vorel-rename-2"_s, "aside");
    // Read as a C string this ends at "Photos/sub", a real folder. Cut the same way, the second
    // entry would name the real temporary, and the third would appear to restore within its own
    // folder, so acting on cut paths would touch the items written above.
    const QString cut = path(u"Photos/sub"_s) + QChar(0) + u"junk"_s;
    const QList<Entry> planted = {
        partial(cut + u"/.vorel-1-x"_s),
        partial(path(u"Photos/sub/.vorel-1-x"_s) + QChar(0) + u"tail"_s),
        rename(path(u"Photos/sub/.vorel-rename-2"_s), cut + u"/restored"_s),
    };
    const TransferJournal::RecoveryReport report = recoverPlanted(planted);
    EXPECT_EQ(report.removedPartialCopies, 0);
    EXPECT_EQ(report.restoredRenames, 0);
    // Each entry is reported, including the rename whose temporary path is sound and whose
    // original alone holds the NUL.
    EXPECT_EQ(report.unresolved.size(), planted.size());
    EXPECT_EQ(read(path(u"Photos/sub/.vorel-1-x"_s)), "partial");
    EXPECT_EQ(read(path(u"Photos/sub/.vorel-rename-2"_s)), "aside");
    EXPECT_FALSE(exists(u"Photos/sub/restored"_s));
}

// A journal that cannot be written says so, and the entry is not kept as if it were.
TEST_F(TransferJournalTest, AFailedWriteIsReported)
{
    // A plain file sits where the journal's folder would have to be, so creating the folder fails
    // even for a privileged user, whom permission bits might not stop.
    write(u"blocker"_s, "a file where the folder should be");
    TransferJournal journal(QUrl::fromLocalFile(path(u"blocker/operations-journal.json"_s)));
    const auto noted = journal.recordPartialCopy(url(u"Photos/.vorel-1-x"_s));
    ASSERT_FALSE(noted);
    // The entry is absent from memory too, so the list does not claim a note that a later start
    // could not read.
    EXPECT_TRUE(journal.entries().isEmpty());
    EXPECT_FALSE(journal.recordPendingRename(url(u"Photos/.vorel-rename-1"_s), url(u"Photos/x"_s)));
    EXPECT_TRUE(journal.entries().isEmpty());
}

TEST(TransferJournalInstance, LivesInTheApplicationFolder)
{
    TransferJournal& journal = transferJournal();
    // Both calls must give the same object. Separate ones would hold their own entry lists for a
    // single file.
    EXPECT_EQ(&journal, &transferJournal());
    EXPECT_EQ(journal.fileURL(), QUrl::fromLocalFile(AppPaths::appSupport() + u"/operations-journal.json"_s));
    // Confirms that the shared journal lies under the test home, so tests that use it do not reach
    // the journal of the person running them.
    EXPECT_TRUE(journal.fileURL().toLocalFile().startsWith(TestHome::path()));
}

} // namespace
