/*
 * Builds small trees on disk with known byte and file counts and compares what FolderSizer reports
 * for them, exactly where the tree is under the test's control. The fixture supplies a scratch
 * folder and helpers that fill it; each test then measures by URL and checks bytes, fileCount and
 * unreadableCount together. An absent result and a zero result are kept apart throughout. Cases
 * that need other privileges or mounts run in a forked child or a private mount namespace, or are
 * skipped when that is not permitted. The last test covers FolderSize arithmetic and its JSON form
 * without touching the disk.
 */
#include "core/foldersize/FolderSizer.h"

#include "core/platform/ProcessRunner.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest constructs a new fixture object for each test, so root is set up afresh through its
// initialiser. The ASSERT macros inside the helpers return from the helper only; the test body
// carries on after such a failure.
class FolderSizerTest : public ::testing::Test {
protected:
    QString root = TestHome::makeScratchFolder(u"sizes"_s);

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Creates missing parent folders first, because opening a file for writing does not. The
    // length is set by resize without writing data, so large sizes cost little and expectations
    // rest on file length.
    void file(const QString& relative, qint64 size) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    // One byte per file makes the byte total equal the file count, which later tests use to check
    // that both figures move together.
    void files(const QString& folder, int count) const
    {
        for (int i = 0; i < count; ++i)
            file(folder + u"/f"_s + QString::number(i), 1);
    }
    // The target is stored as given and is not resolved, so callers pass an absolute path.
    void link(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
};

std::optional<FolderSize> measure(const QUrl& folder)
{
    return FolderSizer::measure(folder, FolderSizer::defaultProgressInterval);
}


TEST_F(FolderSizerTest, CountsRegularFilesOnly)
{
    // An empty folder gives a present result of zeros, not an absent one.
    QDir().mkpath(path(u"empty"_s));
    EXPECT_EQ(measure(url(u"empty"_s)), FolderSize());

    file(u"tree/a.bin"_s, 1000);
    file(u"tree/.hidden"_s, 10);
    file(u"tree/sub/deeper/b.bin"_s, 200);
    file(u"tree/Tool.app/Contents/c.bin"_s, 3); // packages are walked like any folder
    // At 1 MiB this file dwarfs the rest, so following either link below would show plainly in the
    // total.
    file(u"outside/big.bin"_s, 1 << 20);
    link(path(u"outside"_s), u"tree/link-to-folder"_s);
    link(path(u"outside/big.bin"_s), u"tree/link-to-file"_s);
    ASSERT_EQ(::link(QFile::encodeName(path(u"tree/a.bin"_s)).constData(),
                     QFile::encodeName(path(u"tree/sub/hard-link"_s)).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"tree/pipe"_s)).constData(), 0600), 0);
    // Built as bytes because a lone 0xE9 is not valid UTF-8 and could not be relied on to survive
    // a QString.
    const QByteArray notUtf8 = QFile::encodeName(path(u"tree"_s)) + "/caf\xe9.txt";
    ::close(::open(notUtf8.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // truncate does not create files, so this also fails if the open above did not make one.
    ASSERT_EQ(::truncate(notUtf8.constData(), 7), 0);

    // Links and the pipe add nothing; a hard link counts once per link.
    EXPECT_EQ(measure(url(u"tree"_s)), (FolderSize{1000 + 10 + 200 + 3 + 1000 + 7, 6, 0}));
}

TEST_F(FolderSizerTest, DeepTreesAndCancelledWalksLeaveNoDescriptorOpen)
{
    // Listing the folder may itself hold a descriptor open, but that adds the same to both counts
    // being compared.
    const auto openDescriptors = [] { return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(); };
    QString deep = u"deep"_s;
    // 300 nested levels with a two-byte file on each give 600 bytes in 300 files; the wide folder
    // adds 600 one-byte files, hence 1200 bytes and 900 files.
    for (int level = 0; level < 300; ++level) {
        deep += u"/d"_s;
        file(deep + u"/f"_s, 2);
    }
    files(u"deep/wide"_s, 600);
    const qsizetype before = openDescriptors();
    EXPECT_EQ(measure(url(u"deep"_s)), (FolderSize{600 + 600, 900, 0}));
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(FolderSizer::measure(url(u"deep"_s), 1, {}, cancelled), std::nullopt);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FolderSizerTest, SizeOfOneItem)
{
    file(u"a.bin"_s, 1234);
    file(u"dir/b.bin"_s, 5);
    link(path(u"dir"_s), u"link"_s);
    EXPECT_EQ(FolderSizer::size(url(u"a.bin"_s)), (FolderSize{1234, 1, 0}));
    EXPECT_EQ(FolderSizer::size(url(u"dir"_s)), (FolderSize{5, 1, 0}));
    // Asked about directly, a link is one item of zero bytes, whereas a link met inside a walk
    // adds nothing at all.
    EXPECT_EQ(FolderSizer::size(url(u"link"_s)), (FolderSize{0, 1, 0}));
    EXPECT_EQ(FolderSizer::size(url(u"missing"_s)), std::nullopt);
    // Something that is no folder cannot be walked.
    EXPECT_EQ(measure(url(u"a.bin"_s)), (FolderSize{0, 0, 1}));
    EXPECT_EQ(measure(url(u"missing"_s)), (FolderSize{0, 0, 1}));
}

TEST_F(FolderSizerTest, SpaceTakenRoundsEachFileUpToWholeBlocksAndCountsEachFolderAsOne)
{
    // The sizes straddle the block boundary: 4096 fills one block, 4097 needs a second and takes
    // 8192, and an empty file takes none.
    file(u"empty.bin"_s, 0);
    file(u"small.bin"_s, 100);
    file(u"block.bin"_s, 4096);
    file(u"over.bin"_s, 4097);
    file(u"tree/a.bin"_s, 100);
    file(u"tree/b.bin"_s, 5000);
    file(u"tree/sub/c.bin"_s, 1);
    QDir().mkpath(path(u"tree/sub/empty"_s));
    link(path(u"over.bin"_s), u"tree/link"_s);
    link(path(u"tree"_s), u"link-to-tree"_s);
    const struct {
        const char* item;
        int64_t blockSize;
        std::optional<int64_t> room;
    } cases[] = {
        {"empty.bin", 4096, 0},
        {"small.bin", 4096, 4096},
        {"block.bin", 4096, 4096},
        {"over.bin", 4096, 8192},
        {"small.bin", 512, 512},
        {"small.bin", 0, 100}, // no block size: the bytes as they are
        // tree, sub and sub/empty one block each; a.bin 1, b.bin 2, c.bin 1; the link nothing
        {"tree", 4096, 7 * 4096},
        {"tree", 1, 100 + 5000 + 1 + 3},
        {"link-to-tree", 4096, 0},
        {"missing", 4096, std::nullopt},
    };
    // With a block size of 1 the files keep their 5101 bytes and the three folders add one byte
    // each, 5104 in all.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " in blocks of " + std::to_string(c.blockSize));
        EXPECT_EQ(FolderSizer::spaceTaken(url(QString::fromLatin1(c.item)), c.blockSize), c.room);
    }
    // Walkers that share the tree count the same.
    for (int i = 0; i < 50; ++i)
        file(u"wide/%1/f"_s.arg(i), 10);
    // 50 files and 50 subfolders take a block each and the folder "wide" one more, which makes
    // 101.
    const FolderSizer::WalkLimits shared{4, 0, 0};
    EXPECT_EQ(FolderSizer::spaceTaken(url(u"wide"_s), 4096, CancelToken(), shared), 101 * 4096);
}

