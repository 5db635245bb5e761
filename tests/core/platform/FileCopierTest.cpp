/*
 * Copies real files and trees in scratch folders and compares the results with the source, with
 * what cp -a makes, or with the expected CopyFailure. Helpers build sources with fixed content,
 * modes and times, so that a lost attribute shows as a difference. CopyIO objects passed to the
 * copier take away system calls, inject errors or rewrite a file between reads, and count what was
 * used. The status callback shows the order and progress of a copy, and returning Quit from it
 * ends the copy. Where a test must change its process for good, a forked child does the copying
 * and answers through its exit code.
 */
#include "core/platform/FileCopier.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/RewritingCopyIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// GoogleTest finds this by argument-dependent lookup when a comparison of failures does not hold,
// so it has to stay outside the unnamed namespaces. Without it the report would show raw bytes
// instead of a path and errno.
void PrintTo(const CopyFailure& failure, std::ostream* out)
{
    *out << failure.path.constData() << " errno " << failure.code << (failure.changed ? " changed" : "");
}

#include "tests/support/TestFiles.h"

using TestFiles::scratch;

namespace {

// The ASSERT macros return from this helper only; the calling test goes on with a recorded
// failure. The chmod at the end is what makes the mode exact, as open() cuts its mode by the umask
// and ignores it for a file that already exists.
void writeFile(const QByteArray& path, const QByteArray& data, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path.constData();
    // A short write counts as a failure too, as the returned count must equal the full size.
    ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
    ::chmod(path.constData(), mode);
}

// The fixed seed makes the content repeatable, so a test can call this again to get the expected
// bytes instead of keeping them, as the check of the 256 KiB file b.bin does.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype at = 0; at + 4 <= size; at += 4) {
        const quint32 value = generator.generate();
        std::memcpy(data.data() + at, &value, 4);
    }
    return data;
}

// The access time is set 1000 seconds before the modification time and to half its nanoseconds, so
// that a copy which mixes up the two is noticed. AT_SYMLINK_NOFOLLOW dates a link itself, which
// also lets a dangling link be dated.
void setTimes(const QByteArray& path, long long seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds - 1000, nanoseconds / 2}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.constData();
}

