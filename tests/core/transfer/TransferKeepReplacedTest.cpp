// Replacing with a place to keep the old item: the finished copy swaps names
// with the old item, which then moves to its place. Checked on real folders,
// with the exchange working and refused, with copy and rename failures, and
// with the journal's recovery of every state a crash can leave.
#include "EngineTestSupport.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/FaultyPlaceIO.h"

#include <cerrno>
#include <sys/stat.h>

using namespace EngineTest;

namespace {

// Hidden temporaries below the folder, its sync archive left out.
QList<QByteArray> leftovers(const QByteArray& folder)
{
    QList<QByteArray> found = temporariesIn(folder);
    found.removeIf([](const QByteArray& path) { return path.contains("/.vorel-sync-archive"); });
    return found;
}

class TransferKeepReplacedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch(QStringLiteral("keep"));
        journal_ = std::make_unique<TransferJournal>(url(folder_ + "/journal.json"));
        source_ = folder_ + "/source";
        target_ = folder_ + "/target";
        archive_ = folder_ + "/target/.vorel-sync-archive/run";
        makeFolder(source_);
        makeFolder(target_);
    }

    // Copies source/<name> over target/<name>, keeping the old one at `keep`.
    TransferResult replace(const QByteArray& name, const QByteArray& keep, CopyIO* copyIO = nullptr,
                           PlaceIO* placeIO = nullptr)
    {
        TransferItem replacing = item(source_ + '/' + name, target_, TransferItem::Conflict::existingItem,
                                      ConflictResolution::replace);
        replacing.keepReplacedAt = url(keep);
        TransferEngine engine(true, journal_.get());
        engine.setCopyIO(copyIO);
        engine.setPlaceIO(placeIO);
        return engine.run(TransferPlan(TransferKind::copy, url(target_), {replacing}), {});
    }

    QByteArray folder_;
    QByteArray source_;
    QByteArray target_;
    QByteArray archive_;
    std::unique_ptr<TransferJournal> journal_;
};

