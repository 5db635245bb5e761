/*
 * Runs DuplicateFinder on trees of real files. A table pairs each tree with the groups, the last
 * progress value and, for some, the bytes read that a search must give, and one parameterised test
 * works through it. Further tests cancel a search during the walk, between candidates and while
 * reading, or make reads fail. The last test takes a group from a finished search, alters one of
 * its files and asks whether isUnchanged notices. The byte counts fix how much the search may
 * read, so a change to its reading steps shows up here even when the groups stay right.
 */
#include "core/compare/DuplicateFinder.h"
#include "core/platform/FileDigest.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

using namespace TestFiles;

namespace {

// Bytes that differ from one seed to the next in every 64 KiB.
QByteArray patterned(qsizetype size, char seed)
{
    // Left uninitialised because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    // Going through uchar keeps a negative char from being widened with its sign. The unsigned
    // arithmetic may wrap, which is well defined, so a seed gives the same bytes on each run. A
    // longer array begins with the bytes of a shorter one from the same seed.
    uint32_t state = uint32_t(uchar(seed)) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of the state, because the low bits of such a generator repeat after a
        // short period.
        data[i] = char(state >> 24);
    }
    return data;
}

QByteArray withLastByte(QByteArray data, char last)
{
    // The array is a copy, so shared constants such as largeFile stay as they are. It must not be
    // empty.
    data[data.size() - 1] = last;
    return data;
}

class DuplicateTree {
public:
    explicit DuplicateTree(QByteArray root) : root_(std::move(root)) {}

    void write(const char* relative, const QByteArray& data) const
    {
        const QByteArray path = root_ + '/' + relative;
        // Creates missing parent folders, so a case can write sub/deeper/c directly. The two link
        // helpers do not, and need the folder to exist already.
        QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
        writeFile(path, data);
    }
    void link(const char* existing, const char* relative) const
    {
        // An ASSERT ends only this helper, not the calling test; the failure is still recorded.
        ASSERT_EQ(::link(QByteArray(root_ + '/' + existing).constData(), QByteArray(root_ + '/' + relative).constData()), 0);
    }
    // The target is stored as given, so a relative one is resolved from the folder of the link:
    // "x" in tree/link means tree/x.
    void symlink(const QByteArray& target, const char* relative) const
    {
        ASSERT_EQ(::symlink(target.constData(), QByteArray(root_ + '/' + relative).constData()), 0);
    }
    const QByteArray& root() const { return root_; }

private:
    QByteArray root_;
};

// A group as relative paths, for readable failures.
using Paths = std::vector<std::string>;

struct DuplicateCase {
    const char* name = "";
    std::function<void(const DuplicateTree&)> build{};
    int64_t minimumSize = 1;
    // Each expected file may name alternatives, "a|b": either one is right
    // (hard links, of which the walk keeps the first it meets).
    std::vector<Paths> groups{};
    // 0 also covers a search that never reports progress, since the test starts its variable at 0.
    int compared = 0;        // the last progress value
    int64_t bytesRead = -1;  // checked when 0 or more
    const char* searched = ""; // a folder below the tree to search instead of the tree
};

const QByteArray smallFile = patterned(1000, 's');
// More than one block of 65536 bytes and less than two, so the first and last blocks together
// cover the whole file.
const QByteArray largeFile = patterned(100000, 'l');