// Tries a real user attribute on a throwaway file, as support depends on the file system below the
// folder. The probe is removed again, so it does not turn up in a later comparison.
bool userAttributesWork(const QByteArray& folder)
{
    const QByteArray probe = folder + "/.probe";
    writeFile(probe, "x");
    const bool works = ::setxattr(probe.constData(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.constData());
    return works;
}

// A tree with every kind of item and the names that break careless code.
void makeOddTree(const QByteArray& root)
{
    // The root must not exist yet, as mkdir fails on a taken name. The three folder modes differ,
    // so a copy that gives every folder one default mode is caught.
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    const QByteArray sub = root + "/sub folder";
    ASSERT_EQ(::mkdir(sub.constData(), 0750), 0);
    const QByteArray deep = sub + "/deeper";
    ASSERT_EQ(::mkdir(deep.constData(), 0700), 0);
    writeFile(root + "/plain.txt", "hello\n");
    writeFile(root + "/with space.txt", "spaces", 0600);
    writeFile(root + "/new\nline", "newline");
    writeFile(root + "/-leading-dash", "dash", 0640);
    // The bytes ff and fe never occur in UTF-8, so this name survives only if paths stay bytes and
    // never pass through a decoded string.
    writeFile(root + "/bad-\xff\xfe-utf8.bin", "not utf-8");
    writeFile(root + "/empty", "");
    // The extra 17 bytes keep the size off any block or buffer boundary, so the last part of the
    // copy is a short one.
    writeFile(root + "/big.bin", randomBytes(3 * 1024 * 1024 + 17));
    writeFile(sub + "/inner.txt", "inner");
    writeFile(deep + "/deepest", "deepest", 0444);
    writeFile(root + "/script.sh", "#!/bin/sh\n", 0755);
    // The link targets are stored as plain text: one relative to a file, one to a folder, one
    // leading nowhere and one absolute. A copy must repeat the text and neither follow nor resolve
    // it.
    ASSERT_EQ(::symlink("plain.txt", QByteArray(root + "/link-to-file").constData()), 0);
    ASSERT_EQ(::symlink("sub folder", QByteArray(root + "/link-to-folder").constData()), 0);
    ASSERT_EQ(::symlink("nowhere/at all", QByteArray(root + "/dangling").constData()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", QByteArray(root + "/absolute-link").constData()), 0);
    ASSERT_EQ(::mkfifo(QByteArray(root + "/a fifo").constData(), 0620), 0);
    // Making a device node takes root's rights, so an ordinary user's run goes without it. Major
    // 1, minor 3 is the null device on Linux.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(QByteArray(root + "/null-device").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        writeFile(root + "/setuid-tool", "tool", 04755);
    }
    ::setxattr(QByteArray(root + "/plain.txt").constData(), "user.color", "red", 3, 0);
    ::setxattr(QByteArray(root + "/new\nline").constData(), "user.binary", "\x00\x01\x02", 3, 0);
    ::setxattr(sub.constData(), "user.folder-note", "kept", 4, 0);
    // ACLs are an extra: without setfacl, or where the file system refuses them, the tree simply
    // has none, as the exit codes are not looked at. The default ACL goes onto the sub folder
    // after its children were made, so they do not inherit from it.
    const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
    if (!setfacl.isEmpty()) {
        QProcess::execute(setfacl, {QStringLiteral("-m"), QStringLiteral("u:65534:r"), QFile::decodeName(root + "/with space.txt")});
        QProcess::execute(setfacl, {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("g:65534:rx"), QFile::decodeName(sub)});
    }
    // Times last, deepest first, as writing into a folder changes its own.
    long nanos = 123456789;
    for (const QByteArray& item : QList<QByteArray>{root + "/plain.txt", root + "/with space.txt", root + "/new\nline",
                                   root + "/-leading-dash", root + "/bad-\xff\xfe-utf8.bin", root + "/big.bin",
                                   deep + "/deepest", sub + "/inner.txt", root + "/link-to-file",
                                   root + "/dangling", root + "/a fifo", deep, sub, root})
    {
        // The counter gives each item a time of its own: the first gets 1500000789 s and 123456789
        // ns, the next 1500000790 s and 123456790 ns. Nanoseconds that are not round reveal a copy
        // that keeps only seconds or microseconds.
        setTimes(item, 1500000000 + nanos % 1000, nanos);
        ++nanos;
    }
}

// Copies with a new FileCopier and an empty status callback, for tests that look only at the
// result. The caller keeps ownership of io, which must outlive the call.
std::expected<void, CopyFailure> copyTree(const QByteArray& from, const QByteArray& to, CopyIO* io = nullptr)
{
    FileCopier copier({}, io);
    return copier.copy(from, to);
}

} // namespace

// Checks one copy in three ways: against cp -a, against the source itself, and with diff as a
// judge that shares no code with TreeCompare.
TEST(FileCopierTest, treeMatchesArchiveCopyItemForItem)
{
    const QByteArray base = scratch("copier-tree");
    const QByteArray source = base + "/source";
    makeOddTree(source);
    // Probed in the base folder rather than in the source, whose folder times a probe file would
    // change.
    const bool attributes = userAttributesWork(base);

    const QByteArray ours = base + "/ours";
    ASSERT_TRUE(copyTree(source, ours));
    const QByteArray theirs = base + "/theirs";
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QFile::decodeName(source), QFile::decodeName(theirs)}), 0);

    EXPECT_EQ(TreeCompare::differences(ours, theirs), QStringList());
    EXPECT_EQ(TreeCompare::differences(source, ours), QStringList());
    if (attributes) {
        char value[16] = {};
        // getxattr returns the length of the value, 3 for "red", and adds no terminator. The
        // zeroed buffer supplies the one that the string comparison below needs.
        EXPECT_EQ(::getxattr(QByteArray(ours + "/plain.txt").constData(), "user.color", value, sizeof value), 3);
        EXPECT_STREQ(value, "red");
    }

    QProcess diff;
    // With --no-dereference the links themselves are compared; otherwise diff would follow them
    // and complain about the dangling one.
    diff.start(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("--no-dereference"), QFile::decodeName(ours), QFile::decodeName(theirs)});
    ASSERT_TRUE(diff.waitForFinished());
    QStringList lines = QString::fromLocal8Bit(diff.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // diff never reads FIFOs or devices; it names every pair of them, equal or not.
    lines.removeIf([](const QString& line) {
        return line.contains(u" is a fifo while file ") || line.contains(u" is a character special file while file ");
    });
    EXPECT_EQ(lines, QStringList());
}

