// Measuring on several threads: the same totals as on one, whatever the tree
// holds; progress on the measuring thread only; cancel and descriptor limits.
#include "core/foldersize/FolderSizeIndex.h"
#include "core/foldersize/FolderSizer.h"

#include "core/platform/FileOps.h"

#include "ScratchTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using FolderSizer::WalkLimits;

static void PrintTo(const FolderSize& size, std::ostream* out)
{
    *out << "{" << size.bytes << " bytes, " << size.fileCount << " files, " << size.unreadableCount << " unreadable}";
}

namespace {

qsizetype openDescriptors()
{
    return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

// Several threads from the first entry on, some with few descriptors so that
// deep folders are closed and opened again on the way back.
struct Spread {
    const char* name;
    WalkLimits limits;
};
const Spread spreads[] = {
    {"one thread", {1, 0, 4096}},
    {"one thread, 4 descriptors", {1, 4, 4096}},
    {"2 threads at once", {2, 0, 0}},
    {"8 threads at once", {8, 0, 0}},
    {"8 threads at once, 24 descriptors", {8, 24, 0}},
    {"3 threads after 100 entries, 12 descriptors", {3, 12, 100}},
    {"the defaults", {}},
};

std::optional<FolderSize> measureWith(const QUrl& folder, const WalkLimits& limits, int64_t every = 2000,
                                      const FolderSizer::Progress& progress = {}, const CancelToken& cancel = CancelToken())
{
    return FolderSizer::measure(folder, every, progress, cancel, limits);
}

// A tree made to trip a walk up: a chain deeper than PATH_MAX, a folder of
// many files beside many small folders, links of every sort, a pipe, names
// that are not UTF-8, unreadable folders and (where this process may mount)
// a volume and a bind mount inside. `expected` is what measuring must give.
class HostileTree : public ScratchTree {
public:
    FolderSize expected;

    HostileTree() : ScratchTree(u"hostile"_s)
    {
        // Root reads every folder; the walks run as nobody, who must reach the tree.
        for (QString folder = root; folder.size() > 1; folder = QFileInfo(folder).path())
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        deepChain(u"deep"_s, 150);
        for (int i = 0; i < 3000; ++i)
            add(u"wide/many/f"_s + QString::number(i), i % 7);
        for (int i = 0; i < 400; ++i)
            add(u"wide/folders/d"_s + QString::number(i) + u"/only"_s, 3);
        add(u"links/target/a.bin"_s, 100);
        link(path(u"links/target"_s), u"links/to-folder"_s);
        link(path(u"links/target/a.bin"_s), u"links/to-file"_s);
        link(u"."_s, u"links/loop"_s);
        link(u"missing"_s, u"links/dangling"_s);
        link(u"/"_s, u"links/to-root"_s);
        EXPECT_EQ(::link(bytes(u"links/target/a.bin"_s).constData(), bytes(u"links/hard"_s).constData()), 0);
        expected += FolderSize{100, 1, 0}; // the hard link counts once more
        EXPECT_EQ(::mkfifo(bytes(u"links/pipe"_s).constData(), 0644), 0);
        const QByteArray strange = bytes(u"names"_s);
        QDir().mkpath(path(u"names"_s));
        for (const QByteArray& name : {QByteArray("caf\xe9"), QByteArray("\xff\xfe"), QByteArray(" lead"), QByteArray("-x")}) {
            const QByteArray folder = strange + '/' + name;
            EXPECT_EQ(::mkdir(folder.constData(), 0755), 0);
            makeFile(folder + "/in", 11);
        }
        // Not counted: a folder nobody may open (one unreadable), one whose
        // names can be listed but not looked at (nothing), one that can be
        // entered but not listed (one unreadable).
        file(u"locked/secret"_s, 1000);
        file(u"locked/deeper/more"_s, 1000);
        file(u"listable/not-enterable/x"_s, 5);
        file(u"blind/inside"_s, 9);
        expected.unreadableCount += 2;
        ::chmod(bytes(u"locked"_s).constData(), 0);
        ::chmod(bytes(u"listable"_s).constData(), 0644);
        ::chmod(bytes(u"blind"_s).constData(), 0311);
    }

    ~HostileTree()
    {
        for (const char* mount : {"mounts/volume", "mounts/bind"})
            ::umount2(bytes(QString::fromLatin1(mount)).constData(), MNT_DETACH);
        for (const char* folder : {"locked", "listable", "blind"})
            ::chmod(bytes(QString::fromLatin1(folder)).constData(), 0755);
        FileOps::removeRecursive(bytes({})); // deeper than QDir can remove, and names it cannot spell
    }

    // A file system and a bind mount inside the tree, in a mount namespace of
    // this test process; nothing on them counts.
    bool mountVolumes(QString& reason)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        QDir().mkpath(path(u"mounts/volume"_s));
        QDir().mkpath(path(u"mounts/bind"_s));
        if (::mount("none", bytes(u"mounts/volume"_s).constData(), "tmpfs", 0, "size=1m,mode=0755") != 0
            || ::mount(bytes(u"links/target"_s).constData(), bytes(u"mounts/bind"_s).constData(), nullptr, MS_BIND, nullptr) != 0) {
            reason = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        file(u"mounts/volume/on-the-volume"_s, 20);
        return true;
    }

private:
    void add(const QString& relative, qint64 size)
    {
        file(relative, size);
        expected += FolderSize{size, 1, 0};
    }

    void makeFile(const QByteArray& at, qint64 size)
    {
        const int fd = ::open(at.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        expected += FolderSize{size, 1, 0};
    }

    void link(const QString& target, const QString& relative)
    {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), bytes(relative).constData()), 0);
    }