const std::vector<DuplicateCase> duplicateCases = {
    {"no two files of one size read nothing",
     [](const DuplicateTree& t) {
         // The three files begin with the same bytes, but a file whose size nobody shares cannot
         // have a duplicate and is never opened for reading.
         t.write("a", patterned(100, 'a'));
         t.write("b", patterned(200, 'a'));
         t.write("sub/c", patterned(300, 'a'));
     },
     1, {}, 0, 0, ""},
    {"65536 equal bytes group on their first digest alone",
     [](const DuplicateTree& t) {
         // One block is the whole file, so the first digest settles the matter: 65536 bytes from
         // each file and no second read.
         t.write("x1", patterned(65536, 'x'));
         t.write("x2", patterned(65536, 'x'));
     },
     1, {{"x1", "x2"}}, 2, 2 * 65536, ""},
    {"two blocks differing in the last byte are read once and do not group",
     [](const DuplicateTree& t) {
         // At 131072 bytes the first and last 64 KiB are still the whole file. Each is read once,
         // the digests differ, and no candidate is left to compare, hence progress 0.
         t.write("y1", withLastByte(patterned(131072, 'y'), 'A'));
         t.write("y2", withLastByte(patterned(131072, 'y'), 'B'));
     },
     1, {}, 0, 2 * 131072, ""},
    {"three equal files and one with another tail",
     [](const DuplicateTree& t) {
         t.write("a", largeFile);
         t.write("b", largeFile);
         t.write("sub/deeper/c", largeFile);
         // Differs in its end, so it drops out at the first digest. Progress therefore reaches 3
         // and not 4.
         t.write("d", withLastByte(largeFile, '!'));
     },
     1, {{"a", "b", "sub/deeper/c"}}, 3, -1, ""},
    {"larger files with another last byte are told apart by their ends alone",
     [](const DuplicateTree& t) {
         // One byte more than two blocks, so the ends no longer cover the file. Reading them costs
         // 4 blocks, 262144 bytes for both files, and already tells them apart.
         t.write("w1", withLastByte(patterned(131073, 'w'), 'A'));
         t.write("w2", withLastByte(patterned(131073, 'w'), 'B'));
     },
     1, {}, 0, 2 * 2 * 65536, ""},
    {"larger files with equal ends are read whole, and another middle keeps one out",
     [](const DuplicateTree& t) {
         QByteArray other = patterned(200000, 'm');
         // Byte 100000 lies between the first block, which ends at 65536, and the last, which
         // starts at 134464. The ends of all three files agree and only the full read finds the
         // difference. Each file costs 131072 bytes for its ends and 200000 for the whole. All
         // three count as compared, though m3 joins no group.
         other[100000] = char(other[100000] ^ 1);
         t.write("m1", patterned(200000, 'm'));
         t.write("m2", patterned(200000, 'm'));
         t.write("m3", other);
     },
     1, {{"m1", "m2"}}, 3, 3 * (2 * 65536 + 200000), ""},
    {"files above the part limit are read in parts",
     [](const DuplicateTree& t) {
         // Three parts; the odd one differs in the second.
         const QByteArray data = patterned(DuplicateFinder::partLimit + (1 << 20), 'h');
         QByteArray other = data;
         // Flips one bit 10 MiB into the file, so the ends and the size still agree.
         other[10 << 20] = char(other[10 << 20] ^ 1);
         t.write("h1", data);
         t.write("h2", other);
         t.write("h3", data);
     },
     1, {{"h1", "h3"}}, 3, -1, ""},
    {"two hard links to one file are one file",
     [](const DuplicateTree& t) {
         t.write("f", smallFile);
         // A second link takes no extra space, so deleting it would free nothing. The pair counts
         // as one file, which then has no partner and is not read.
         t.link("f", "g");
     },
     1, {}, 0, 0, ""},
    {"two hard links and a copy group the first link with the copy",
     [](const DuplicateTree& t) {
         t.write("f", smallFile);
         // Either f or g may be the one the walk meets first, so the expectation accepts both.
         // Progress 2 shows that only one of them was compared with the copy.
         t.link("f", "g");
         t.write("copy", smallFile);
     },
     1, {{"copy", "f|g"}}, 2, -1, ""},
    {"hidden items, package contents and links are left out",
     [](const DuplicateTree& t) {
         // Every copy of smallFile except tree/x must be passed over: dot names, names listed in a
         // .hidden file, the contents of an .app package, and whatever lies behind a link. If a
         // single one were counted, x would gain a partner and a second group would appear.
         t.write("tree/x", smallFile);
         t.write("tree/.x", smallFile);
         t.write("tree/.dir/x", smallFile);
         t.write("tree/listed", smallFile);
         t.write("tree/sub/listed-too", smallFile);
         t.write("tree/.hidden", "listed\n");
         t.write("tree/sub/.hidden", "listed-too\n");
         t.write("tree/Tool.app/x", smallFile);
         t.write("tree/Tool.app/y", smallFile);
         t.symlink("x", "tree/link");
         t.write("outside/x", smallFile);
         t.symlink(t.root() + "/outside", "tree/linked-folder");
         // Files in an ordinary folder at depth are found.
         t.write("tree/z", largeFile);
         t.write("tree/sub/deeper/z", largeFile);
     },
     1, {{"sub/deeper/z", "z"}}, 2, -1, "tree"},
    {"empty files are left out with minimum size 1",
     [](const DuplicateTree& t) {
         t.write("e1", "");
         t.write("e2", "");
     },
     1, {}, 0, 0, ""},
    {"empty files group with minimum size 0",
     [](const DuplicateTree& t) {
         // Empty files are equal without reading, so progress reaches 2 while the byte count stays
         // 0.
         t.write("e1", "");
         t.write("e2", "");
     },
     0, {{"e1", "e2"}}, 2, 0, ""},
    {"files of exactly the minimum size take part",
     [](const DuplicateTree& t) {
         // The minimum is inclusive: 10 bytes take part at a minimum of 10, while the equal pair
         // of 9 bytes is left out.
         t.write("ten1", "0123456789");
         t.write("ten2", "0123456789");
         t.write("nine1", "012345678");
         t.write("nine2", "012345678");
     },
     10, {{"ten1", "ten2"}}, 2, -1, ""},
    {"files in the standard name order whatever the case",
     [](const DuplicateTree& t) {
         // Numbers in names are ordered by value. Comparing character by character without case
         // would put "a 10" before "A 2", because 1 sorts before 2.
         t.write("a 10", smallFile);
         t.write("A 2", smallFile);
         t.write("b 1", smallFile);
     },
     1, {{"A 2", "a 10", "b 1"}}, 3, -1, ""},
    {"groups with most reclaimable bytes first",
     [](const DuplicateTree& t) {
         // What can be reclaimed is the size times the copies beyond the first: 2 x 100000 for the
         // t files against 1 x 150000 for the f files. Ordering by file size alone would put f
         // first.
         t.write("f1", patterned(150000, 'f'));
         t.write("f2", patterned(150000, 'f'));
         t.write("t1", patterned(100000, 't'));
         t.write("t2", patterned(100000, 't'));
         t.write("t3", patterned(100000, 't'));
     },
     1, {{"t1", "t2", "t3"}, {"f1", "f2"}}, 5, -1, ""},
    {"a folder that does not exist has no duplicates",
     [](const DuplicateTree& t) { t.write("a", smallFile); },
     1, {}, 0, 0, "missing"},
};