TEST(FileCopierTest, takesTheFastestWayTheFileSystemOffers)
{
    struct Case {
        const char* name;
        bool cloneMissing;
        bool rangeMissing;
        bool sendMissing;
    };
    // Each row takes away one more way than the row before, so the copier has to fall back step by
    // step: clone, copy_file_range, sendfile, and last read and write.
    const Case cases[] = {
        {"as the system offers", false, false, false},
        {"without clones", true, false, false},
        {"without copy_file_range", true, true, false},
        {"without copy_file_range and sendfile", true, true, true},
    };
    const QByteArray base = scratch("copier-ways");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    for (int i = 0; i < 3; ++i)
        writeFile(source + "/file" + QByteArray::number(i), randomBytes(2 * 1024 * 1024 + i));

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyCopyIO io;
        io.cloneMissing = c.cloneMissing;
        io.rangeMissing = c.rangeMissing;
        io.sendMissing = c.sendMissing;
        // Each row copies to a new name, as a copy onto a taken name fails with EEXIST.
        const QByteArray target = base + "/copy" + QByteArray::number(index++);
        ASSERT_TRUE(copyTree(source, target, &io));
        EXPECT_EQ(TreeCompare::differences(source, target), QStringList());
        // A missing way is tried once per pair of file systems, not per file.
        if (c.cloneMissing) {
            // There are three files but only one attempt: the refusal has to be remembered for the
            // rest of the copy.
            EXPECT_EQ(io.clones, 1);
        }
        if (c.rangeMissing) {
            EXPECT_EQ(io.ranges, 1);
        }
        if (c.rangeMissing && !c.sendMissing) {
            EXPECT_GE(io.sends, 3); // the data went through the kernel, none through a buffer
            EXPECT_EQ(io.writes, 0);
        }
        if (c.sendMissing && c.rangeMissing) {
            EXPECT_EQ(io.sends, 1);
            // Six is two writes for each of the three files of 2 MiB or a little more, so a buffer
            // that swallows a whole file would fail here.
            EXPECT_GE(io.writes, 6); // one write per buffer
        }
    }
}

TEST(FileCopierTest, reportsTheFailingFileAndErrno)
{
    struct Case {
        const char* name;
        bool rangeMissing;
        int64_t afterBytes;
        int code;
        // True unless a row says otherwise, so that data which cannot go through copy_file_range
        // goes through read and write. The last row sets it to false to have sendfile meet the
        // error.
        bool sendMissing = true;
    };
    const Case cases[] = {
        {"disk full at the start", false, 0, ENOSPC},
        {"quota exhausted halfway", false, 1024 * 1024, EDQUOT},
        {"I/O error halfway through read/write", true, 1024 * 1024, EIO},
        {"disk full halfway through sendfile", true, 1024 * 1024, ENOSPC, false},
    };
    const QByteArray base = scratch("copier-faults");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    writeFile(source + "/a-small", "small");
    writeFile(source + "/b-large", randomBytes(4 * 1024 * 1024));

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyCopyIO io;
        io.cloneMissing = true;
        io.rangeMissing = c.rangeMissing;
        io.sendMissing = c.sendMissing;
        // The fault comes once this many bytes were copied. At 1 MiB the 5-byte file cannot
        // trigger it, whichever of the two files comes first.
        io.failAfterBytes = c.afterBytes;
        io.failCode = c.code;
        const QByteArray target = base + "/copy" + QByteArray::number(index++);
        QList<QByteArray> started;
        // Records every entry the copier announces. The walk follows the folder's own listing
        // order, which is not known beforehand, so the expected file has to be taken from this
        // list.
        FileCopier copier([&](const CopyStatus& status) {
            if (status.step == CopyStatus::Step::Entry)
                started.append(status.source);
            return CopyDecision::Continue;
        }, &io);
        const auto result = copier.copy(source, target);
        ASSERT_FALSE(result);
        // The first entry is the source folder itself, so the second is the first file that was
        // tried.
        ASSERT_GE(started.size(), 2);
        // The first file in walk order meets a full disk; only the large one reaches 1 MiB.
        const QByteArray failing = c.afterBytes == 0 ? started[1] : QByteArray(source + "/b-large");
        EXPECT_EQ(result.error(), (CopyFailure{failing, c.code}));
        EXPECT_EQ(started.last(), failing); // nothing after the failure was attempted
    }
}

