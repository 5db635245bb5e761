// A move to another file system removes each original only while it is
// still what its copy was made from: what another program changed or added
// once its copy was made stays where it is, with its folders, and the item's
// failure names it; the item counts as moved. Run as root and as a user who
// is not root.
#include "EngineTestSupport.h"

#include "core/platform/BytePath.h"
#include "core/platform/UniqueFd.h"

#include "tests/support/MappedWriter.h"
#include "tests/support/RewritingCopyIO.h"
#include "tests/support/SecondVolume.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrowawayUser.h"

#include <QMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace EngineTest;
using namespace Qt::StringLiterals;

namespace {

// Writes `data` over the start of the file without truncating it, as an
// editor that rewrites a file in place does.
void overwriteInPlace(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::pwrite(fd, data.constData(), size_t(data.size()), 0), data.size());
    ::close(fd);
}

void appendTo(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Runs `edit` on the file at `path` and gives what is there afterwards the
// times the file had before.
void keepingItsTime(const QByteArray& path, const std::function<void()>& edit)
{
    const auto before = FileStat::of(path);
    ASSERT_TRUE(before.has_value()) << path.constData();
    edit();
    const struct timespec times[2] = {{time_t(before->accessed.seconds), long(before->accessed.nanoseconds)},
                                      {time_t(before->modified.seconds), long(before->modified.nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using Tree = QMap<QString, QByteArray>;

void movesOnlyUnchangedOriginals(const QByteArray& scratch)
{
    SecondVolume second(scratch, scratch);
    if (!second.unavailable.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no second file system for this test: " << second.unavailable.toStdString();

    const QByteArray big(3 << 20, 'o'); // copied with its progress, not by the workers
    const Tree album{{u"album"_s, "/"},          {u"album/a.txt"_s, "aaaa"},      {u"album/b.txt"_s, "bbbb"},
                     {u"album/sub"_s, "/"},      {u"album/sub/b-again"_s, "bbbb"}, {u"album/sub/c.txt"_s, "cccc"},
                     {u"album/sub/d.txt"_s, "dddd"}};
    struct Case {
        const char* what;
        QByteArray item;                                       // moved from the source folder
        QByteArray edited;                                     // below the source folder; empty: nothing
        std::function<void(const QByteArray& path)> edit;      // once every file of the item is copied
        Tree stays;                                            // the source folder afterwards
        QString message;                                       // the item's failure; empty: none
        QString rewrittenWhileRead{};                          // rewritten ("REWRITTEN") as its copy first reads it
        bool mapped = false; // `edited` mapped shared and writable from before the move, rewritten ("A") through it
        bool heldOpen = false; // `edited` held open for writing by another program from before the move, unwritten
    };
    const Case cases[] = {
        {"nothing changed", "album", {}, {}, {}, {}},
        {"a file rewritten in place, its size kept", "album", "album/a.txt",
         [](const QByteArray& path) { overwriteInPlace(path, "AAAA"); },
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "AAAA"}},
         u"1 items changed while the move ran and stay where they are: album/a.txt"_s},
        {"a file rewritten in place, its size and time kept", "album", "album/a.txt",
         [](const QByteArray& path) { keepingItsTime(path, [&] { overwriteInPlace(path, "AAAA"); }); },
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "AAAA"}},
         u"1 items changed while the move ran and stay where they are: album/a.txt"_s},
        {"a file appended to", "album", "album/a.txt", [](const QByteArray& path) { appendTo(path, "++"); },
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "aaaa++"}},
         u"1 items changed while the move ran and stay where they are: album/a.txt"_s},
        {"a file replaced by a rename, its size and time kept", "album", "album/a.txt",
         [](const QByteArray& path) {
             keepingItsTime(path, [&] {
                 writeFile(path + ".new", "AAAA");
                 ASSERT_EQ(::rename(QByteArray(path + ".new").constData(), path.constData()), 0);
             });
         },
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "AAAA"}},
         u"1 items changed while the move ran and stay where they are: album/a.txt"_s},
        {"a sub-folder's file touched", "album", "album/sub/c.txt",
         [](const QByteArray& path) { ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), nullptr, 0), 0); },
         {{u"album"_s, "/"}, {u"album/sub"_s, "/"}, {u"album/sub/c.txt"_s, "cccc"}},
         u"1 items changed while the move ran and stay where they are: album/sub/c.txt"_s},
        {"a file added to a copied folder", "album", "album/sub/c.txt",
         [](const QByteArray& path) { writeFile(BytePath::parent(path) + "/new.txt", "new"); },
         {{u"album"_s, "/"}, {u"album/sub"_s, "/"}, {u"album/sub/new.txt"_s, "new"}},
         u"1 items were added while the move ran and stay where they are: album/sub/new.txt"_s},
        {"a file rewritten as its copy read it: read again, moved as rewritten", "album", {}, {}, {}, {},
         u"album/sub/c.txt"_s},
        {"a file rewritten through a program's shared mapping, its size and times unmoved", "album", "album/a.txt",
         {}, {{u"album"_s, "/"}, {u"album/a.txt"_s, "AAAA"}},
         u"1 items are open for writing in another program, so they stay where they are: album/a.txt"_s, {}, true},
        {"a file another program holds open for writing, unchanged", "album", "album/a.txt", {},
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "aaaa"}},
         u"1 items are open for writing in another program, so they stay where they are: album/a.txt"_s, {}, false,
         true},
        {"a file held open for writing and rewritten in place", "album", "album/a.txt",
         [](const QByteArray& path) { overwriteInPlace(path, "AAAA"); },
         {{u"album"_s, "/"}, {u"album/a.txt"_s, "AAAA"}},
         u"1 items changed while the move ran and stay where they are: album/a.txt"_s, {}, false, true},
        {"a lone file rewritten in place, its size kept", "big.bin", "big.bin",
         [](const QByteArray& path) { overwriteInPlace(path, "edited"); },
         {{u"big.bin"_s, "edited" + big.mid(6)}},
         u"1 items changed while the move ran and stay where they are: big.bin"_s},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray from = scratch + "/from-" + QByteArray::number(index);
        const QByteArray to = second.folder + "/to-" + QByteArray::number(index++);
        makeFolder(from);
        makeFolder(to);
        for (auto entry = album.cbegin(); entry != album.cend(); ++entry)
            if (entry.value() == "/")
                makeFolder(from + '/' + FileOps::encodePath(entry.key()));
        writeFile(from + "/album/a.txt", "aaaa");
        writeFile(from + "/album/b.txt", "bbbb");
        ASSERT_EQ(::link(QByteArray(from + "/album/b.txt").constData(), QByteArray(from + "/album/sub/b-again").constData()), 0);
        writeFile(from + "/album/sub/c.txt", "cccc");
        writeFile(from + "/album/sub/d.txt", "dddd");
        writeFile(from + "/big.bin", big);
        Tree before = album;
        before.insert(u"big.bin"_s, big);
        if (!c.edited.isEmpty())
            TestFiles::waitPastChangeTime(from + '/' + c.edited); // an edit now gives it another change time

        // Still mapped, and being written, when the original would go.
        const auto writer = c.mapped ? std::make_unique<MappedWriter>(from + '/' + c.edited) : nullptr;
        // Open for writing, as in an editor, from before the move until after it.
        const UniqueFd held(c.heldOpen ? ::open(QByteArray(from + '/' + c.edited).constData(), O_WRONLY | O_CLOEXEC)
                                       : -1);
        ASSERT_EQ(held.isOpen(), c.heldOpen);
        const int files = c.item == "big.bin" ? 1 : 5;
        TransferEngine engine(true, nullptr);
        RewritingCopyIO io(FileOps::encodePath(c.rewrittenWhileRead.section(u'/', -1)),
                           [](const QByteArray& path, int64_t offset, int tries) {
                               if (tries == 1 && offset == 0)
                                   RewritingCopyIO::rewrite(path, "REWRITTEN", 1'600'000'000);
                           });
        if (!c.rewrittenWhileRead.isEmpty()) {
            before[c.rewrittenWhileRead] = "REWRITTEN";
            engine.setCopyIO(&io);
        }
        // Where the system wrote the mapped pages back meanwhile (a busy
        // machine does), the write through the mapping dates the file, and
        // the original then stays as changed rather than as open.
        bool writeDated = false;
        const TransferResult result = engine.run(
            TransferPlan(TransferKind::move, url(to), {item(from + '/' + c.item, to)}),
            [&, edited = false](const TransferProgress& progress) mutable {
                // On the run's thread, after the last file's copy and before the originals go.
                if ((c.edit || writer) && !edited && progress.completedItems == 0 && progress.completedFiles == files) {
                    edited = true;
                    if (writer) {
                        const QByteArray path = from + '/' + c.edited;
                        struct stat before {};
                        struct stat after {};
                        ::stat(path.constData(), &before);
                        writer->rewrite('A');
                        ::stat(path.constData(), &after);
                        writeDated = before.st_mtim.tv_sec != after.st_mtim.tv_sec
                            || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec
                            || before.st_ctim.tv_sec != after.st_ctim.tv_sec
                            || before.st_ctim.tv_nsec != after.st_ctim.tv_nsec;
                    } else {
                        c.edit(from + '/' + c.edited);
                    }
                }
            });

        // Every file arrived as it was when it was copied; the original of
        // what changed stays with its edit and its folders; the rest went.
        Tree arrived;
        Tree stays = c.stays;
        for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
            const QString item = QString::fromLatin1(c.item);
            if (entry.key() == item || entry.key().startsWith(item + u'/'))
                arrived.insert(entry.key(), entry.value());
            else
                stays.insert(entry.key(), entry.value()); // not moved
        }
        for (auto [tree, expected] : {std::pair(TestFiles::contentsBelow(FileOps::decodePath(to)), arrived),
                                      std::pair(TestFiles::contentsBelow(FileOps::decodePath(from)), stays)}) {
            // The large file by its start and size, so that a difference prints short.
            for (Tree* side : {&tree, &expected})
                if (side->contains(u"big.bin"_s))
                    (*side)[u"big.bin"_s] = side->value(u"big.bin"_s).left(8) + " and "
                        + QByteArray::number(side->value(u"big.bin"_s).size()) + " bytes";
            EXPECT_EQ(tree, expected);
        }
        EXPECT_FALSE(result.cancelled);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(result.failures.isEmpty()) << result.failures.value(0).message.toStdString();
            EXPECT_EQ(result.records.value(0).destination, url(to + '/' + c.item));
            continue;
        }
        EXPECT_EQ(result.failures.size(), 1);
        if (result.failures.size() != 1)
            continue;
        const TransferFailure& failure = result.failures[0];
        EXPECT_EQ(failure.name, QString::fromLatin1(c.item));
        if (writeDated)
            EXPECT_EQ(failure.message,
                      u"1 items changed while the move ran and stay where they are: "_s + QString::fromLatin1(c.edited));
        else
            EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.source, url(from + '/' + c.item));
        EXPECT_EQ(failure.arrivedAt, url(to + '/' + c.item));
        EXPECT_TRUE(failure.keptChanged); // no retry is to remove it
        EXPECT_EQ(failure.kind, FailureKind::other);
        // The rest moved: the item's record says where, for the log and the undo.
        EXPECT_EQ(result.records, (QList<TransferRecord>{{url(from + '/' + c.item), url(to + '/' + c.item)}}));
    }
}