TEST_F(TransferKeepReplacedTest, TheOldItemGoesToItsPlaceAsTheNewOneTakesThePath)
{
    struct Case {
        const char* name;
        bool exchangeRefused;
        bool placeTaken;
        QByteArray keptAs;
    };
    const Case cases[] = {
        {"exchange", false, false, "report.pdf"},
        {"exchange, place taken", false, true, "report 2.pdf"},
        {"exchange refused", true, false, "report.pdf"},
        {"exchange refused, place taken", true, true, "report 2.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QByteArray fresh = QByteArray(300 * 1024, 'n') + "new";
        writeFile(source_ + "/report.pdf", fresh);
        writeFile(target_ + "/report.pdf", "old");
        struct stat before {};
        ASSERT_EQ(::lstat(QByteArray(target_ + "/report.pdf").constData(), &before), 0);
        if (c.placeTaken) {
            ASSERT_TRUE(FileOps::makeFolders(archive_));
            writeFile(archive_ + "/report.pdf", "an earlier run's");
        }
        FaultyPlaceIO io;
        io.exchangeRefused = c.exchangeRefused;

        const TransferResult result = replace("report.pdf", archive_ + "/report.pdf", nullptr, &io);

        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(result.copiedURLs(), QList<QUrl>{url(target_ + "/report.pdf")});
        EXPECT_EQ(result.keptReplaced,
                  (QList<TransferRecord>{{url(target_ + "/report.pdf"), url(archive_ + '/' + c.keptAs)}}));
        EXPECT_TRUE(result.setAside.isEmpty());
        EXPECT_EQ(readFile(target_ + "/report.pdf"), fresh);
        EXPECT_EQ(readFile(archive_ + '/' + c.keptAs), "old");
        struct stat kept {};
        ASSERT_EQ(::lstat(QByteArray(archive_ + '/' + c.keptAs).constData(), &kept), 0);
        EXPECT_EQ(kept.st_ino, before.st_ino) << "the old file itself, moved, not a copy";
        if (c.placeTaken) {
            EXPECT_EQ(readFile(archive_ + "/report.pdf"), "an earlier run's");
        }
        EXPECT_EQ(io.exchanges.load(), 1);
        EXPECT_EQ(leftovers(target_), QList<QByteArray>());
        EXPECT_TRUE(journal_->entries().isEmpty());
    }
}

// Whatever fails before the new copy holds the path leaves the old file at
// its path, nothing at its place and no temporary behind.
TEST_F(TransferKeepReplacedTest, AFailureLeavesTheOldFileAtItsPath)
{
    struct Case {
        const char* name;
        bool copyFails;
        bool exchangeRefused;
        int failingRename; // PlaceIO call that fails
    };
    const Case cases[] = {
        {"write error in the middle of the copy", true, false, 0},
        {"the exchange itself", false, false, 1},
        {"the move to the place, after the exchange", false, false, 2},
        {"refused exchange: moving the old item aside", false, true, 2},
        {"refused exchange: moving the new item in", false, true, 3},
        {"refused exchange: moving the old item to its place", false, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeSized(source_ + "/movie.bin", 3 * 1024 * 1024);
        writeFile(target_ + "/movie.bin", "old movie");
        FaultyCopyIO copyIO;
        copyIO.cloneMissing = true;
        copyIO.rangeMissing = true;
        if (c.copyFails) {
            copyIO.failCode = EIO;
            copyIO.failAfterBytes = 1024 * 1024;
        }
        FaultyPlaceIO placeIO;
        placeIO.exchangeRefused = c.exchangeRefused;
        placeIO.failCall = c.failingRename;

        const TransferResult result = replace("movie.bin", archive_ + "/movie.bin", &copyIO, &placeIO);

        ASSERT_EQ(result.failures.size(), 1);
        EXPECT_EQ(result.failures[0].name, QStringLiteral("movie.bin"));
        EXPECT_TRUE(result.records.isEmpty());
        EXPECT_TRUE(result.keptReplaced.isEmpty());
        EXPECT_EQ(readFile(target_ + "/movie.bin"), "old movie");
        EXPECT_FALSE(exists(archive_ + "/movie.bin"));
        EXPECT_EQ(leftovers(target_), QList<QByteArray>());
        EXPECT_TRUE(journal_->entries().isEmpty());
    }
}

// Every state a crash can leave between the journal note and its removal,
// made by hand, and what recovery makes of it: each path ends with its old
// item or its new one, and the old one, when the new one has the path, at its place.
TEST_F(TransferKeepReplacedTest, RecoveryFinishesOrUndoesAnInterruptedPlacement)
{
    using Kind = TransferJournal::Entry::Kind;
    struct Case {
        const char* name;
        Kind kind;
        bool temporaryIsCopy; // the hidden name holds the new copy (else the old item)
        bool pathHoldsNew;    // the path holds the new copy (else the old item, or nothing)
        bool pathEmpty;
        bool placeTaken;
        QByteArray atPath;    // after recovery
        QByteArray keptAs;    // where the old item is kept, if not at its path
    };
    const Case cases[] = {
        {"exchange noted, not done", Kind::exchange, true, false, false, false, "old", {}},
        {"exchange done, old item under the hidden name", Kind::exchange, false, true, false, false, "new", "a.txt"},
        {"exchange done, place taken meanwhile", Kind::exchange, false, true, false, true, "new", "a 2.txt"},
        {"set aside, path still free", Kind::pendingRename, false, false, true, false, "old", {}},
        {"set aside, new item moved in", Kind::pendingRename, false, true, false, false, "new", "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QByteArray path = target_ + "/a.txt";
        const QByteArray hidden = target_ + "/.vorel-0A1B-a.txt";
        const QByteArray place = archive_ + "/a.txt";
        writeFile(hidden, c.temporaryIsCopy ? "new" : "old");
        if (!c.pathEmpty)
            writeFile(path, c.pathHoldsNew ? "new" : "old");
        ASSERT_TRUE(FileOps::makeFolders(archive_));
        if (c.placeTaken)
            writeFile(place, "earlier");
        TransferJournal::Entry entry{c.kind, FileOps::decodePath(hidden), FileOps::decodePath(path),
                                     FileOps::decodePath(place)};
        if (c.kind == Kind::exchange) {
            struct stat copy {};
            ASSERT_EQ(::lstat((c.temporaryIsCopy ? hidden : path).constData(), &copy), 0);
            entry.inode = quint64(copy.st_ino);
        }
        ASSERT_TRUE(journal_->append(entry));

        TransferJournal reloaded(journal_->fileURL());
        ASSERT_EQ(reloaded.entries(), QList<TransferJournal::Entry>{entry}) << "the note survives the file";
        const TransferJournal::RecoveryReport report = reloaded.recover();

        EXPECT_TRUE(report.unresolved.isEmpty()) << report.unresolved.join(u'\n').toStdString();
        EXPECT_EQ(readFile(path), c.atPath);
        EXPECT_FALSE(exists(hidden));
        if (!c.keptAs.isEmpty()) {
            EXPECT_EQ(readFile(archive_ + '/' + c.keptAs), "old");
            EXPECT_EQ(report.keptReplaced, 1);
        }
        if (c.placeTaken) {
            EXPECT_EQ(readFile(place), "earlier");
        }
        EXPECT_FALSE(exists(journal_->fileURL().toLocalFile().toUtf8()));
    }
}

// A planted exchange note cannot take over a place through a symbolic link,
// nor is an entry without the copy's inode ever read.
TEST_F(TransferKeepReplacedTest, APlantedExchangeNoteNeverReachesThroughALink)
{
    const QByteArray elsewhere = folder_ + "/elsewhere";
    makeFolder(elsewhere);
    ASSERT_EQ(::symlink(elsewhere.constData(), QByteArray(target_ + "/link").constData()), 0);
    writeFile(target_ + "/.vorel-1-a.txt", "hidden");
    TransferJournal::Entry entry{TransferJournal::Entry::Kind::exchange, FileOps::decodePath(target_ + "/.vorel-1-a.txt"),
                                 FileOps::decodePath(target_ + "/a.txt"), FileOps::decodePath(target_ + "/link/a.txt"),
                                 quint64(1)};
    ASSERT_TRUE(journal_->append(entry));
    const TransferJournal::RecoveryReport report = journal_->recover();
    EXPECT_EQ(report.unresolved.size(), 1);
    EXPECT_EQ(readFile(target_ + "/.vorel-1-a.txt"), "hidden");
    EXPECT_EQ(TreeCompare::names(elsewhere), QList<QByteArray>());

    EXPECT_EQ(TransferJournal::decode(R"([{"kind":"exchange","temporaryPath":"\/t\/.vorel-1-a","originalPath":"\/t\/a"}])"),
              std::nullopt);
    EXPECT_EQ(TransferJournal::decode(R"([{"kind":"exchange","temporaryPath":"\/t\/.vorel-1-a","originalPath":"\/t\/a",)"
                                      R"("placePath":"\/k\/a","inode":"x"}])"),
              std::nullopt);
    const auto decoded = TransferJournal::decode(TransferJournal::encode({entry}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, QList<TransferJournal::Entry>{entry});
}

} // namespace