TEST(FileCopierTest, statusCallbackReportsAndCanStop)
{
    const QByteArray base = scratch("copier-status");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(source + "/inner").constData(), 0755), 0);
    writeFile(source + "/inner/one", randomBytes(5 * 1024 * 1024));
    writeFile(source + "/two", "22");

    FaultyCopyIO io;
    // A clone hands over a whole file in one call, which would leave no progress inside the file
    // to observe.
    io.cloneMissing = true;
    io.rangeMissing = true;
    QMap<QByteArray, int64_t> finished;
    int64_t lastData = 0;
    bool dataGrew = true;
    FileCopier copier([&](const CopyStatus& status) {
        if (status.step == CopyStatus::Step::Data) {
            // Byte counts are running totals within one file, so for the large file each must
            // exceed the one before. For the other file they need only be above zero, as lastData
            // may still hold the large file's total when it comes second.
            dataGrew = dataGrew && status.bytes > (status.source.endsWith("/one") ? lastData : 0);
            lastData = status.bytes;
        }
        if (status.step == CopyStatus::Step::FileFinished)
            finished.insert(status.source, status.bytes);
        return CopyDecision::Continue;
    }, &io);
    ASSERT_TRUE(copier.copy(source, base + "/copy"));
    EXPECT_TRUE(dataGrew);
    // A finished file reports its full size, not its last part. The map sorts by path, so the
    // listing order of the folder plays no role in this comparison.
    EXPECT_EQ(finished, (QMap<QByteArray, int64_t>{{source + "/inner/one", 5 * 1024 * 1024}, {source + "/two", 2}}));

    struct Stop {
        const char* name;
        CopyStatus::Step at;
    };
    for (const Stop& stop : {Stop{"before an entry", CopyStatus::Step::Entry}, Stop{"inside a file", CopyStatus::Step::Data},
                             Stop{"after a file", CopyStatus::Step::FileFinished}}) {
        SCOPED_TRACE(stop.name);
        const QByteArray target = base + "/stopped-" + QByteArray::number(static_cast<int>(stop.at));
        int calls = 0;
        FileCopier stopping([&](const CopyStatus& status) {
            ++calls;
            // The source folder is an entry too and is let through, so that the first case stops
            // at an item inside the tree and not before the copy has begun.
            return status.step == stop.at && status.source != source ? CopyDecision::Quit : CopyDecision::Continue;
        }, &io);
        const auto result = stopping.copy(source, target);
        ASSERT_FALSE(result);
        // A Quit comes back as the error ECANCELED whichever step it was given at, even after a
        // file that was copied in full.
        EXPECT_EQ(result.error().code, ECANCELED);
    }
}

namespace {

// Depth first, each folder's entries in the order the folder lists them:
// the order in which a copy tells its files.
void walkOrder(const QByteArray& folder, QList<QByteArray>& files)
{
    DIR* dir = ::opendir(folder.constData());
    ASSERT_NE(dir, nullptr);
    // The order of readdir is unsorted but stays the same for a folder nobody changes, so a walk
    // before the copy can predict the order of the copy. A folder is descended into where it is
    // met, so its files come before the entries listed after it.
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        // lstat keeps a link from being taken for the folder or file it points to.
        ASSERT_EQ(::lstat(path.constData(), &st), 0);
        if (S_ISDIR(st.st_mode))
            walkOrder(path, files);
        else if (S_ISREG(st.st_mode))
            files.append(path);
    }
    ::closedir(dir);
}

} // namespace