// Without this GoogleTest would print the raw bytes of the struct in the description of each case.
void PrintTo(const DuplicateCase& row, std::ostream* out)
{
    *out << row.name;
}

bool pathMatches(const std::string& actual, const std::string& expected)
{
    // The actual path must equal one whole alternative: "f|g" accepts f or g, but not a part of a
    // longer name.
    return QByteArray::fromStdString(expected).split('|').contains(QByteArray::fromStdString(actual));
}

class DuplicateFinderTest : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateFinderTest, findsTheGroupsOfTheTree)
{
    const DuplicateCase& row = GetParam();
    const DuplicateTree tree(scratch("duplicates"));
    row.build(tree);
    const QByteArray searched = *row.searched ? tree.root() + '/' + row.searched : tree.root();

    // With no fault set, it reads normally and serves only to count the bytes.
    FaultyCopyIO io;
    int compared = 0;
    const std::optional<QList<DuplicateGroup>> groups = DuplicateFinder::findDuplicates(
        url(searched), row.minimumSize, [&](int value) { compared = value; }, CancelToken(), io);
    // A search that runs to its end gives a list, even an empty one for a folder that does not
    // exist. No value at all is kept for a cancelled search.
    ASSERT_TRUE(groups.has_value());

    std::vector<Paths> actual;
    for (const DuplicateGroup& group : *groups) {
        Paths paths;
        for (const QUrl& file : group.files)
            paths.push_back(QFile::encodeName(file.toLocalFile()).mid(searched.size() + 1).toStdString());
        actual.push_back(paths);
        EXPECT_EQ(group.id, group.files.first().toLocalFile());
        if (group.size > DuplicateFinder::partLimit) {
            // A SHA-256 digest written in hex has 64 digits. Only the length is checked here,
            // because a digest made from the digests of parts is not the digest of the file.
            EXPECT_EQ(group.digest.size(), 64); // of its parts' digests
        } else {
            EXPECT_EQ(group.digest, *FileDigest::sha256Hex(group.files.first()));
        }
        for (const QUrl& file : group.files)
            EXPECT_EQ(QFileInfo(file.toLocalFile()).size(), group.size);
    }
    // Asserted rather than expected, as the loops below index both lists by the same positions.
    ASSERT_EQ(actual.size(), row.groups.size()) << testing::PrintToString(actual);
    for (size_t g = 0; g < actual.size(); ++g) {
        ASSERT_EQ(actual[g].size(), row.groups[g].size()) << testing::PrintToString(actual);
        for (size_t f = 0; f < actual[g].size(); ++f)
            EXPECT_TRUE(pathMatches(actual[g][f], row.groups[g][f])) << testing::PrintToString(actual);
    }
    EXPECT_EQ(compared, row.compared);
    if (row.bytesRead >= 0) {
        EXPECT_EQ(io.bytesRead.load(), row.bytesRead);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, DuplicateFinderTest, ::testing::ValuesIn(duplicateCases),
                         [](const ::testing::TestParamInfo<DuplicateCase>& info) {
                             QByteArray name(info.param.name);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each to be unique, so no two descriptions may
                             // differ in punctuation alone. The cast to uchar matters because
                             // isalnum is undefined for negative values.
                             for (char& c : name)
                                 if (!std::isalnum(uchar(c)))
                                     c = '_';
                             return name.toStdString();
                         });

TEST(DuplicateFinderCancel, aSearchCancelledDuringTheWalkGivesNothing)
{
    const DuplicateTree tree(scratch("walk"));
    // No two files share a size: without the look at the token during the
    // walk, the search would end with an empty list.
    for (int i = 1; i <= 600; ++i)
        tree.write(QByteArray("f" + QByteArray::number(i)).constData(), QByteArray(i, 'w'));
    CancelToken cancel;
    cancel.cancel();
    // The token is cancelled before the search begins, and the result must be no value instead of
    // an empty list.
    EXPECT_FALSE(DuplicateFinder::findDuplicates(url(tree.root()), 1, {}, cancel).has_value());
}

TEST(DuplicateFinderCancel, aSearchCancelledBetweenCandidatesGivesNothing)
{
    const DuplicateTree tree(scratch("candidates"));
    tree.write("a1", patterned(100, 'a'));
    tree.write("a2", patterned(100, 'a'));
    tree.write("b1", patterned(200, 'b'));
    tree.write("b2", patterned(200, 'b'));
    CancelToken cancel;
    std::vector<int> progress;
    const std::optional<QList<DuplicateGroup>> groups = DuplicateFinder::findDuplicates(
        url(tree.root()), 1,
        [&](int compared) {
            progress.push_back(compared);
            // Cancels from inside the progress callback, after the first pair has been compared
            // and before the second is begun.
            cancel.cancel();
        },
        cancel);
    EXPECT_FALSE(groups.has_value());
    // Progress adds up over the candidates, so a search that ignored the token would go on to
    // report 4.
    EXPECT_EQ(progress, std::vector<int>{2});
}

// Cancels the search at its first read.
class CancellingIO : public CopyIO {
public:
    explicit CancellingIO(CancelToken cancel) : cancel_(std::move(cancel)) {}
    ssize_t read(int fd, void* buffer, size_t length) override
    {
        // The read itself still succeeds, so the search can stop only because of the token and not
        // because of a failed read.
        cancel_.cancel();
        return CopyIO::read(fd, buffer, length);
    }

private:
    // A copy of the test's token. Cancelling it has to reach the search, so copies share one
    // state.
    CancelToken cancel_;
};

TEST(DuplicateFinderCancel, aSearchCancelledWhileTheFilesAreReadGivesNothing)
{
    const DuplicateTree tree(scratch("reading"));
    // Files of one size that all differ: no candidate would ever look at
    // the token, and the search would end with an empty list.
    for (int i = 0; i < 100; ++i)
        tree.write(QByteArray("f" + QByteArray::number(i)).constData(), patterned(1000, char(i)));
    CancelToken cancel;
    CancellingIO io(cancel);
    EXPECT_FALSE(DuplicateFinder::findDuplicates(url(tree.root()), 1, {}, cancel, io).has_value());
}

TEST(DuplicateFinderFaults, aFileWithAReadErrorInItsTailJoinsNoGroup)
{
    const DuplicateTree tree(scratch("faults"));
    // Both largeFile files fail at the same place: digests of what was read
    // before the error would wrongly call them equal.
    const qsizetype bigSize = FileDigest::readSize + 100000;
    // The two files differ in their last byte alone, which lies beyond the point where reading
    // fails.
    tree.write("big1", withLastByte(patterned(bigSize, 'e'), '1'));
    tree.write("big2", withLastByte(patterned(bigSize, 'e'), '2'));
    // Two equal files too short to reach the failing offset. They show that the search goes on and
    // still finds groups after files it could not read.
    tree.write("small1", smallFile);
    tree.write("small2", smallFile);
    FaultyCopyIO io;
    io.readFailFromOffset = FileDigest::readSize;
    io.readFailCode = EIO;
    const std::optional<QList<DuplicateGroup>> groups =
        DuplicateFinder::findDuplicates(url(tree.root()), 1, {}, CancelToken(), io);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1);
    EXPECT_EQ(groups->first().id, QFile::decodeName(tree.root() + "/small1"));
    // Each big file must have met the fault at least once; otherwise the single group would prove
    // nothing about read errors.
    EXPECT_GE(io.failures.load(), 2);
}