TEST_F(FolderSizerTest, ReportsProgressEveryNFiles)
{
    files(u"five"_s, 5);
    QDir().mkpath(path(u"five/sub"_s));
    struct Case {
        int64_t every;
        QList<int64_t> reportedCounts;
    };
    // Reports come only at full multiples of the interval: with 2, five files report at 2 and 4
    // and there is no closing report for the fifth. An interval of 6 is never reached, and 0 acts
    // like 1. The empty subfolder does not advance the count.
    const Case cases[] = {{1, {1, 2, 3, 4, 5}}, {2, {2, 4}}, {6, {}}, {0, {1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        QList<int64_t> counts;
        const auto size = FolderSizer::measure(url(u"five"_s), c.every, [&](const FolderSize& running) {
            counts.append(running.fileCount);
            EXPECT_EQ(running.bytes, running.fileCount);
        });
        EXPECT_EQ(size, (FolderSize{5, 5, 0}));
        EXPECT_EQ(counts, c.reportedCounts) << c.every;
    }
}

TEST_F(FolderSizerTest, CancellationIsSeenEvery512Entries)
{
    // Neither 300-file folder reaches 512 entries alone, so the absent result for "large" requires
    // the entry count to carry over from one folder to the next.
    files(u"small"_s, 100);
    files(u"large/a"_s, 300);
    files(u"large/b"_s, 300);
    CancelToken cancelled;
    cancelled.cancel();
    // Too small to reach a check: the complete size.
    EXPECT_EQ(FolderSizer::measure(url(u"small"_s), 2000, {}, cancelled), (FolderSize{100, 100, 0}));
    EXPECT_EQ(FolderSizer::measure(url(u"large"_s), 2000, {}, cancelled), std::nullopt);
    EXPECT_EQ(FolderSizer::size(url(u"large"_s), cancelled), std::nullopt);
    EXPECT_EQ(FolderSizer::measure(url(u"large"_s), 2000, {}, CancelToken()), (FolderSize{600, 600, 0}));

    // A cancel during the walk: never a partial size.
    CancelToken later;
    // The cancel comes at the tenth file, well before the check at 512 entries, so the walk has a
    // partial total in hand that it must discard.
    const auto size = FolderSizer::measure(url(u"large"_s), 10, [&](const FolderSize& running) {
        if (running.fileCount == 10)
            later.cancel();
    }, later);
    EXPECT_EQ(size, std::nullopt);
}

// Root reads every folder, so the unreadable folder is measured by a child
// process that has given up root.
TEST_F(FolderSizerTest, AnUnreadableSubfolderIsCountedAndTheWalkGoesOn)
{
    file(u"tree/a/one"_s, 3);
    file(u"tree/locked/secret"_s, 100);
    file(u"tree/z/two"_s, 4);
    // The child may run under another user id, which needs search permission on these folders to
    // reach the tree.
    for (const QString& folder : {TestHome::path(), QFileInfo(root).path(), root})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(path(u"tree/locked"_s)).constData(), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, since a process that has given up its root user id may no
        // longer change it. When the tests do not run as root, the child measures as the current
        // user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const std::optional<FolderSize> size = measure(url(u"tree"_s));
        // -1 marks an absent result, which no real total can equal. The child leaves through
        // _exit, so it does not run the parent's test teardown or exit handlers.
        const int64_t values[3] = {size ? size->bytes : -1, size ? size->fileCount : -1,
                                   size ? size->unreadableCount : -1};
        ::_exit(::write(fds[1], values, sizeof values) == sizeof values ? 0 : 3);
    }
    ::close(fds[1]);
    int64_t values[3] = {};
    // The parent has closed its own write end, so a child that dies without writing yields a read
    // of 0 instead of blocking forever.
    const ssize_t got = ::read(fds[0], values, sizeof values);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::chmod(QFile::encodeName(path(u"tree/locked"_s)).constData(), 0700);
    // Checked only after the child is reaped and the folder's mode restored, because a failing
    // ASSERT returns at once. The status printed is the raw wait status, not the exit code.
    ASSERT_EQ(got, ssize_t(sizeof values)) << "child status " << status;
    EXPECT_EQ((FolderSize{values[0], values[1], values[2]}), (FolderSize{7, 2, 1}));
}

// A file system mounted inside the measured folder, in a private mount
// namespace of this test process.
TEST_F(FolderSizerTest, DoesNotCrossIntoAnotherMount)
{
    // Marking every mount private keeps the mounts made below from propagating out of the new
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    file(u"tree/a"_s, 10);
    QDir().mkpath(path(u"tree/volume"_s));
    ASSERT_EQ(::mount("none", QFile::encodeName(path(u"tree/volume"_s)).constData(), "tmpfs", 0, "size=1m"), 0);
    // Written after the mount, so the file lands on the tmpfs and not in the folder beneath it.
    file(u"tree/volume/on-the-volume"_s, 20);
    QDir().mkpath(path(u"bound"_s));
    // A bind mount of the same device is another mount all the same.
    QDir().mkpath(path(u"tree/bind"_s));
    ASSERT_EQ(::mount(QFile::encodeName(path(u"bound"_s)).constData(), QFile::encodeName(path(u"tree/bind"_s)).constData(),
                      nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    // Also visible as tree/bind/x. The bind shares its device number with the tree, so comparing
    // device numbers alone would let these 40 bytes in.
    file(u"bound/x"_s, 40);

    EXPECT_EQ(measure(url(u"tree"_s)), (FolderSize{10, 1, 0}));
    EXPECT_EQ(measure(url(u"tree/volume"_s)), (FolderSize{20, 1, 0})); // a volume's root counts its content
}

TEST_F(FolderSizerTest, AvailableCapacityIsTheUsersFreeSpace)
{
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize.
    struct statvfs info {};
    ASSERT_EQ(::statvfs(QFile::encodeName(root).constData(), &info), 0);
    const std::optional<int64_t> free = FolderSizer::availableCapacity(QUrl::fromLocalFile(root));
    ASSERT_TRUE(free);
    // Other tests write meanwhile; the figure is f_bavail blocks, not f_bfree.
    EXPECT_NEAR(double(*free), double(info.f_bavail) * double(info.f_frsize), 64.0 * 1024 * 1024);
    EXPECT_EQ(FolderSizer::availableCapacity(url(u"missing/deeper"_s)), std::nullopt);
}

// A volume of its own, so nothing else writes to it while it is measured.
TEST_F(FolderSizerTest, AvailableCapacityIsWhatDfShows)
{
    QDir().mkpath(path(u"volume"_s));
    ScratchMount volume(QFile::encodeName(path(u"volume"_s)), "4m");
    if (!volume.mounted())
        GTEST_SKIP() << "SKIPPED (needs root): " << volume.reason().toStdString();
    QFile data(path(u"volume/data"_s));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    ASSERT_EQ(data.write(QByteArray(1 << 20, 'x')), 1 << 20);
    // Closing flushes QFile's buffer, so the whole 1 MiB is on the volume before either figure is
    // taken.
    data.close();

    ProcessSpec spec;
    spec.program = u"df"_s;
    // -B1 makes df print plain bytes; the output is a heading and one value, hence the two lines
    // expected.
    spec.arguments = {u"-B1"_s, u"--output=avail"_s, path(u"volume"_s)};
    const ProcessResult df = ProcessRunner::run(spec);
    ASSERT_TRUE(df.succeeded()) << df.standardError.constData();
    const QList<QByteArray> lines = df.standardOutput.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << df.standardOutput.constData();
    const std::optional<int64_t> free = FolderSizer::availableCapacity(url(u"volume/data"_s));
    ASSERT_TRUE(free);
    EXPECT_EQ(*free, lines.at(1).trimmed().toLongLong());
    // 4 MiB less the 1 MiB written leaves at most 3 MiB; the lower bound allows for the volume's
    // own overhead.
    EXPECT_GT(*free, 2 << 20);
    EXPECT_LE(*free, 3 << 20); // the 1 MiB written is taken
    EXPECT_EQ(FolderSizer::availableCapacity(url(u"volume/missing/deeper"_s)), std::nullopt);
}

TEST(FolderSize, AddsAndCodesAsJson)
{
    FolderSize total{1, 2, 3};
    total += FolderSize{10, 20, 30};
    EXPECT_EQ(total, (FolderSize{11, 22, 33}));
    EXPECT_EQ((total + FolderSize{1, 1, 1}), (FolderSize{12, 23, 34}));

    // 2^53 is the limit up to which a double holds every integer exactly, so a round trip through
    // JSON numbers must still preserve it.
    const FolderSize big{int64_t(1) << 53, 7, 0};
    EXPECT_EQ(FolderSize::fromJson(big.toJson()), big);
    const auto decode = [](const char* json) {
        return FolderSize::fromJson(QJsonDocument::fromJson(json).object());
    };
    // Unknown keys are ignored, but each of the three known ones must be present and a whole
    // number: a missing key, a string or a fraction rejects the entire value, with no default
    // filled in.
    EXPECT_EQ(decode(R"({"bytes":5,"fileCount":1,"unreadableCount":0,"other":"x"})"), (FolderSize{5, 1, 0}));
    EXPECT_EQ(decode(R"({"bytes":5,"fileCount":1})"), std::nullopt);
    EXPECT_EQ(decode(R"({"bytes":"5","fileCount":1,"unreadableCount":0})"), std::nullopt);
    EXPECT_EQ(decode(R"({"bytes":5.5,"fileCount":1,"unreadableCount":0})"), std::nullopt);
    EXPECT_EQ(FolderSize::fromJson(QJsonValue(3)), std::nullopt);
}

} // namespace