// Small files may be copied by worker threads, yet the callback must hear of them in the order of
// the walk, and files written into a folder must not leave it with a new time.
TEST(FileCopierTest, manySmallFilesAreToldInWalkOrderWithFolderTimesKept)
{
    const QByteArray base = scratch("copier-many");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    long nanos = 1000;
    for (int f = 0; f < 12; ++f) {
        const QByteArray folder = source + "/folder" + QByteArray::number(f);
        ASSERT_EQ(::mkdir(folder.constData(), 0750), 0);
        ASSERT_EQ(::mkdir(QByteArray(folder + "/inner").constData(), 0755), 0);
        // Numbers divisible by three go into the inner folder, the others directly into the outer
        // one, so files and a subfolder mix in one listing. The sizes run from 0, an empty file,
        // to 39 * 97 = 3783 bytes.
        for (int i = 0; i < 40; ++i)
            writeFile(folder + (i % 3 ? "/file" : "/inner/file") + QByteArray::number(i), randomBytes(i * 97));
        if (f == 5) // a large one among them tells its data as it goes
            writeFile(folder + "/large", randomBytes(3 * 1024 * 1024));
        // The times are set after all files are written, as each new file changes the time of its
        // folder. Every folder gets its own nanoseconds, so times swapped between two folders are
        // noticed.
        setTimes(folder + "/inner", 1400000000, ++nanos);
        setTimes(folder, 1400000000, ++nanos);
    }
    QList<QByteArray> expected;
    walkOrder(source, expected);

    QList<QByteArray> told;
    bool dataOfLargeInPlace = true;
    FileCopier copier([&](const CopyStatus& status) {
        if (status.step == CopyStatus::Step::FileFinished)
            told.append(status.source);
        if (status.step == CopyStatus::Step::Data)
            dataOfLargeInPlace = dataOfLargeInPlace && expected.indexOf(status.source) == told.size();
        return CopyDecision::Continue;
    });
    const QByteArray target = base + "/copy";
    ASSERT_TRUE(copier.copy(source, target));
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(dataOfLargeInPlace);
    EXPECT_EQ(TreeCompare::differences(source, target), QStringList());
}

// A file another program holds open for writing is read a second time, to
// confirm that its copy holds one version: that read tells its progress part
// by part, as the first does, and a Quit during it stops it there.
TEST(FileCopierTest, theReadThatChecksAFileBeingWrittenTellsItsProgressAndCanStop)
{
    const QByteArray base = scratch("copier-checking");
    const QByteArray held = base + "/held";
    constexpr int64_t mib = 1024 * 1024;
    // Five whole parts of 1 MiB and a rest of 17 bytes, so the last progress step is a short one
    // and must report the exact size.
    const int64_t size = 5 * mib + 17;
    const QByteArray data = randomBytes(size);
    writeFile(held, data);
    const int writer = ::open(held.constData(), O_WRONLY | O_CLOEXEC); // a read lease is refused now
    ASSERT_GE(writer, 0);
    const struct {
        const char* what;
        int64_t quitAt; // -1: never
        QList<int64_t> told;
    } rows[] = {
        {"read to its end", -1, {0, mib, 2 * mib, 3 * mib, 4 * mib, 5 * mib, size}},
        {"stopped halfway", 2 * mib, {0, mib, 2 * mib}},
        {"stopped before it starts", 0, {0}},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray target = base + "/copy-" + QByteArray::number(index++);
        FaultyCopyIO io;
        QList<int64_t> told;
        FileCopier copier([&](const CopyStatus& status) {
            if (status.step != CopyStatus::Step::Checking)
                return CopyDecision::Continue;
            EXPECT_EQ(status.source, held);
            EXPECT_EQ(status.size, size);
            told.append(status.bytes);
            return status.bytes == row.quitAt ? CopyDecision::Quit : CopyDecision::Continue;
        }, &io);
        const auto copied = copier.copy(held, target);
        EXPECT_EQ(told, row.told);
        if (row.quitAt < 0) {
            ASSERT_TRUE(copied) << copied.error().code;
            EXPECT_TRUE(TreeCompare::contents(target) == data);
            // The file is read exactly twice: 5242897 bytes for the copy and as many again for the
            // check.
            EXPECT_EQ(io.bytesRead.load(), 2 * size);
            continue;
        }
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error(), (CopyFailure{held, ECANCELED}));
        // The first read was complete in every row. Quitting at 2 MiB adds 2097152 bytes to it,
        // and quitting at 0 adds none, so the answer must be heeded before the next part is read.
        EXPECT_EQ(io.bytesRead.load(), size + row.quitAt) << "the second read ends where it was stopped";
    }
    ::close(writer);
}