// Sets a file's modification time (links not followed).
void setModified(const QByteArray& path, const FileTimestamp& time)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone, and the second is the
    // modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time.seconds, long(time.nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct KeptCopyCase {
    const char* name;
    // Changes "keep" after the search; the tree's root is given.
    std::function<void(const QByteArray& root, const FileTimestamp& searched)> change;
    bool unchanged;
};

// A copy to keep is checked against what the search saw, for files read
// whole by their first 64 KiB, larger ones, and those read in parts.
TEST(DuplicateFinderKeptCopy, isUnchangedOnlyWhileTheCopyIsTheFileTheSearchFound)
{
    const auto overwrite = [](const QByteArray& root, const QByteArray& data) { writeFile(root + "/keep", data); };
    // Where a case rewrites the file, it then puts back the time the search saw, so that only the
    // size or the contents can give the change away.
    const std::vector<KeptCopyCase> cases = {
        {"untouched", [](const QByteArray&, const FileTimestamp&) {}, true},
        {"deleted", [](const QByteArray& root, const FileTimestamp&) { ASSERT_EQ(::unlink(QByteArray(root + "/keep").constData()), 0); }, false},
        {"a byte longer, same time",
         [&](const QByteArray& root, const FileTimestamp& searched) {
             overwrite(root, readFile(QFile::decodeName(root + "/other")) + 'x');
             setModified(root + "/keep", searched);
         },
         false},
        {"same bytes, a newer time",
         [](const QByteArray& root, const FileTimestamp& searched) {
             // Any other time counts as a change, even one nanosecond away and even an earlier
             // one. A value of 0 becomes 1, since subtracting from an unsigned 0 would wrap to an
             // invalid time.
             setModified(root + "/keep", {searched.seconds, searched.nanoseconds == 0 ? 1u : searched.nanoseconds - 1});
         },
         false},
        {"ten other bytes in the middle, same size and time",
         [&](const QByteArray& root, const FileTimestamp& searched) {
             QByteArray data = readFile(QFile::decodeName(root + "/other"));
             // The XOR with 0x55 is never zero in effect, so each of the ten bytes really changes
             // while the size stays the same.
             for (qsizetype i = data.size() / 2; i < data.size() / 2 + 10; ++i)
                 data[i] = char(data[i] ^ 0x55);
             overwrite(root, data);
             setModified(root + "/keep", searched);
         },
         false},
        {"a link to the other copy",
         [](const QByteArray& root, const FileTimestamp&) {
             // Followed, the link would show the right bytes. It is no copy of its own, though:
             // once "other" is deleted it would point nowhere.
             ASSERT_EQ(::unlink(QByteArray(root + "/keep").constData()), 0);
             ASSERT_EQ(::symlink("other", QByteArray(root + "/keep").constData()), 0);
         },
         false},
    };
    // 4 MiB above the limit, so the check of a kept copy also has to work with a digest made from
    // parts.
    const QByteArray inParts = patterned(DuplicateFinder::partLimit + (4 << 20), 'p');
    for (const QByteArray& contents : {smallFile, largeFile, inParts}) {
        for (const KeptCopyCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(contents.size()) + " bytes)");
            const DuplicateTree tree(scratch("kept"));
            tree.write("keep", contents);
            tree.write("other", contents);
            const auto groups = DuplicateFinder::findDuplicates(url(tree.root()), 1, {});
            ASSERT_TRUE(groups && groups->size() == 1);
            const DuplicateGroup& group = groups->first();
            const QUrl keep = url(tree.root() + "/keep");
            if (contents.size() <= DuplicateFinder::partLimit) {
                // Up to the part limit the group's digest is the plain SHA-256 of the file, so it
                // can be compared directly.
                EXPECT_EQ(group.digest, FileDigest::sha256Hex(keep));
            }
            // The time is kept for each file, because two copies with equal bytes usually differ
            // in it.
            ASSERT_TRUE(group.modifiedOf(keep));
            EXPECT_EQ(*group.modifiedOf(keep), FileStat::of(tree.root() + "/keep")->modified);
            c.change(tree.root(), *group.modifiedOf(keep));
            EXPECT_EQ(DuplicateFinder::isUnchanged(group, keep), c.unchanged);
            // Changing "keep" must not affect the answer for the other copy, which nobody touched.
            EXPECT_TRUE(DuplicateFinder::isUnchanged(group, url(tree.root() + "/other")));
            // A path the search did not put in the group is never reported as unchanged.
            EXPECT_FALSE(DuplicateFinder::isUnchanged(group, url(tree.root() + "/not of the group")));
        }
    }
}

} // namespace