TEST(TransferMoveOriginalsTest, AnOriginalChangedWhileTheMoveRanStaysWithItsFolders)
{
    movesOnlyUnchangedOriginals(scratch(u"move-originals"_s));
}

TEST(TransferMoveOriginalsTest, AsAUserWhoIsNotRoot)
{
    // The user may mount nothing: the second file system is root's, made before the rerun.
    ThrowawayUser::runAsUserWhoIsNotRoot([] { movesOnlyUnchangedOriginals(scratch(u"move-originals"_s)); },
                                         u"TransferMoveOriginalsTest.DISABLED_AsAUserWhoIsNotRootChild"_s,
                                         SecondVolume::handTo);
}

TEST(TransferMoveOriginalsTest, DISABLED_AsAUserWhoIsNotRootChild)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    movesOnlyUnchangedOriginals(scratch(u"move-originals"_s));
}

// A move to another disk whose original cannot be removed, because a
// folder of it takes no new entries, names that folder: the moved folder
// itself, a sub-folder of it, or one deep below, whichever thread of the
// removal meets it. Permissions hold only for a user who is not root.
void namesTheFolderThatKeepsAnOriginal(const QByteArray& scratch)
{
    SecondVolume second(scratch, scratch);
    if (!second.unavailable.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no second file system for this test: " << second.unavailable.toStdString();
    const QByteArray folders[] = {"album", "album/sub", "album/a", "album/a/b", "album/a/b/c", "album/a/b/c/d"};
    const QByteArray files[] = {"album/top.txt", "album/sub/k.txt", "album/a/b/c/d/deep.txt"};
    const struct {
        const char* what;
        QByteArray locked; // below the source folder
        QByteArray stays;  // the file it keeps
    } cases[] = {
        {"the moved folder itself", "album", "album/top.txt"},
        {"a sub-folder of it", "album/sub", "album/sub/k.txt"},
        {"a folder four levels down", "album/a/b/c/d", "album/a/b/c/d/deep.txt"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray from = scratch + "/locked-" + QByteArray::number(index);
        const QByteArray to = second.folder + "/locked-" + QByteArray::number(index++);
        makeFolder(from);
        makeFolder(to);
        for (const QByteArray& folder : folders)
            makeFolder(from + '/' + folder);
        for (const QByteArray& file : files)
            writeFile(from + '/' + file, file);
        const QByteArray locked = from + '/' + c.locked;
        ASSERT_EQ(::chmod(locked.constData(), 0555), 0);

        TransferEngine engine(true, nullptr);
        const TransferResult result =
            engine.run(TransferPlan(TransferKind::move, url(to), {item(from + "/album", to)}), {});
        ASSERT_EQ(::chmod(locked.constData(), 0755), 0);

        ASSERT_EQ(result.failures.size(), 1);
        const TransferFailure& failure = result.failures[0];
        EXPECT_EQ(failure.message,
                  u"album was copied, but the original could not be removed. You don’t have permission to add, "
                  u"rename or delete items in the folder “%1”."_s.arg(FileOps::decodePath(locked)));
        EXPECT_EQ(failure.kind, FailureKind::permission);
        EXPECT_EQ(failure.arrivedAt, url(to + "/album"));
        // The folder a retry waits for, until it takes changes again.
        EXPECT_EQ(failure.refusedIn, url(locked));
        for (const QByteArray& file : files)
            EXPECT_EQ(readFile(to + '/' + file), file) << "the copy arrived whole: " << file.constData();
        EXPECT_EQ(readFile(from + '/' + c.stays), c.stays) << "what the locked folder holds stays";
    }
}

TEST(TransferMoveOriginalsTest, ARemovalRefusedDeepInsideNamesTheFolderThatRefused)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(
        [] { namesTheFolderThatKeepsAnOriginal(scratch(u"move-locked"_s)); },
        u"TransferMoveOriginalsTest.DISABLED_ARemovalRefusedDeepInsideChild"_s, SecondVolume::handTo);
}

TEST(TransferMoveOriginalsTest, DISABLED_ARemovalRefusedDeepInsideChild)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    namesTheFolderThatKeepsAnOriginal(scratch(u"move-locked"_s));
}

} // namespace