// A file that changes on every read fails as changed, whether the walk's
// thread copies it (a lone file) or a worker does (a small file of a tree
// on a disk that is not a rotating one: a tmpfs here).
TEST(FileCopierTest, aFileChangingOnEveryReadFailsAsChanged)
{
    // The small size limit is enough, as the files hold a few bytes each. If the mount is refused,
    // the test goes on in the plain folder and says on stderr that the workers' part was not
    // covered.
    const QByteArray base = scratch("copier-changing") + "/tmpfs";
    ASSERT_EQ(::mkdir(base.constData(), 0755), 0);
    const ScratchMount tmpfs(base, "16m");
    if (!tmpfs.mounted())
        std::fprintf(stderr, "SKIPPED LOUDLY: the workers' part: %s\n", qPrintable(tmpfs.reason()));
    const QByteArray tree = base + "/tree";
    ASSERT_EQ(::mkdir(tree.constData(), 0755), 0);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writeFile(tree + '/' + name, "steady");
    writeFile(tree + "/changing", "0123456789");
    int64_t dated = 1'600'000'000;
    RewritingCopyIO io("changing", [&](const QByteArray& path, int64_t, int) {
        // The new content is as long as the old, so the size gives nothing away. The time goes up
        // by one second with every rewrite, so no two reads see the same version.
        RewritingCopyIO::rewrite(path, "9876543210", ++dated); // before every read it starts
    });
    // First the lone file, which the walk's thread copies, then the whole tree, where it is one of
    // several small files. Both must name the same path in their failure.
    const QByteArrayList sources{tree + "/changing", tree};
    for (const QByteArray& from : sources) {
        SCOPED_TRACE(from.constData());
        FileCopier copier({}, &io);
        const auto copied = copier.copy(from, base + "/copy-of-" + from.mid(from.lastIndexOf('/') + 1));
        ASSERT_FALSE(copied);
        // A changed file is no failed system call, so the code is 0 and only the flag tells the
        // reason.
        EXPECT_EQ(copied.error(), (CopyFailure{tree + "/changing", 0, true}));
    }
}

// The destination lies inside the source, so the walk meets the half-made copy when it lists the
// sub folder. Descending into it would nest copies without end; it has to be left out while the
// rest is still copied.
TEST(FileCopierTest, neverCopiesAFolderIntoItself)
{
    const QByteArray base = scratch("copier-self");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(source + "/sub").constData(), 0755), 0);
    writeFile(source + "/sub/file", "x");
    ASSERT_TRUE(copyTree(source, source + "/sub/copy"));
    EXPECT_EQ(TreeCompare::names(source + "/sub/copy"), (QList<QByteArray>{"sub"}));
    EXPECT_EQ(TreeCompare::names(source + "/sub/copy/sub"), (QList<QByteArray>{"file"}));
}

TEST(FileCopierTest, skipsSocketsAndRefusesATakenName)
{
    const QByteArray base = scratch("copier-socket");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    writeFile(source + "/file", "x");
    const QByteArray socketPath = source + "/socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The socket path must be shorter than the small fixed array of the address, so that the
    // zeroed rest ends it. A long scratch path fails here instead of being cut.
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    // Binding creates the socket's entry in the folder, and that entry stays after the descriptor
    // is closed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    QList<CopyStatus> skips;
    FileCopier copier([&](const CopyStatus& status) {
        if (status.step == CopyStatus::Step::Skipped)
            skips.append(status);
        return CopyDecision::Continue;
    });
    ASSERT_TRUE(copier.copy(source, base + "/copy"));
    EXPECT_EQ(TreeCompare::names(base + "/copy"), (QList<QByteArray>{"file"}));
    // A socket inside a tree does not fail the copy: it is told to the callback once and kept in
    // the list of skipped items, both with EOPNOTSUPP.
    EXPECT_EQ(copier.skipped(), (QList<CopyFailure>{{socketPath, EOPNOTSUPP}}));
    ASSERT_EQ(skips.size(), 1);
    EXPECT_EQ(skips[0].code, EOPNOTSUPP);

    // When the socket is all there is to copy, skipping it would report success with nothing made,
    // so here it is an error.
    const auto lone = copier.copy(socketPath, base + "/lone-socket");
    ASSERT_FALSE(lone);
    EXPECT_EQ(lone.error(), (CopyFailure{socketPath, EOPNOTSUPP}));

    // The name was taken by the tree copy above. An existing file is never overwritten, only
    // reported.
    const auto taken = copier.copy(source + "/file", base + "/copy/file");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
}

