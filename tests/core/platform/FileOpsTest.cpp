/*
 * Runs the file operations against real files and checks both the errno they report and what is
 * left on disk. The fixture holds one scratch folder; its helpers take short relative names and
 * put that folder in front, while the operations under test get full byte paths from at(). Tests
 * that need a FAT disk, a tmpfs mount or a private mount namespace skip themselves where the
 * system offers none. Several tables run their rows in order on shared items, so a row can depend
 * on what an earlier one moved or left in place.
 */
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override { root = QFile::encodeName(TestHome::makeScratchFolder(u"fileops"_s)); }

    // Joins plain bytes and normalises nothing, so trailing slashes, dot components and bytes that
    // are not UTF-8 reach the call under test exactly as written.
    QByteArray at(const QByteArray& relative) const { return root + '/' + relative; }

    // Replaces the contents of a file that is already there. The ASSERT macros need a void
    // function, and a failure in one leaves only this helper, not the test that called it.
    void write(const QByteArray& relative, const QByteArray& contents) const
    {
        const int fd = ::open(at(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, contents.constData(), contents.size()), contents.size());
        ::close(fd);
    }

    // A file that cannot be opened reads as empty, the same as an empty file. Callers therefore
    // compare with non-empty contents, which also proves that the file is there.
    QByteArray read(const QByteArray& relative) const
    {
        QFile file(QFile::decodeName(at(relative)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Looks at the entry itself without following a final link, so a dangling link counts as
    // existing.
    bool exists(const QByteArray& relative) const { return FileStat::of(at(relative)).has_value(); }

    QByteArray root;
};

TEST_F(FileOpsTest, MoveNoReplaceRefusesEveryKindOfTakenTarget)
{
    struct Row {
        const char* what;
        std::function<void(const QByteArray& target)> makeTarget;
    };
    // The dangling link is the row that a check following links would miss: it would find nothing
    // at the target and let the move replace the link.
    const Row rows[] = {
        {"an existing file", [&](const QByteArray& t) { write(t, "theirs"); }},
        {"an existing empty folder", [&](const QByteArray& t) { ASSERT_EQ(::mkdir(at(t).constData(), 0755), 0); }},
        {"a dangling link", [&](const QByteArray& t) { ASSERT_EQ(::symlink("nowhere", at(t).constData()), 0); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray source = "source" + QByteArray::number(n);
        // The increment sits in the second use, so both names of a pass share a number: source0
        // with target0, then source1 with target1.
        const QByteArray target = "target" + QByteArray::number(n++);
        write(source, "ours");
        row.makeTarget(target);
        // Taken without following links, so it also succeeds for the dangling link. The inode
        // number compared below would differ if the source had been renamed over the target.
        const auto before = FileStat::of(at(target));

        const auto moved = FileOps::moveNoReplace(at(source), at(target));
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code, EEXIST);
        // The error carries both ends of the move as decoded text, not only the one that was in
        // the way.
        EXPECT_EQ(moved.error().path, QFile::decodeName(at(source)));
        EXPECT_EQ(moved.error().destination, QFile::decodeName(at(target)));
        EXPECT_EQ(read(source), "ours");
        EXPECT_EQ(FileStat::of(at(target))->ino, before->ino) << "the target was left alone";
    }
}

TEST_F(FileOpsTest, MoveNoReplaceMovesFilesFoldersAndLinks)
{
    write("file", "contents");
    ASSERT_EQ(::mkdir(at("folder").constData(), 0755), 0);
    write("folder/inner", "x");
    ASSERT_EQ(::symlink("file", at("link").constData()), 0);

    ASSERT_TRUE(FileOps::moveNoReplace(at("file"), at("file-moved")));
    ASSERT_TRUE(FileOps::moveNoReplace(at("folder"), at("folder-moved")));
    // By now "file" has been renamed, so this link dangles. The move has to act on the link itself
    // and not look for what it points to.
    ASSERT_TRUE(FileOps::moveNoReplace(at("link"), at("link-moved")));
    EXPECT_EQ(read("file-moved"), "contents");
    EXPECT_EQ(read("folder-moved/inner"), "x");
    EXPECT_TRUE(FileStat::of(at("link-moved"))->isSymlink());
    EXPECT_FALSE(exists("file"));
    EXPECT_FALSE(exists("folder"));
    EXPECT_FALSE(exists("link"));
}

TEST_F(FileOpsTest, MoveNoReplaceReportsTheFailedCall)
{
    ASSERT_EQ(::mkdir(at("folder").constData(), 0755), 0);
    struct Row {
        const char* what;
        QByteArray from, to;
        int code;
    };
    // The folder is the source of several rows and has to survive each refused move for the next
    // to mean anything. In the NUL row the explicit length 2 keeps the zero byte in the path; cut
    // off there, the path would name the existing folder and the move would succeed instead of
    // giving EINVAL.
    const Row rows[] = {
        {"missing source", at("missing"), at("target"), ENOENT},
        {"folder into itself", at("folder"), at("folder/inside"), EINVAL},
        {"target folder missing", at("folder"), at("nowhere/target"), ENOENT},
        {"across file systems", at("folder"), "/proc/vorel-target", EXDEV},
        {"empty path", QByteArray(), at("target"), ENOENT},
        {"path with a NUL", at("folder") + QByteArray("\0x", 2), at("target"), EINVAL},
    };
    for (const Row& row : rows) {
        const auto moved = FileOps::moveNoReplace(row.from, row.to);
        ASSERT_FALSE(moved) << row.what;
        EXPECT_EQ(moved.error().code, row.code) << row.what;
    }
    EXPECT_TRUE(exists("folder"));
}

// A FAT disk served through FUSE knows neither the no-replace flag nor
// links: moves still work there, and still never replace.
TEST_F(FileOpsTest, MoveNoReplaceOnADiskWithoutLinks)
{
    ASSERT_EQ(::mkdir(at("fat").constData(), 0755), 0);
    // The size goes over as decimal text: 8 << 20 gives "8388608".
    ScratchMount mount(at("fat"), QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
    if (!mount.mounted())
        GTEST_SKIP() << "no FAT disk: " << mount.reason().toStdString();
    write("fat/file", "ours");
    write("fat/taken", "theirs");
    ASSERT_EQ(::mkdir(at("fat/folder").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(at("fat/taken-folder").constData(), 0755), 0);

    struct Row {
        const char* what;
        QByteArray from, to;
        int code; // 0: moved
    };
    // The order matters: the first two rows create file-moved and folder-moved, which the later
    // rows use as sources. FAT compares names without regard to case, so FILE-MOVED already exists
    // as file-moved and the move onto it gives EEXIST.
    const Row rows[] = {
        {"a file", at("fat/file"), at("fat/file-moved"), 0},
        {"a folder", at("fat/folder"), at("fat/folder-moved"), 0},
        {"onto a file", at("fat/file-moved"), at("fat/taken"), EEXIST},
        {"onto a folder", at("fat/file-moved"), at("fat/taken-folder"), EEXIST},
        {"onto the same name in other letters", at("fat/file-moved"), at("fat/FILE-MOVED"), EEXIST},
        {"a folder into itself", at("fat/folder-moved"), at("fat/folder-moved/inside"), EINVAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto moved = FileOps::moveNoReplace(row.from, row.to);
        if (row.code == 0) {
            // The message is built only when the expectation fails, so error() is not called on a
            // move that succeeded.
            EXPECT_TRUE(moved) << moved.error().localizedDescription().toStdString();
            continue;
        }
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code, row.code);
    }
    // Still under the name the first row gave it, which shows that the three refused moves of this
    // file, the one to other letters included, left it alone.
    EXPECT_EQ(read("fat/file-moved"), "ours");
    EXPECT_EQ(read("fat/taken"), "theirs");
    EXPECT_TRUE(FileStat::of(at("fat/taken-folder"))->isDirectory());
    EXPECT_TRUE(FileStat::of(at("fat/folder-moved"))->isDirectory());
}

TEST_F(FileOpsTest, RemoveRecursiveRemovesTreesWithoutFollowingLinks)
{
    // Kept safe outside the tree, and reached from inside it only through links.
    ASSERT_EQ(::mkdir(at("keep").constData(), 0755), 0);
    write("keep/precious", "keep me");

    ASSERT_EQ(::mkdir(at("tree").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(at("tree/sub").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(at("tree/sub/deeper").constData(), 0700), 0);
    write("tree/file", "x");
    write("tree/sub/deeper/file", "y");
    // A plain open of a FIFO for reading blocks until a writer appears, so a walk that opened its
    // entries that way would hang here.
    ASSERT_EQ(::mkfifo(at("tree/sub/fifo").constData(), 0644), 0);
    ASSERT_EQ(::symlink(at("keep").constData(), at("tree/link-to-folder").constData()), 0);
    ASSERT_EQ(::symlink(at("keep/precious").constData(), at("tree/sub/link-to-file").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", at("tree/dangling").constData()), 0);
    // Raw bytes that form no valid UTF-8: the walk has to hand names back to the system as it read
    // them, since a lossy conversion to text would name a file that does not exist.
    write(QByteArray("tree/not-utf8-\xff\xfe"), "z");

    ASSERT_TRUE(FileOps::removeRecursive(at("tree")));
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(read("keep/precious"), "keep me");

    for (const QByteArray& named : {QByteArray("top-link"), QByteArray("top-link/"), QByteArray("top-link//")}) {
        SCOPED_TRACE(named.constData()); // a trailing slash still names the link, not its folder
        // Made anew in each pass, because the removal before took the link away. The system
        // resolves a path with a trailing slash through the link, so without special care
        // "top-link/" would lead into keep.
        ASSERT_EQ(::symlink(at("keep").constData(), at("top-link").constData()), 0);
        ASSERT_TRUE(FileOps::removeRecursive(at(named)));
        EXPECT_FALSE(exists("top-link"));
        EXPECT_EQ(read("keep/precious"), "keep me");
    }

    write("single", "x");
    ASSERT_TRUE(FileOps::removeRecursive(at("single")));
    EXPECT_FALSE(exists("single"));

    // A wide tree is shared out to several threads by its subtrees: links
    // deep inside each are still removed, never followed.
    ASSERT_EQ(::mkdir(at("wide").constData(), 0755), 0);
    // Builds b0 to b39, each with a link to a folder four levels down and a link to a file under
    // one/. Following any of them would reach keep/precious, which is read back at the end.
    for (int branch = 0; branch < 40; ++branch) {
        const QByteArray folder = "wide/b" + QByteArray::number(branch);
        const QByteArray deep = folder + "/one/two/three";
        ASSERT_TRUE(FileOps::makeFolders(at(deep)));
        write(folder + "/file", "x");
        write(deep + "/file", "y");
        ASSERT_EQ(::symlink(at("keep").constData(), at(deep + "/link-to-folder").constData()), 0);
        ASSERT_EQ(::symlink(at("keep/precious").constData(), at(folder + "/one/link-to-file").constData()), 0);
    }
    ASSERT_TRUE(FileOps::removeRecursive(at("wide")));
    EXPECT_FALSE(exists("wide"));
    EXPECT_EQ(read("keep/precious"), "keep me");
}

// A file with several names in a tree removed only while unchanged: once one
// name went, another goes only while nothing wrote to the file since, even
// a write that keeps its size and puts its time back.
TEST_F(FileOpsTest, RemoveUnchangedTakesALaterNameOfAFileOnlyWhileItIsUnchanged)
{
    const struct Case {
        const char* what;
        bool rewritten; // after the first name went
    } cases[] = {{"nothing written", false}, {"rewritten, its size and time kept", true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A tree of its own for each case, tree0 and tree1, because the rewritten case leaves its
        // tree behind.
        const QByteArray tree = "tree" + QByteArray::number(index++);
        ASSERT_EQ(::mkdir(at(tree).constData(), 0755), 0);
        write(tree + "/first", "0123456789");
        // The three names now share one inode. Unlinking one of them changes the inode's link
        // count and change time, so the stamps of the remaining names no longer match exactly even
        // when nobody wrote to the file.
        ASSERT_EQ(::link(at(tree + "/first").constData(), at(tree + "/second").constData()), 0);
        ASSERT_EQ(::link(at(tree + "/first").constData(), at(tree + "/third").constData()), 0);
        FileOps::Stamps stamps;
        // Stamped only after the last link is made: each link() alters the change time of the
        // shared inode and the folder's own times, so an earlier stamp would already be out of
        // date.
        for (const QByteArray& item : QList<QByteArray>{tree, tree + "/first", tree + "/second", tree + "/third"})
            stamps.insert(at(item), FileStat::of(at(item)).value());

        QByteArray wentFirst;
        // The hook is told which path went. The order in which the names go is left open, so the
        // test records the first one and derives its expectations from it; later calls return at
        // once.
        FileOps::setUnchangedRemovedHook([&](const QByteArray& path) {
            if (!wentFirst.isEmpty())
                return;
            wentFirst = path;
            if (!c.rewritten)
                return;
            // Rewritten through a name still there, once the clock dates a change after the unlink's.
            const QByteArray other = path.endsWith("/first") ? at(tree + "/second") : at(tree + "/first");
            // Read after the first unlink and before the edit, so these are the times to put back.
            const auto before = FileStat::of(other).value();
            TestFiles::waitPastChangeTime(other);
            const int fd = ::open(other.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Ten bytes over ten bytes, with no truncation on open, so the size stays the same.
            // Once the times are restored as well, the change time is what still tells of the
            // edit, as utimensat sets it to the present and cannot put it back.
            ASSERT_EQ(::pwrite(fd, "9876543210", 10, 0), 10);
            ::close(fd);
            // utimensat takes the access time first and the modification time second.
            const struct timespec times[2] = {{time_t(before.accessed.seconds), long(before.accessed.nanoseconds)},
                                              {time_t(before.modified.seconds), long(before.modified.nanoseconds)}};
            ASSERT_EQ(::utimensat(AT_FDCWD, other.constData(), times, 0), 0);
        });
        const auto removed = FileOps::removeUnchanged(at(tree), stamps);
        // Cleared before the assertions, which may leave the test early: the lambda refers to
        // locals of this pass and must not outlast them.
        FileOps::setUnchangedRemovedHook({});
        // Items kept because they changed do not make the call fail; they are listed in the
        // result's changed member.
        ASSERT_TRUE(removed.has_value());
        ASSERT_FALSE(wentFirst.isEmpty());
        EXPECT_FALSE(FileStat::exists(wentFirst));
        if (!c.rewritten) {
            EXPECT_TRUE(removed->isEmpty());
            EXPECT_FALSE(exists(tree));
            continue;
        }
        // Both other names stay, with the edit; the folder stays for them.
        QList<QByteArray> kept = removed->changed;
        // The order of the kept names is not fixed. Sorting matches the list below, which is built
        // as first, second, third and so is already in byte order.
        std::sort(kept.begin(), kept.end());
        QList<QByteArray> others;
        for (const char* name : {"/first", "/second", "/third"})
            if (at(tree + name) != wentFirst)
                others.append(at(tree + name));
        // An exact match, so the tree folder, which stays only because it still holds these names,
        // must not be listed as changed itself.
        EXPECT_EQ(kept, others);
        // read() puts the scratch folder in front again, so root and the slash after it are cut
        // from the full path first.
        for (const QByteArray& other : others)
            EXPECT_EQ(read(other.mid(root.size() + 1)), "9876543210");
    }
}

TEST_F(FileOpsTest, RemoveRecursiveReportsWhatStoppedIt)
{
    const auto missing = FileOps::removeRecursive(at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().path, QFile::decodeName(at("missing")));

    const auto empty = FileOps::removeRecursive(QByteArray());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, ENOENT);

    // This root hides the fixture's member of the same name: the loop passes the real file system
    // root, spelled in two ways, and not a path in the scratch folder.
    for (const QByteArray& root : {QByteArray("/"), QByteArray("//")}) {
        const auto everything = FileOps::removeRecursive(root);
        ASSERT_FALSE(everything);
        EXPECT_EQ(everything.error().code, EBUSY);
    }
}

TEST_F(FileOpsTest, RemoveRecursiveStopsAtAMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    // Near the top, where the walk shares the tree out, and deep inside one
    // of many subtrees, where a thread of its own meets it.
    const char* places[] = {"tree/mounted", "tree/b7/one/two/mounted"};
    for (const char* place : places) {
        SCOPED_TRACE(place);
        ASSERT_EQ(::mkdir(at("tree").constData(), 0755), 0);
        // Enough branches for the walk to share them out. For the second place the mount point is
        // then added below the existing b7/one/two.
        for (int branch = 0; branch < 40; ++branch)
            ASSERT_TRUE(FileOps::makeFolders(at("tree/b" + QByteArray::number(branch) + "/one/two")));
        ASSERT_TRUE(FileOps::makeFolders(at(place)));
        write("tree/file", "x");
        const QByteArray mountPoint = at(place);
        // The path is quoted for the shell that std::system starts.
        const QByteArray command = QByteArray("mount -t tmpfs -o size=1m vorel-test '") + mountPoint + "'";
        if (std::system(command.constData()) != 0)
            GTEST_SKIP() << "no tmpfs mount here";
        // Written after mounting, so the file lies on the tmpfs and not in the folder beneath it.
        write(QByteArray(place) + "/on-other-fs", "keep me");

        const auto removed = FileOps::removeRecursive(at("tree"));
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().code, EXDEV);
        // The error names the mount point itself, not the tree that was handed over, even when the
        // mount lies deep inside a branch.
        EXPECT_EQ(removed.error().path, QFile::decodeName(mountPoint));
        EXPECT_EQ(read(QByteArray(place) + "/on-other-fs"), "keep me");
        std::system(QByteArray("umount '" + mountPoint + "'").constData());
        // With the mount gone, whatever the stopped walk left behind can be removed. This also
        // clears the name for the mkdir of the next pass.
        ASSERT_TRUE(FileOps::removeRecursive(at("tree")));
    }
}

TEST(FileOpsPaths, NamesThatAreNotUtf8SurviveTheRoundTrip)
{
    // Each sample has to come back byte for byte after decoding and encoding. A decoder that
    // swapped bad bytes for a replacement character would lose them, and the path would then name
    // another file. The overlong pair C0 AF carries the bits of 2F, a slash; accepting it would
    // turn two bytes of a name into a separator.
    const QByteArray samples[] = {
        "plain/ascii",
        "caf\xc3\xa9/\xe2\x80\x9cquoted\xe2\x80\x9d",
        "\xf0\x9f\x93\x81 folder",     // outside the basic plane
        "latin1-caf\xe9",               // not UTF-8
        "\xff\xfe\x80",                 // nothing valid
        "\xed\xa0\x80 encoded surrogate", // UTF-8 may not carry surrogates
        "\xc0\xaf overlong slash",
        "\xf0\x9f\x93 cut short",
        "\xf0\x9f\x93\x81\xdc",         // valid pair followed by a stray byte
    };
    for (const QByteArray& bytes : samples) {
        const QString decoded = FileOps::decodePath(bytes);
        EXPECT_EQ(FileOps::encodePath(decoded), bytes) << bytes.toHex().constData();
    }
    // Valid UTF-8 has to become the ordinary text as well; the round trip alone would also hold
    // for an encoding private to these two functions.
    EXPECT_EQ(FileOps::decodePath("caf\xc3\xa9"), u"café"_s);
    EXPECT_EQ(FileOps::encodePath(u"café"_s), QByteArray("caf\xc3\xa9"));
}


TEST_F(FileOpsTest, CanonicalPaths)
{
    // The scratch folder may itself be reached through a link. Without this the expected paths,
    // built from root, could differ from the results in their leading part.
    root = FileOps::canonicalPath(root);
    ASSERT_EQ(::mkdir(at("real").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(at("real/inner").constData(), 0755), 0);
    ASSERT_EQ(::symlink("real", at("alias").constData()), 0);
    // Components that exist are resolved and missing ones are kept as given: alias/not-yet becomes
    // real/not-yet although not-yet does not exist. A trailing slash is dropped, and the empty
    // path stays empty.
    const struct {
        QByteArray given;
        QByteArray expected;
    } cases[] = {
        {"/", "/"},
        {at("alias/inner"), at("real/inner")},
        {at("alias/not-yet"), at("real/not-yet")},
        {at("alias/not-yet/"), at("real/not-yet")},
        {at("real/../real/inner"), at("real/inner")},
        {at("missing/child"), at("missing/child")},
        {"/not-here-at-all", "/not-here-at-all"},
        {"", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FileOps::canonicalPath(row.given), row.expected) << row.given.constData();
}

TEST_F(FileOpsTest, ReadSmallFileReadsRegularFilesWithinTheLimitOnly)
{
    write("small", "twelve bytes");
    write("empty", "");
    ASSERT_EQ(::mkdir(at("folder").constData(), 0755), 0);
    ASSERT_EQ(::mkfifo(at("pipe").constData(), 0600), 0); // must not hang the open
    ASSERT_EQ(::symlink("small", at("link").constData()), 0);
    // The limit is inclusive: "twelve bytes" is 12 bytes long, so a limit of 12 reads it and 11
    // gives EFBIG, with no shortened contents. An empty file passes even with a limit of 0. The
    // explicit length 8 keeps the zero byte inside "bad\0path".
    const struct {
        QByteArray path;
        qint64 limit;
        int flags;
        std::expected<QByteArray, int> expected;
    } cases[] = {
        {at("small"), 12, 0, QByteArray("twelve bytes")},
        {at("small"), 11, 0, std::unexpected(EFBIG)},
        {at("empty"), 0, 0, QByteArray()},
        {at("folder"), 100, 0, std::unexpected(EISDIR)},
        {at("pipe"), 100, 0, std::unexpected(EINVAL)},
        {at("missing"), 100, 0, std::unexpected(ENOENT)},
        {at("link"), 100, 0, QByteArray("twelve bytes")},
        {at("link"), 100, O_NOFOLLOW, std::unexpected(ELOOP)},
        {QByteArray("bad\0path", 8), 100, 0, std::unexpected(EINVAL)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.constData());
        // The paths that exist are absolute, so AT_FDCWD has no effect on them. The flags add to
        // the open: O_NOFOLLOW turns the readable link into ELOOP.
        const auto got = FileOps::readSmallFile(row.path, row.limit, AT_FDCWD, row.flags);
        if (row.expected) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, *row.expected);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), row.expected.error());
        }
    }
    // A reader that trusted the reported size would return nothing here; it has to read on to the
    // end of the file while still keeping to the limit.
    const auto proc = FileOps::readSmallFile("/proc/self/mountinfo", 1 << 20); // its size reads as 0
    ASSERT_TRUE(proc);
    EXPECT_TRUE(proc->contains(" / "));
    // A relative name is looked up in the folder behind this descriptor, not in the working
    // directory.
    const int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    const auto relative = FileOps::readSmallFile("small", 100, folder);
    ::close(folder);
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, "twelve bytes");
}

// "dir/.." names the parent, "dir/." the folder itself: removing or moving
// such a path would act on something else than the item it ends in.
TEST_F(FileOpsTest, DotComponentsAreNeverRemovedOrMoved)
{
    ASSERT_EQ(::mkdir(at("parent").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(at("parent/child").constData(), 0755), 0);
    write("parent/kept", "kept");
    write("parent/child/kept", "kept");
    // With child/.. a removal would take the whole of parent, parent/kept included. The forms with
    // a trailing slash make sure that the last component is found behind the slash as well.
    for (const QByteArray& given : {at("parent/child/.."), at("parent/child/../"), at("parent/child/."),
                                    at("parent/child/./")}) {
        SCOPED_TRACE(given.constData());
        const auto removed = FileOps::removeRecursive(given);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().code, EINVAL);
        const auto moved = FileOps::moveNoReplace(given, at("elsewhere"));
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code, EINVAL);
    }
    // The destination is held to the same rule as the source.
    const auto onto = FileOps::moveNoReplace(at("parent/kept"), at("parent/child/.."));
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().code, EINVAL);
    EXPECT_EQ(read("parent/kept"), "kept");
    EXPECT_EQ(read("parent/child/kept"), "kept");
}

// A folder handed over that is itself a mount point (a bind mount of some
// other folder) is not emptied: what is mounted there belongs elsewhere.
TEST_F(FileOpsTest, RemoveRecursiveNeverEmptiesAMountRoot)
{
    // Mounting happens in a namespace of its own, and MS_PRIVATE with MS_REC keeps the bind mount
    // from spreading to the rest of the system. Both calls need privileges, hence the skip. The
    // calling thread stays in the new namespace after the test ends.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    ASSERT_EQ(::mkdir(at("elsewhere").constData(), 0755), 0);
    write("elsewhere/precious", "keep me");
    ASSERT_EQ(::mkdir(at("bound").constData(), 0755), 0);
    // A bind mount within one file system keeps the device number, so comparing devices with the
    // parent folder would not reveal this boundary.
    ASSERT_EQ(::mount(at("elsewhere").constData(), at("bound").constData(), nullptr, MS_BIND, nullptr), 0)
        << strerror(errno);

    const auto removed = FileOps::removeRecursive(at("bound"));
    ASSERT_FALSE(removed);
    // EBUSY is for a mount point handed over as the top of the removal; one met inside the tree
    // gives EXDEV.
    EXPECT_EQ(removed.error().code, EBUSY);
    EXPECT_EQ(read("elsewhere/precious"), "keep me");
    ::umount2(at("bound").constData(), MNT_DETACH);
}

} // namespace
