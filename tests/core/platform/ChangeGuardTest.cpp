#include "core/platform/ChangeGuard.h"
#include "core/platform/FileStat.h"

#include "tests/support/MappedWriter.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"

#include <QFile>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class ChangeGuardTest : public ::testing::Test {
public:
    void SetUp() override { root = QFile::encodeName(TestHome::makeScratchFolder(u"guard"_s)); }

    QByteArray at(const QByteArray& relative) const { return root + '/' + relative; }

    void write(const QByteArray& relative, const QByteArray& contents, int flags = O_TRUNC) const
    {
        const int fd = ::open(at(relative).constData(), O_WRONLY | O_CREAT | flags, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, contents.constData(), contents.size()), contents.size());
        ::close(fd);
    }

    // Sets the item's modification time back to what `read` saw, as cp -p,
    // rsync -t and touch -r do after writing.
    void putDateBack(const QByteArray& relative, const FileStat& read) const
    {
        const timespec times[2] = {{time_t(read.accessed.seconds), long(read.accessed.nanoseconds)},
                                   {time_t(read.modified.seconds), long(read.modified.nanoseconds)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(relative).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    FileStat stat(const QByteArray& relative) const
    {
        const auto st = FileStat::of(at(relative));
        EXPECT_TRUE(st.has_value()) << relative.constData();
        return st.value_or(FileStat{});
    }

    QByteArray root;
};

// What another program may do to an item between a job's read and its step,
// and what the one guard every road asks then says.
TEST_F(ChangeGuardTest, ALocalItemIsStillWhatWasReadOnlyWhileNothingChangedIt)
{
    struct Row {
        const char* what;
        bool folder;
        std::function<void(ChangeGuardTest&, const FileStat& read)> change;
        ChangeGuard::Verdict expected;
        bool byBirthTime = false; // only a birth time tells the item from the one read
        bool anotherItem = false; // another item stands at the name (ChangeGuard::sameItem)
    };
    const Row rows[] = {
        {"nothing", false, [](ChangeGuardTest&, const FileStat&) {}, ChangeGuard::Verdict::same},
        {"read only (its access time moves)", false,
         [](ChangeGuardTest& t, const FileStat&) { (void)QFile(QFile::decodeName(t.at("item"))).open(QIODevice::ReadOnly); },
         ChangeGuard::Verdict::same},
        {"rewritten the same size, its date put back", false,
         [](ChangeGuardTest& t, const FileStat& read) {
             t.write("item", "NEW-TEXT");
             t.putDateBack("item", read);
         },
         ChangeGuard::Verdict::changed},
        {"appended", false, [](ChangeGuardTest& t, const FileStat&) { t.write("item", "+more", O_APPEND); },
         ChangeGuard::Verdict::changed},
        {"replaced by another file of the same size and date", false,
         [](ChangeGuardTest& t, const FileStat& read) {
             t.write("other", "old-text");
             t.putDateBack("other", read);
             ASSERT_EQ(::rename(t.at("other").constData(), t.at("item").constData()), 0);
         },
         ChangeGuard::Verdict::changed, false, true},
        {"renamed away and back", false,
         [](ChangeGuardTest& t, const FileStat&) {
             ASSERT_EQ(::rename(t.at("item").constData(), t.at("away").constData()), 0);
             ASSERT_EQ(::rename(t.at("away").constData(), t.at("item").constData()), 0);
         },
         ChangeGuard::Verdict::changed},
        {"its permissions changed", false,
         [](ChangeGuardTest& t, const FileStat&) { ASSERT_EQ(::chmod(t.at("item").constData(), 0600), 0); },
         ChangeGuard::Verdict::changed},
        {"swapped for a link to an outside file", false,
         [](ChangeGuardTest& t, const FileStat&) {
             ASSERT_EQ(::unlink(t.at("item").constData()), 0);
             ASSERT_EQ(::symlink("/etc/hostname", t.at("item").constData()), 0);
         },
         ChangeGuard::Verdict::changed, false, true},
        {"removed", false, [](ChangeGuardTest& t, const FileStat&) { ASSERT_EQ(::unlink(t.at("item").constData()), 0); },
         ChangeGuard::Verdict::gone},
        {"a folder: a name added inside (judged entry by entry)", true,
         [](ChangeGuardTest& t, const FileStat&) { t.write("item/new.txt", "x"); }, ChangeGuard::Verdict::same},
        {"a folder swapped for a file and back", true,
         [](ChangeGuardTest& t, const FileStat&) {
             ASSERT_EQ(::rmdir(t.at("item").constData()), 0);
             t.write("item", "x");
             ASSERT_EQ(::unlink(t.at("item").constData()), 0);
             ASSERT_EQ(::mkdir(t.at("item").constData(), 0755), 0);
         },
         ChangeGuard::Verdict::changed, true, true},
        {"a folder swapped for a link", true,
         [](ChangeGuardTest& t, const FileStat&) {
             ASSERT_EQ(::rmdir(t.at("item").constData()), 0);
             ASSERT_EQ(::symlink("/tmp", t.at("item").constData()), 0);
         },
         ChangeGuard::Verdict::changed, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        (void)::unlink(at("item").constData());
        (void)::rmdir(at("item").constData());
        if (row.folder)
            ASSERT_EQ(::mkdir(at("item").constData(), 0755), 0);
        else
            write("item", "old-text");
        // A read a little later than the writing, so that a rewrite gets another change time.
        const FileStat read = stat("item");
        // A folder made anew may get the old one's inode: only its birth time tells them apart.
        if (row.byBirthTime && !read.born)
            continue;
        usleep(20'000);
        row.change(*this, read);
        EXPECT_EQ(ChangeGuard::localAt(at("item"), read), row.expected);
        if (row.expected != ChangeGuard::Verdict::gone) {
            EXPECT_EQ(ChangeGuard::sameLocal(read, stat("item")), row.expected == ChangeGuard::Verdict::same);
            // What a question showed of it: written to, it is still the item; another put at its name is not.
            EXPECT_EQ(ChangeGuard::sameItem(read, stat("item")), !row.anotherItem);
        }
        if (row.folder)
            (void)::unlink(at("item/new.txt").constData());
    }
}

TEST_F(ChangeGuardTest, ACopysSourceIsReadWholeOnlyWhileNoWriteMovedItsSizeOrTimes)
{
    write("source", "old-text");
    const int fd = ::open(at("source").constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const FileStat before = *FileStat::ofDescriptor(fd);
    EXPECT_TRUE(ChangeGuard::readWhole(before, *FileStat::ofDescriptor(fd)));
    usleep(20'000);
    write("source", "NEW-TEXT", 0); // in place, the same size
    putDateBack("source", before);
    EXPECT_FALSE(ChangeGuard::readWhole(before, *FileStat::ofDescriptor(fd)));
    ::close(fd);
}

// What another process does with a file, as a read lease on a descriptor
// open for reading tells it: a writer (a descriptor open for writing, or a
// writable mapping whose descriptor is closed) refuses the lease; a reader,
// a read-only mapping or none at all grant it, and it is let go at once.
TEST_F(ChangeGuardTest, ALeaseTellsAFileHeldOpenForWriting)
{
    using ChangeGuard::Writers;
    struct Row {
        const char* what;
        std::function<std::shared_ptr<void>(const QByteArray& path)> other;
        Writers expected;
    };
    const auto holding = [](int flags) {
        return [flags](const QByteArray& path) -> std::shared_ptr<void> {
            const int fd = ::open(path.constData(), flags | O_CLOEXEC);
            EXPECT_GE(fd, 0);
            return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
        };
    };
    const Row rows[] = {
        {"no other", [](const QByteArray&) { return std::shared_ptr<void>(); }, Writers::none},
        {"open for reading", holding(O_RDONLY), Writers::none},
        {"open for writing", holding(O_WRONLY), Writers::some},
        {"open for reading and writing", holding(O_RDWR), Writers::some},
        {"mapped writable by another process, its descriptor closed",
         [](const QByteArray& path) { return std::make_shared<MappedWriter>(path); }, Writers::some},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray name = "held" + QByteArray::number(index++);
        write(name, QByteArray(8192, 'x'));
        const auto other = row.other(at(name));
        const int fd = ::open(at(name).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ChangeGuard::writersOf(fd), row.expected);
        EXPECT_EQ(::fcntl(fd, F_GETLEASE), F_UNLCK) << "the lease is let go";
        ::close(fd);
    }
    // A writer that opens the file after the question is not kept waiting.
    const int fd = ::open(at("held0").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(ChangeGuard::writersOf(fd), Writers::none);
    const int writer = ::open(at("held0").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    ::close(writer);
    ::close(fd);
}

// The step a disk dates its files in: a nanosecond here, two seconds on
// FAT; a file dated within it (and the clock's tick) of a read may be
// written during the read without its times moving.
TEST_F(ChangeGuardTest, AFileDatedWithinItsDisksTimeStepOfAReadMayBeWrittenUnseen)
{
    write("here", "x");
    const int fd = ::open(at("here").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ChangeGuard::timeStepOf(fd), 1);
    ::close(fd);
    ::mkdir(at("stick").constData(), 0755);
    ScratchMount fat(at("stick"), QByteArray::number(16 << 20), ScratchMount::Kind::fusefatImage);
    if (fat.mounted()) {
        write("stick/there", "x");
        const int onFat = ::open(at("stick/there").constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(onFat, 0);
        EXPECT_EQ(ChangeGuard::timeStepOf(onFat), ChangeGuard::widestTimeStep);
        ::close(onFat);
    } else {
        std::fprintf(stderr, "SKIPPED LOUDLY: the FAT step: no FAT disk here: %s\n", qPrintable(fat.reason()));
    }

    const int64_t second = 1'000'000'000;
    const int64_t read = 1'700'000'010 * second;
    struct Row {
        const char* what;
        FileTimestamp modified;
        FileTimestamp changed;
        int64_t step;
        bool within;
    };
    const Row rows[] = {
        {"dated an hour before, a fine step", {1'700'000'010 - 3600, 5}, {1'700'000'010 - 3600, 5}, 1, false},
        {"changed a moment before, a fine step", {1'700'000'000, 5}, {1'700'000'009, 999'999'999}, 1, true},
        {"dated one second before, a fine step", {1'700'000'009, 5}, {1'700'000'009, 5}, 1, false},
        {"dated one second before on FAT", {1'700'000'008, 0}, {1'700'000'008, 0}, 2 * second, true},
        {"dated three seconds before on FAT", {1'700'000'006, 0}, {1'700'000'006, 0}, 2 * second, false},
        {"a whole second, a disk that says a fine step", {1'700'000'009, 0}, {1'700'000'009, 0}, 1, true},
        {"dated later than the read", {1'700'000'020, 5}, {1'700'000'020, 5}, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FileStat stat;
        stat.modified = row.modified;
        stat.changed = row.changed;
        EXPECT_EQ(ChangeGuard::datedWithin(stat, read, row.step), row.within);
    }
}

// A job that kept only when its scan began: an item changed after that
// moment, to the millisecond, is changed; one changed within it or before is not.
TEST(ChangeGuardScan, AnItemIsChangedAfterAScanBeganOnlyByALaterChangeTime)
{
    const int64_t began = 1'700'000'000'123; // milliseconds since the epoch
    const struct {
        const char* what;
        FileTimestamp changed;
        bool after;
    } cases[] = {
        {"before the scan", {1'700'000'000, 122'999'999}, false},
        {"within the scan's millisecond", {1'700'000'000, 123'999'999}, false},
        {"in the next millisecond", {1'700'000'000, 124'000'000}, true},
        {"a second later", {1'700'000'001, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileStat now;
        now.changed = c.changed;
        EXPECT_EQ(ChangeGuard::changedAfter(now, began), c.after);
    }
}

TEST_F(ChangeGuardTest, AServerItemIsStillWhatWasListedOnlyWithItsKindSizeAndDate)
{
    using Kind = ChangeGuard::Listed::Kind;
    const ChangeGuard::Listed file{Kind::file, 10, u"2026-12-16T10:00:00Z"_s};
    const ChangeGuard::Listed folder{Kind::folder, std::nullopt, u"2026-12-16T10:00:00Z"_s};
    struct Row {
        const char* what;
        ChangeGuard::Listed read;
        std::optional<ChangeGuard::Listed> now;
        ChangeGuard::Verdict expected;
    };
    const Row rows[] = {
        {"the same file", file, file, ChangeGuard::Verdict::same},
        {"appended", file, ChangeGuard::Listed{Kind::file, 39, file.modified}, ChangeGuard::Verdict::changed},
        {"rewritten, another date", file, ChangeGuard::Listed{Kind::file, 10, u"2026-12-16T10:05:00Z"_s},
         ChangeGuard::Verdict::changed},
        {"replaced by a folder", file, ChangeGuard::Listed{Kind::folder, 10, file.modified},
         ChangeGuard::Verdict::changed},
        {"replaced by a link", file, ChangeGuard::Listed{Kind::link, 10, file.modified}, ChangeGuard::Verdict::changed},
        {"no longer listed", file, std::nullopt, ChangeGuard::Verdict::gone},
        {"a folder with a new date (its entries are judged apart)", folder,
         ChangeGuard::Listed{Kind::folder, std::nullopt, u"2026-12-16T11:00:00Z"_s}, ChangeGuard::Verdict::same},
        {"a folder replaced by a file", folder, ChangeGuard::Listed{Kind::file, 0, folder.modified},
         ChangeGuard::Verdict::changed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ChangeGuard::listed(row.read, row.now), row.expected);
    }
}

} // namespace