    // Levels of long names, made relative to each other: far deeper than
    // PATH_MAX, with one file on every level.
    void deepChain(const QString& relative, int levels)
    {
        QDir().mkpath(path(relative));
        int fd = ::open(bytes(relative).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QByteArray name(40, 'n');
        for (int level = 0; level < levels && fd >= 0; ++level) {
            const int file = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            EXPECT_EQ(::ftruncate(file, level), 0);
            ::close(file);
            expected += FolderSize{level, 1, 0};
            EXPECT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        ::close(fd);
    }
};

// Runs `work` in a child process that has given up root (root reads every
// folder) and returns the numbers it wrote, or nothing when it failed.
std::vector<int64_t> asNobody(const std::function<std::vector<int64_t>()>& work, size_t count)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const std::vector<int64_t> values = work();
        const ssize_t size = ssize_t(values.size() * sizeof(int64_t));
        ::_exit(values.size() == count && ::write(fds[1], values.data(), size_t(size)) == size ? 0 : 3);
    }
    ::close(fds[1]);
    std::vector<int64_t> values(count);
    size_t got = 0;
    for (ssize_t n; got < count * sizeof(int64_t)
         && (n = ::read(fds[0], reinterpret_cast<char*>(values.data()) + got, count * sizeof(int64_t) - got)) > 0;)
        got += size_t(n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != count * sizeof(int64_t) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return values;
}

} // namespace

TEST(FolderWalk, AHostileTreeMeasuresTheSameOnOneThreadAndOnMany)
{
    HostileTree tree;
    QString reason;
    if (!tree.mountVolumes(reason))
        std::printf("measuring without mounts inside the tree: %s\n", qPrintable(reason));
    const QUrl url = tree.url({});
    constexpr int repeats = 3;
    constexpr size_t perSpread = 3 * repeats;
    const std::vector<int64_t> values = asNobody([&] {
        std::vector<int64_t> out;
        for (const Spread& spread : spreads)
            for (int round = 0; round < repeats; ++round) {
                const std::optional<FolderSize> size = measureWith(url, spread.limits);
                out.insert(out.end(), {size ? size->bytes : -1, size ? size->fileCount : -1,
                                       size ? size->unreadableCount : -1});
            }
        return out;
    }, std::size(spreads) * perSpread);
    ASSERT_FALSE(values.empty()) << "the measuring child failed";
    for (size_t s = 0; s < std::size(spreads); ++s)
        for (int round = 0; round < repeats; ++round) {
            const size_t at = s * perSpread + size_t(round) * 3;
            EXPECT_EQ((FolderSize{values[at], values[at + 1], values[at + 2]}), tree.expected)
                << spreads[s].name << ", round " << round;
        }
}

// The folder-size index reads ahead on helper threads under the same limits:
// its totals and the entries it keeps must be those of a reading on one
// thread, and a cancel must end every helper.
TEST(FolderWalk, TheIndexReadingAheadMeasuresAHostileTreeAsOnOneThread)
{
    HostileTree tree;
    QString reason;
    if (!tree.mountVolumes(reason))
        std::printf("measuring without mounts inside the tree: %s\n", qPrintable(reason));
    const QUrl url = tree.url({});
    constexpr size_t perSpread = 8;
    const std::vector<int64_t> values = asNobody([&] {
        std::vector<int64_t> out;
        for (const Spread& spread : spreads) {
            FolderSizeIndex index(1'000'000);
            const std::optional<FolderSize> first = index.measure(url, 2000, {}, CancelToken(), spread.limits);
            const uint64_t reads = index.folderReads();
            const std::optional<FolderSize> again = index.measure(url, 2000, {}, CancelToken(), spread.limits);
            FolderSizeIndex cancelled(1'000'000);
            CancelToken token;
            const std::optional<FolderSize> none = cancelled.measure(
                url, 1, [&token](const FolderSize&) { token.cancel(); }, token,
                spread.limits);
            out.insert(out.end(), {first ? first->bytes : -1, first ? first->fileCount : -1,
                                   first ? first->unreadableCount : -1, int64_t(index.nodeCount()), int64_t(reads),
                                   again == first ? 1 : 0, int64_t(index.folderReads() - reads), none ? 1 : 0});
        }
        return out;
    }, std::size(spreads) * perSpread);
    ASSERT_FALSE(values.empty()) << "the measuring child failed";
    const auto row = [&](size_t s) { return std::vector<int64_t>(values.begin() + s * perSpread, values.begin() + (s + 1) * perSpread); };
    const std::vector<int64_t> alone = row(0);
    EXPECT_GT(alone[1], 3000) << "the tree was measured";
    EXPECT_EQ(alone[5], 1) << "the second measure gives the same";
    EXPECT_EQ(alone[6], 0) << "the second measure lists nothing";
    EXPECT_EQ(alone[7], 0) << "a cancelled measure is absent";
    for (size_t s = 1; s < std::size(spreads); ++s)
        EXPECT_EQ(row(s), alone) << spreads[s].name;
}

