// Kills a real sync run (a child process running the local sync on the
// transfer engine with the application's journal) with SIGKILL at many
// points: in the archive step, inside a large replacement, before each
// rename that places a copy, and while the baseline is saved. After the
// journal's recovery every path of both trees holds its original or its final
// bytes, every original that left its path is in the archive or under its
// conflict name, no hidden temporary is left, and running the sync again
// gives the trees an uninterrupted run gives.
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// VOREL_BINARY_DIR has to be a string literal macro: it is joined to the rest of the path at
// compile time.
const QString helper = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-transfer-child");

constexpr time_t baseTime = 1'700'000'000;

using Files = QMap<QByteArray, QByteArray>; // relative path -> digest of the contents

// The age goes into the contents as well as the date, so two specs of one path and size but
// different ages differ in bytes too.
struct Spec {
    QByteArray path;
    qint64 size = 0; // 0: a short text of its own
    int age = 0;     // seconds after baseTime
};

struct Case {
    const char* name;
    QByteArray direction;
    // Handed unchanged to the helper as its hold argument, such as "archive:1" or "rename:2".
    // Uninterrupted runs pass "none" instead.
    QByteArray hold;
    // Sizes only the source's big.bin of a one-way case; the target's copy stays at 1 MiB.
    qint64 bigSize = 1024 * 1024;
};

// The side, path and age make the bytes, so a digest tells which original a file holds. For the
// source's docs/a.txt of age 100 the text is "source:docs/a.txt:100" and a newline. A sized file
// begins with that text and goes on with a pattern.
QByteArray contentsFor(const QByteArray& side, const Spec& spec)
{
    const QByteArray text = side + ':' + spec.path + ':' + QByteArray::number(spec.age) + '\n';
    if (spec.size <= 0)
        return text;
    QByteArray data(spec.size, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + spec.age) % 251);
    // Overwrites as many bytes as the text has, so the length stays spec.size as long as that is
    // no shorter than the text.
    data.replace(0, text.size(), text);
    return data;
}