TEST(FileCopierTest, dropsAnAclTheDestinationFolderWouldHandDown)
{
    const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
    if (setfacl.isEmpty())
        GTEST_SKIP() << "setfacl is not installed";
    const QByteArray base = scratch("copier-acl");
    writeFile(base + "/plain", "x", 0640);
    const QByteArray inheriting = base + "/inheriting";
    ASSERT_EQ(::mkdir(inheriting.constData(), 0755), 0);
    // A default ACL makes the kernel add its entries to every file created in the folder. The
    // source has none, so the copier must remove them for the two to match.
    if (QProcess::execute(setfacl, {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:65534:rwx"), QFile::decodeName(inheriting)}) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs";
    ASSERT_TRUE(copyTree(base + "/plain", inheriting + "/plain"));
    EXPECT_EQ(TreeCompare::differences(base + "/plain", inheriting + "/plain"), QStringList());
}

// Owner and group of a copy made by another user are that user's, so the
// setuid and setgid bits must not survive: the copy would run as that user
// with rights the original's owner granted.
TEST(FileCopierTest, dropsSetuidWhenTheOwnerCannotBeKept)
{
    const uid_t nobody = 65534;
    // The child that copies runs as another user and must reach this folder. mkdtemp creates it
    // for its owner alone, which is why the mode is widened right after.
    char folderTemplate[] = "/tmp/vorel-setuid-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const QByteArray folder(folderTemplate);
    ::chmod(folder.constData(), 0777);
    const QByteArray source = folder + "/tool";
    const QByteArray copy = folder + "/copy";
    if (::geteuid() != 0) {
        // An unprivileged user cannot make another user's file; the system's own setuid tools serve.
        const QByteArray systemTool = "/usr/bin/passwd";
        struct stat st {};
        // The tool must have the setuid bit and another owner, or the copy would have nothing to
        // drop.
        if (::stat(systemTool.constData(), &st) != 0 || !(st.st_mode & S_ISUID) || st.st_uid == ::geteuid())
            GTEST_SKIP() << "no setuid program of another user to copy";
        ASSERT_TRUE(copyTree(systemTool, copy));
    } else {
        // As root, the copy is made by a child that has dropped to an unprivileged user.
        writeFile(source, "tool", 06755);
        // A process cannot take root's rights back after giving them up fully, so only the child
        // gives them up. It leaves through _exit to keep from running the rest of the test
        // program: 2 means the rights could not be dropped, 1 that the copy failed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The groups go first and the user last, as a process that is no longer root may not
            // change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(2);
            ::_exit(copyTree(source, copy) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    struct stat made {};
    ASSERT_EQ(::stat(copy.constData(), &made), 0);
    // Only the two special bits are lost; the ordinary permissions below must arrive unchanged.
    EXPECT_EQ(made.st_mode & (S_ISUID | S_ISGID), 0u);
    EXPECT_EQ(made.st_mode & 0777, 0755u);
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QFile::decodeName(folder)});
}

// Files of a tree that are made with their bits at once must still end with
// exactly their source's bits and group: whatever the creation mask strips,
// and in a folder that hands its own group to new files.
TEST(FileCopierTest, filesOfATreeKeepTheirBitsAndGroupWhateverTheMaskAndFolder)
{
    const QByteArray base = scratch("copier-modes");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    // The modes include some that a mask cuts, as 0666 becomes 0644 under 022 and 0600 under 077,
    // and one with the sticky bit. A file created with its bits at once has to be corrected where
    // they were cut.
    const mode_t modes[] = {0600, 0640, 0644, 0664, 0666, 0700, 0755, 0777, 01644};
    for (const mode_t mode : modes)
        writeFile(source + "/mode-" + QByteArray::number(mode, 8), "x", mode);

    // A folder whose new files get another group than their source's (where this user may set one).
    const QByteArray handingDown = base + "/hands-down";
    ASSERT_EQ(::mkdir(handingDown.constData(), 0755), 0);
    // Picks a group that is surely not the process's own effective one, so a handed-down group
    // differs from that of the source files.
    const gid_t other = ::getegid() == 65534 ? 0 : 65534;
    (void)::chown(handingDown.constData(), static_cast<uid_t>(-1), other); // refused to most users: the bits still count
    // The setgid bit on a folder makes new entries take the folder's group instead of that of the
    // process.
    ASSERT_EQ(::chmod(handingDown.constData(), 02755), 0);

    struct Case {
        const char* name;
        mode_t mask;
        QByteArray into;
    };
    const Case cases[] = {
        {"mask 022", 022, base},
        {"mask 077", 077, base},
        {"no mask", 0, base},
        {"into a folder that hands down its group", 022, handingDown},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask belongs to the whole process. It is put back before the assertion on the
        // result, so a failed copy does not leave it behind for later tests.
        const mode_t before = ::umask(c.mask);
        const QByteArray target = c.into + "/copy" + QByteArray::number(index++);
        const auto copied = copyTree(source, target);
        ::umask(before);
        ASSERT_TRUE(copied);
        for (const mode_t mode : modes) {
            const QByteArray name = "/mode-" + QByteArray::number(mode, 8);
            struct stat from {}, made {};
            ASSERT_EQ(::stat(QByteArray(source + name).constData(), &from), 0);
            ASSERT_EQ(::stat(QByteArray(target + name).constData(), &made), 0);
            EXPECT_EQ(made.st_mode & 07777, mode) << name.constData();
            EXPECT_EQ(made.st_gid, from.st_gid) << name.constData();
            EXPECT_EQ(made.st_uid, from.st_uid) << name.constData();
        }
    }
}

namespace {

// From now on fchmod and utimensat fail with `code` in this process and the
// threads it starts, as on a share that keeps no permission bits or times.
bool refuseModesAndTimes(int code)
{
    // The number of the system call is loaded and compared twice. A match with fchmod jumps over
    // the second comparison to the error; a match with utimensat falls through to it; anything
    // else skips the error and is allowed. The jump counts depend on the order of these
    // instructions.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_utimensat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(code) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The kernel accepts a filter from an unprivileged process only after it has given up gaining
    // new privileges, so the order of the two calls matters.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A destination that cannot hold permission bits or times at all (a WebDAV
// share mounted through gvfs says EOPNOTSUPP) still gets the data; any other
// failure of the same calls still stops the copy.
TEST(FileCopierTest, aDestinationWithoutModesOrTimesStillGetsTheData)
{
    struct Case {
        const char* name{};
        int code{};
        bool copies{};
    };
    const Case cases[] = {
        {"not supported there", EOPNOTSUPP, true},
        {"not implemented there", ENOSYS, true},
        {"an I/O error", EIO, false},
    };
    const QByteArray base = scratch("copier-bare-share");
    const QByteArray source = base + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(source + "/inner").constData(), 0750), 0);
    writeFile(source + "/a.txt", "a", 0640);
    writeFile(source + "/inner/b.bin", randomBytes(256 * 1024));

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray target = base + "/copy" + QByteArray::number(index++);
        // The filter stays with a process for good, so a child copies.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!refuseModesAndTimes(c.code))
                ::_exit(120);
            // An exit status holds only 8 bits, so the errno is cut to 7. The codes of the table
            // are all below 120 on Linux and come through whole, which leaves 120 free to report
            // that the filter was not set.
            const auto copied = copyTree(source, target);
            ::_exit(copied ? 0 : (copied.error().code & 0x7f));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 120) << "the system call filter could not be set";
        EXPECT_EQ(WEXITSTATUS(status), c.copies ? 0 : c.code);
        if (c.copies) {
            // Success alone would not prove much here, so the content is checked as well, both
            // directly in the tree and in its inner folder.
            EXPECT_EQ(TestFiles::readFile(QFile::decodeName(target + "/a.txt")), "a");
            EXPECT_EQ(TestFiles::readFile(QFile::decodeName(target + "/inner/b.bin")), randomBytes(256 * 1024));
        }
    }
}

} // namespace