TEST(FolderWalk, ProgressComesOnTheMeasuringThreadAndOnlyGrows)
{
    ScratchTree tree(u"progress"_s);
    for (int folder = 0; folder < 40; ++folder)
        for (int i = 0; i < 50; ++i)
            tree.file(u"d"_s + QString::number(folder) + u"/sub/f"_s + QString::number(i), 2);
    const std::thread::id measuring = std::this_thread::get_id();
    for (const Spread& spread : spreads) {
        std::vector<FolderSize> reports;
        bool elsewhere = false;
        const std::optional<FolderSize> size = measureWith(tree.url({}), spread.limits, 100, [&](const FolderSize& running) {
            elsewhere |= std::this_thread::get_id() != measuring;
            reports.push_back(running);
        });
        EXPECT_EQ(size, (FolderSize{4000, 2000, 0})) << spread.name;
        EXPECT_FALSE(elsewhere) << spread.name;
        // At most one report for every 100 files, each a consistent total larger than the last.
        ASSERT_FALSE(reports.empty()) << spread.name;
        EXPECT_LE(reports.size(), 20u) << spread.name;
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].bytes, 2 * reports[i].fileCount) << spread.name;
            if (i > 0) {
                EXPECT_GT(reports[i].fileCount, reports[i - 1].fileCount) << spread.name;
            }
            if (spread.limits.walkers == 1) { // alone, exactly every 100 files
                EXPECT_EQ(reports[i].fileCount, int64_t(100 * (i + 1))) << spread.name;
            }
        }
    }
}

TEST(FolderWalk, ACancelStopsEveryThreadAndLeavesNoDescriptorOpen)
{
    // Enough entries after the cancel that some thread reaches its next check.
    ScratchTree tree(u"cancel"_s);
    for (int folder = 0; folder < 60; ++folder)
        for (int i = 0; i < 200; ++i)
            tree.file(u"d"_s + QString::number(folder % 6) + u"/e"_s + QString::number(folder) + u"/f"_s + QString::number(i), 1);
    const qsizetype before = openDescriptors();
    for (const Spread& spread : spreads) {
        CancelToken cancel;
        const std::optional<FolderSize> size = measureWith(tree.url({}), spread.limits, 1, [&](const FolderSize& running) {
            if (running.fileCount >= 600)
                cancel.cancel();
        }, cancel);
        // The report that cancels reaches this thread only; on a busy machine
        // the helpers may have read everything by then, which gives the
        // whole size. Never a part of it.
        EXPECT_TRUE(!size || *size == (FolderSize{12000, 12000, 0})) << spread.name;
        EXPECT_EQ(openDescriptors(), before) << spread.name;
        EXPECT_EQ(measureWith(tree.url({}), spread.limits), (FolderSize{12000, 12000, 0})) << spread.name;
        EXPECT_EQ(openDescriptors(), before) << spread.name;
    }
}

// With few descriptors the walk closes the folders above it and opens them
// again through "..": a folder moved out of the tree meanwhile must not lead
// the walk into its new surroundings.
TEST(FolderWalk, AFolderMovedAwayDuringTheWalkDoesNotLeadItOutside)
{
    ScratchTree tree(u"moved"_s);
    tree.file(u"tree/a/b/c/d/e/leaf"_s, 1);
    tree.file(u"tree/a/b/y/g"_s, 10);
    for (int i = 0; i < 50; ++i)
        tree.file(u"outside/sub/y/h"_s + QString::number(i), 100);
    bool moved = false;
    const std::optional<FolderSize> size = measureWith(tree.url(u"tree"_s), {1, 2, 4096}, 1, [&](const FolderSize&) {
        if (!moved)
            moved = ::rename(tree.bytes(u"tree/a/b/c"_s).constData(), tree.bytes(u"outside/sub/c"_s).constData()) == 0;
    });
    ASSERT_TRUE(moved);
    ASSERT_TRUE(size);
    // The first file counted moves c away. When it was the leaf, the walk comes
    // back up through c's new parent, which is not b: b and the folders above
    // it are left unfinished (y unwalked) rather than y of the wrong folder
    // walked. When it was y's file, c is simply gone.
    const bool leafFirst = size->bytes == 1;
    EXPECT_EQ(*size, leafFirst ? (FolderSize{1, 1, 3}) : (FolderSize{10, 1, 0}));
}