// A failed ASSERT returns from this function only; the caller goes on with its next file.
void makeFile(const QByteArray& root, const QByteArray& side, const Spec& spec)
{
    const QByteArray full = root + '/' + spec.path;
    ASSERT_TRUE(FileOps::makeFolders(full.left(full.lastIndexOf('/'))));
    TestFiles::writeFile(full, contentsFor(side, spec));
    // Set after the write, which would otherwise leave the current time as the modification time.
    // An age of 100 gives 1'700'000'100 for both access and modification.
    const timespec stamp{baseTime + spec.age, 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, full.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The two folders of one pair, as every case starts them.
void makePair(const QByteArray& pair, const Case& c)
{
    QList<Spec> source, target;
    if (c.direction == "one-way") {
        // big.bin and docs/a.txt are on both sides, newer in the source; docs/b.txt and new/ are
        // only in the source, gone.txt and old/ only in the target.
        source = {{"big.bin", c.bigSize, 100}, {"docs/a.txt", 0, 100}, {"docs/b.txt", 0, 0},
                  {"new/c.txt", 0, 0},         {"new/d.txt", 0, 0},    {"same.txt", 0, 0}};
        target = {{"big.bin", 1024 * 1024, 0}, {"docs/a.txt", 0, 0},   {"gone.txt", 0, 0},
                  {"old/x.txt", 0, 0},         {"old/y.txt", 0, 0},    {"same.txt", 0, 0}};
    } else {
        // conflict.txt differs on the two sides in bytes and in date, 100 against 50; each side
        // also has two files the other lacks.
        source = {{"conflict.txt", 0, 100}, {"s-only.txt", 0, 0}, {"docs/s2.txt", 0, 0}, {"same.txt", 0, 0}};
        target = {{"conflict.txt", 0, 50}, {"t-only.txt", 0, 0}, {"docs/t2.txt", 0, 0}, {"same.txt", 0, 0}};
    }
    // same.txt gets the label "same" on both sides, and so equal bytes and dates: a file already
    // in step.
    for (const Spec& spec : source)
        makeFile(pair + "/source", spec.path == "same.txt" ? "same" : "source", spec);
    for (const Spec& spec : target)
        makeFile(pair + "/target", spec.path == "same.txt" ? "same" : "target", spec);
}

// Hashes from the open file rather than from a copy in memory, which matters for the 200 MB case.
// The text for an unreadable file can't equal a hex digest, so it won't pass for known contents.
QByteArray digest(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Every regular file below `root`, by relative path; the archive only when asked.
void collect(const QByteArray& root, const QByteArray& relative, bool withArchive, Files& files)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    for (const QByteArray& name : TreeCompare::names(folder)) {
        // Left out at the top of the tree only; a folder of that name deeper down is walked like
        // others.
        if (!withArchive && relative.isEmpty() && name == ".vorel-sync-archive")
            continue;
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st {};
        if (::lstat(QByteArray(root + '/' + child).constData(), &st) != 0)
            continue;
        // Folders are entered but get no entry of their own, so an empty folder doesn't show in
        // the result.
        if (S_ISDIR(st.st_mode))
            collect(root, child, withArchive, files);
        else
            files.insert(child, digest(root + '/' + child));
    }
}

Files filesOf(const QByteArray& root, bool withArchive = false)
{
    Files files;
    collect(root, {}, withArchive, files);
    return files;
}

// Names starting with ".vorel-" below the folder, the archive left out.
QByteArrayList temporariesBelow(const QByteArray& folder)
{
    QByteArrayList found;
    for (const QByteArray& name : TreeCompare::names(folder)) {
        const QByteArray child = folder + '/' + name;
        // Has to come before the prefix test, since the archive's own name starts with ".vorel-"
        // too.
        if (name == ".vorel-sync-archive")
            continue;
        if (name.startsWith(".vorel-"))
            found.append(child);
        // A folder that is itself a temporary is entered as well, so a failure also lists
        // temporaries nested in it.
        struct stat st {};
        if (::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            found.append(temporariesBelow(child));
    }
    return found;
}

// An empty result means success; otherwise the text says what went wrong, so a caller's comparison
// with an empty array prints it. The wait ends after ten minutes.
QByteArray runChild(const QStringList& arguments)
{
    QProcess child;
    child.start(helper, arguments);
    if (!child.waitForStarted() || !child.waitForFinished(600000))
        return "did not run";
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return "exit " + QByteArray::number(child.exitCode()) + ": " + child.readAllStandardError()
               + child.readAllStandardOutput();
    return {};
}

// The child prints "held" once it stands at the asked point, and only then is it killed. SIGKILL
// can't be caught, so no cleanup code of the child runs.
void runAndKill(const QStringList& arguments)
{
    QProcess child;
    child.start(helper, arguments);
    ASSERT_TRUE(child.waitForStarted()) << helper.toStdString();
    QByteArray said;
    // Output is gathered across reads because the word may arrive in pieces. The wait fails when
    // the child ends without holding or stays silent for two minutes.
    while (!said.contains("held\n")) {
        ASSERT_TRUE(child.waitForReadyRead(120000))
            << "the child ended before holding: " << child.readAllStandardError().constData() << said.constData();
        said += child.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // Waiting until the child is gone keeps it from touching the trees during recovery. CrashExit
    // shows that the signal ended it, not a normal finish.
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// `second`: of the helper's run date, later for a run after another in the same folders.
QStringList syncArguments(const QByteArray& direction, const QByteArray& pair, const QByteArray& hold,
                          int second = 3)
{
    return {QStringLiteral("sync"), QString::fromLatin1(direction), FileOps::decodePath(pair + "/source"),
            FileOps::decodePath(pair + "/target"), QString::fromLatin1(hold), QString::number(second)};
}

// Each path holds its original or its final bytes; an original that left
// its path is in the side's archive or under a conflict name.
void checkSide(const QByteArray& folder, const Files& original, const Files& final)
{
    const Files now = filesOf(folder);
    const Files everything = filesOf(folder, true);
    // Digests, not paths: an original counts as kept under whatever name the archive gave it.
    QSet<QByteArray> kept;
    for (auto it = everything.cbegin(); it != everything.cend(); ++it)
        if (it.key().startsWith(".vorel-sync-archive/") || it.key().contains("(conflict "))
            kept.insert(it.value());
    // The paths present now are included so that a stray file is caught: it has neither original
    // nor final contents to match.
    QSet<QByteArray> paths;
    for (const Files* files : {&original, &final, &now})
        for (auto it = files->cbegin(); it != files->cend(); ++it)
            paths.insert(it.key());
    for (const QByteArray& path : paths) {
        SCOPED_TRACE(path.constData());
        // An absent file is nullopt and compares like contents. For a file that only the source
        // had, the target may thus hold nothing (as before) or the final bytes, but not half a
        // copy.
        const std::optional<QByteArray> was = original.contains(path) ? std::optional(original[path]) : std::nullopt;
        const std::optional<QByteArray> will = final.contains(path) ? std::optional(final[path]) : std::nullopt;
        const std::optional<QByteArray> is = now.contains(path) ? std::optional(now[path]) : std::nullopt;
        EXPECT_TRUE(is == was || is == will) << "neither the original nor the final contents";
        // Covers a replaced file and a vanished one alike: if gone.txt is no longer in the target,
        // its old digest must be among the kept ones.
        if (was && is != was) {
            EXPECT_TRUE(kept.contains(*was)) << "the original is neither in the archive nor under a conflict name";
        }
    }
    // The path check sees files only; this also finds a temporary folder left empty.
    EXPECT_EQ(temporariesBelow(folder), QByteArrayList());
}

// The trees of two pairs without their archives; folder dates may differ.
QStringList differencesBetween(const QByteArray& a, const QByteArray& b)
{
    // Deletes the archives from disk, so it may run only after checkSide, which looks for the
    // originals there.
    for (const QByteArray& pair : {a, b})
        for (const char* side : {"/source", "/target"})
            (void)FileOps::removeRecursive(pair + side + "/.vorel-sync-archive");
    QStringList found = TreeCompare::differences(a, b);
    // Drops a line only if it is about a date and the path is a folder in `a`; a file's date still
    // counts as a difference.
    found.removeIf([&](const QString& line) {
        if (!line.endsWith(QStringLiteral(": modification time")))
            return false;
        const QByteArray relative = QByteArray::fromPercentEncoding(line.section(QStringLiteral(": "), 0, 0).toUtf8());
        struct stat st {};
        return ::lstat(QByteArray(a + '/' + relative).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    });
    return found;
}

TEST(SyncCrashTest, AKilledRunRecoversToOriginalOrFinalTreesAndAnotherRunFinishesIt)
{
    // The bytes case stops at 100 MiB (104857600) of a 200 MiB source file, halfway through the
    // copy.
    const Case cases[] = {
        {"one way: after the first archive move", "one-way", "archive:1"},
        {"one way: after the second archive move", "one-way", "archive:2"},
        {"one way: inside a 200 MB replacement", "one-way", "bytes:104857600", 200 * 1024 * 1024},
        {"one way: before the first exchange", "one-way", "rename:1"},
        {"one way: between an exchange and the move to the archive", "one-way", "rename:2"},
        {"one way: after a first placement", "one-way", "rename:3"},
        {"one way: before a second exchange", "one-way", "rename:4"},
        {"one way: after a second exchange", "one-way", "rename:5"},
        {"one way: before the last placement", "one-way", "rename:6"},
        {"two way: between the conflict's exchange and its rename", "two-way", "rename:2"},
        {"two way: after the conflict's placement", "two-way", "rename:3"},
        {"two way: before the conflict copy reaches the source", "two-way", "rename:6"},
        {"two way: in the baseline save", "two-way", "baseline"},
    };
    // The child and this process must resolve the same file here, as the recovery below reads the
    // journal the killed child wrote.
    const QByteArray journalPath = FileOps::encodePath(AppPaths::appFile(QStringLiteral("operations-journal.json")));
    const QByteArray baselines = FileOps::encodePath(AppPaths::appFile(QStringLiteral("sync-state")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray root = TestFiles::scratch("crash-sync");
        const QByteArray twin = root + "/twin";
        const QByteArray pair = root + "/pair";
        makePair(twin, c);
        makePair(pair, c);
        // Taken before any run touches the pair; checkSide measures the recovered trees against
        // it.
        const Files sourceBefore = filesOf(pair + "/source");
        const Files targetBefore = filesOf(pair + "/target");

        // The twin starts with the same files and runs without a hold, so its trees give the final
        // state.
        ASSERT_EQ(runChild(syncArguments(c.direction, twin, "none")), QByteArray());
        (void)FileOps::removeRecursive(baselines); // the twin's baseline is not the pair's
        const Files sourceFinal = filesOf(twin + "/source");
        const Files targetFinal = filesOf(twin + "/target");

        // Recovery must follow the kill and precede the checks: until then temporaries and
        // half-done exchanges may still be in the trees.
        runAndKill(syncArguments(c.direction, pair, c.hold));
        const TransferJournal::RecoveryReport report =
            TransferJournal(QUrl::fromLocalFile(FileOps::decodePath(journalPath))).recover();
        EXPECT_TRUE(report.unresolved.isEmpty()) << report.unresolved.join(u'\n').toStdString();
        EXPECT_FALSE(TestFiles::exists(journalPath));
        {
            SCOPED_TRACE("source");
            checkSide(pair + "/source", sourceBefore, sourceFinal);
        }
        {
            SCOPED_TRACE("target");
            checkSide(pair + "/target", targetBefore, targetFinal);
        }

        // Second 4 instead of 3 gives this run a later date than the killed one in the same
        // folders.
        ASSERT_EQ(runChild(syncArguments(c.direction, pair, "none", 4)), QByteArray());
        EXPECT_EQ(differencesBetween(twin, pair), QStringList());
        (void)FileOps::removeRecursive(baselines);
        (void)FileOps::removeRecursive(root);
    }
}

} // namespace
