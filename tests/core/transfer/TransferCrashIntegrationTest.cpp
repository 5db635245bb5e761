// Kills a real transfer process with SIGKILL in the middle of its work and
// checks what a crash may leave: no user file lost or half-written under its
// final name, and every temporary the journal recorded removed by recovery.
#include "EngineTestSupport.h"

#include "tests/support/ScratchMount.h"

#include "core/platform/AppPaths.h"

#include <QProcess>

#include <csignal>

using namespace EngineTest;

namespace {

const QString helper = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-transfer-child");

// Starts the child and kills it once it reports that it is holding mid-copy.
// The hold is a byte count, or "rename:N" (before the Nth rename of a placement).
void runAndKill(const QByteArray& mode, const QByteArray& source, const QByteArray& folder, const QByteArray& hold)
{
    QProcess child;
    child.start(helper, {QString::fromLatin1(mode), FileOps::decodePath(source), FileOps::decodePath(folder),
                         QString::fromLatin1(hold)});
    ASSERT_TRUE(child.waitForStarted()) << helper.toStdString();
    QByteArray said;
    while (!said.contains("held\n")) {
        ASSERT_TRUE(child.waitForReadyRead(60000)) << "the child ended before holding: " << child.readAllStandardError().constData();
        said += child.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i % 251);
    return data;
}

// After the crash: recovery removes exactly the temporaries that are left.
void recoverAndCheck(const QByteArray& destinationFolder)
{
    const QList<QByteArray> left = temporariesIn(destinationFolder);
    ASSERT_EQ(left.size(), 1) << "the killed copy's temporary";
    TransferJournal journal(QUrl::fromLocalFile(AppPaths::appFile(QStringLiteral("operations-journal.json"))));
    ASSERT_EQ(journal.entries().size(), 1);
    EXPECT_EQ(FileOps::encodePath(journal.entries()[0].temporaryPath), left[0]);
    const TransferJournal::RecoveryReport report = journal.recover();
    EXPECT_EQ(report.removedPartialCopies, 1);
    EXPECT_TRUE(report.unresolved.isEmpty()) << report.unresolved.join(u'\n').toStdString();
    EXPECT_EQ(temporariesIn(destinationFolder), QList<QByteArray>());
    EXPECT_TRUE(journal.entries().isEmpty());
}

} // namespace

TEST(TransferCrashTest, killedInTheMiddleOfACopy)
{
    struct Case {
        const char* name;
        QByteArray mode;
        bool targetExists;
    };
    for (const Case& c : {Case{"a new file", "copy", false}, Case{"a file replacing another", "replace", true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray folder = scratch(QStringLiteral("crash-copy"));
        const QByteArray source = folder + "/movie.bin";
        const QByteArray destination = folder + "/destination";
        makeFolder(destination);
        const QByteArray original = pattern(24 * 1024 * 1024, 'a');
        writeFile(source, original);
        const QByteArray before = pattern(1000, 'z');
        if (c.targetExists)
            writeFile(destination + "/movie.bin", before);

        runAndKill(c.mode, source, destination, QByteArray::number(8 * 1024 * 1024));

        EXPECT_EQ(readFile(source), original);
        if (c.targetExists)
            EXPECT_EQ(readFile(destination + "/movie.bin"), before); // whole, and the old one
        else
            EXPECT_FALSE(exists(destination + "/movie.bin"));
        recoverAndCheck(destination);
    }
}

TEST(TransferCrashTest, killedInTheMiddleOfAMoveBetweenVolumes)
{
    const QByteArray folder = scratch(QStringLiteral("crash-move"));
    const QByteArray volume = folder + "/volume";
    makeFolder(volume);
    ScratchMount mount(volume, "64m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
    const QByteArray album = folder + "/album";
    makeFolder(album);
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        contents.append(pattern(4 * 1024 * 1024, static_cast<char>('a' + i)));
        writeFile(album + "/track" + QByteArray::number(i), contents.last());
    }

    runAndKill("move", album, volume, QByteArray::number(10 * 1024 * 1024));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(album + "/track" + QByteArray::number(i)), contents[i]) << "the source stays whole";
    EXPECT_FALSE(exists(volume + "/album"));
    recoverAndCheck(volume);
}

// The engine's road where the file system refuses to exchange two names:
// killed between its renames, recovery gives the old file back its path
// while that is free, and keeps it at its place once the new one has it.
TEST(TransferCrashTest, TheRefusedExchangeRoadRecoversBetweenItsRenames)
{
    struct Road {
        const char* name;
        QByteArray hold;
        QByteArray atPath;
        bool kept;
    };
    const Road roads[] = {
        {"old item aside, new one not in yet", "rename:3", "old", false},
        {"new item in, old one not at its place yet", "rename:4", "new", true},
    };
    const QByteArray journalPath = FileOps::encodePath(AppPaths::appFile(QStringLiteral("operations-journal.json")));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QByteArray root = scratch(QStringLiteral("crash-refused"));
        makeFolder(root + "/destination");
        writeFile(root + "/movie.bin", "new");
        writeFile(root + "/destination/movie.bin", "old");

        runAndKill("keep-refused", root + "/movie.bin", root + "/destination", road.hold);
        const TransferJournal::RecoveryReport report =
            TransferJournal(QUrl::fromLocalFile(FileOps::decodePath(journalPath))).recover();

        EXPECT_TRUE(report.unresolved.isEmpty()) << report.unresolved.join(u'\n').toStdString();
        EXPECT_EQ(readFile(root + "/destination/movie.bin"), road.atPath);
        EXPECT_EQ(exists(root + "/destination/kept/movie.bin"), road.kept);
        if (road.kept) {
            EXPECT_EQ(readFile(root + "/destination/kept/movie.bin"), "old");
        }
        EXPECT_EQ(temporariesIn(root + "/destination"), QList<QByteArray>());
        EXPECT_EQ(readFile(root + "/movie.bin"), "new");
    }
}
