/*
 * Checks how a planned copy or move is presented before it runs: title, locations, conflicts,
 * sizes, room needed and free-space warning, then what confirming or cancelling does. Most tests
 * write real files below a scratch root, turn them into a TransferPlan, build a
 * TransferConfirmView on it, wait for the measuring and compare its texts and numbers. Later tests
 * reach the same view through FileOperationsController or TransferConfirmDialog and read the
 * widgets. The recorded folder sizes and the free-space query outlive a test, so the tests that
 * set them clear them at their end.
 */
#include "app/fileops/TransferConfirmView.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/FileOperationsController.h"
#include "app/fileops/TransferConfirmDialog.h"
#include "app/localization/Localization.h"
#include "app/looks/MiddleElidedLabel.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeStore.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// By convention a holds the sources and b is the destination, while c gives a second source
// location. The tests that mount a volume add a folder t of their own. Expected paths and URLs go
// through path() and url(), so both sides of a comparison start from the same root.
class TransferConfirmViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // canonicalPath() resolves symbolic links, so the root has one spelling when the tests
        // compare it with text the view shows. It returns an empty string for a folder that does
        // not exist, so the folder has to be made first.
        root_ = QDir(TestHome::makeScratchFolder(u"confirm"_s)).canonicalPath();
        for (const char* name : {"a", "b", "c"})
            ASSERT_TRUE(QDir().mkpath(root_ + u'/' + QLatin1String(name)));
    }

    QString path(const QString& relative) const { return root_ + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // Missing parent folders are made on the way, so a path such as a/small/deeper/empty also
    // creates both folders. An existing file is truncated and written anew. The default of 4 bytes
    // is what the size checks count on when they pass no size.
    QUrl makeFile(const QString& relative, qint64 size = 4) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The data may still sit in QFile's buffer here. The file is closed when it goes out of
        // scope at the return, so a caller that measures afterwards finds the full size.
        file.write(QByteArray(size, 'x'));
        return url(relative);
    }
    QUrl makeFolder(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return url(relative);
    }
    // A planning failure is recorded as a test failure, and the test then goes on with an empty
    // plan, because value() on a result without one would not give a plan. A caller that indexes
    // into the items has to expect that.
    static TransferPlan plan(TransferKind kind, const QList<QUrl>& sources, const QUrl& to)
    {
        const auto planned = TransferPlanner::plan(kind, sources, to);
        EXPECT_TRUE(planned.has_value());
        return planned.value_or(TransferPlan());
    }
    // An empty free means that the free space is unknown, which is different from 0 bytes. The
    // default confirm callback is empty, so a test that calls confirm() passes its own; the cancel
    // callback here does nothing.
    static std::shared_ptr<TransferConfirmView> view(const TransferPlan& plan, std::optional<int64_t> free = {},
                                                     TransferConfirmView::Confirm confirm = {})
    {
        return std::make_shared<TransferConfirmView>(plan, free, std::move(confirm), [] {});
    }
    // The block size the destination's volume allocates in.
    static int64_t blockSizeOf(const QString& folder)
    {
        // Zeroed first, so that a failing statvfs yields a block size of 0 rather than a random
        // number. The callers' ASSERT on the block size then stops the test before it computes
        // with it.
        struct statvfs info {};
        EXPECT_EQ(::statvfs(QFile::encodeName(folder).constData(), &info), 0);
        // Block counts on a volume are given in f_frsize units; f_bsize steps in only where the
        // volume reports no fragment size.
        return int64_t(info.f_frsize > 0 ? info.f_frsize : info.f_bsize);
    }
    // Sizes arrive while the event loop runs, which qWaitFor keeps going. An ASSERT leaves only
    // the function it stands in, so after a timeout the calling test continues with whatever sizes
    // there are.
    static void measure(TransferConfirmView& view)
    {
        view.startMeasuring();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.measuring(); }, vorelWaitMilliseconds(20000)));
    }

    QString root_;
};


TEST_F(TransferConfirmViewTest, ShowsTheConflictPartOnlyForConflicts)
{
    // The two sources lie in different folders, which is why the sheet says "2 locations". The
    // second plan below takes both from a and so shows that folder's path.
    const QUrl one = makeFile(u"a/one.txt"_s);
    const QUrl two = makeFile(u"c/two.txt"_s);
    auto plain = view(plan(TransferKind::copy, {one, two}, url(u"b"_s)));
    EXPECT_EQ(plain->title(), u"Copy 2 items (one.txt, two.txt)"_s);
    EXPECT_EQ(plain->fromText(), u"2 locations"_s);
    EXPECT_EQ(plain->toText(), path(u"b"_s));
    EXPECT_TRUE(plain->conflictIndexes().isEmpty());
    EXPECT_FALSE(plain->showsMergeRule());
    EXPECT_FALSE(plain->showsTrashNote());
    EXPECT_TRUE(plain->canConfirm());
    EXPECT_EQ(plain->sizeText(), u"Calculating…"_s);
    measure(*plain);
    // Two files of the default 4 bytes make 8.
    EXPECT_EQ(plain->sizeText(), TransferConfirmView::byteCount(8));

    // These are written only after the first plan was checked, so one.txt turns from a plain item
    // into a conflict for the second plan. Both conflicts start out as skip.
    makeFile(u"b/one.txt"_s);
    makeFile(u"b/three.txt"_s);
    const QUrl three = makeFile(u"a/three.txt"_s);
    auto clashing = view(plan(TransferKind::move, {one, three}, url(u"b"_s)));
    EXPECT_EQ(clashing->title(), u"Move 2 items (one.txt, three.txt)"_s);
    EXPECT_EQ(clashing->fromText(), path(u"a"_s));
    EXPECT_EQ(clashing->conflictIndexes(), (QList<qsizetype>{0, 1}));
    EXPECT_EQ(clashing->conflictHeader(), u"2 items with the same name already exist"_s);
    EXPECT_FALSE(clashing->canConfirm()); // every item a skipped conflict
    EXPECT_EQ(clashing->allChoices(), (QList<ConflictResolution>{ConflictResolution::skip, ConflictResolution::replace,
                                                                 ConflictResolution::keepBoth}));
    // One item that is not skipped is enough to allow confirming, and one replacement is enough
    // for the Trash note. Row 0 stays on skip.
    clashing->setResolution(1, ConflictResolution::replace);
    EXPECT_TRUE(clashing->canConfirm());
    EXPECT_TRUE(clashing->showsTrashNote());
    EXPECT_TRUE(clashing->conflictDetails(0).startsWith(u"New: "_s));
    EXPECT_TRUE(clashing->conflictDetails(0).contains(u" · Existing: "_s));
    // Rows do not move "Apply to all".
    EXPECT_EQ(clashing->allResolution(), ConflictResolution::skip);
}

TEST_F(TransferConfirmViewTest, WarnsOfFreeSpaceOnlyWhenTheTransferNeedsIt)
{
    // A file of 1000 bytes takes a whole block of the destination.
    const QUrl source = makeFile(u"a/big.bin"_s, 1000);
    const int64_t block = blockSizeOf(path(u"b"_s));
    // The first case needs a number between the file's bytes and its block. With blocks of 4096
    // the free space is 4095: the 1000 bytes would fit, the block does not, and the warning has to
    // appear.
    ASSERT_GT(block, 1000);
    struct Case {
        const char* label;
        TransferKind kind;
        std::optional<int64_t> free;
        bool warns;
    };
    // The cases cover both sides of the limit: block - 1 warns, block itself does not. Unknown
    // free space gives nothing to compare with, and a move on one volume needs no new room, so
    // even 10 free bytes raise no warning.
    const QList<Case> cases = {
        {"copy, more than the bytes but less than the block", TransferKind::copy, block - 1, true},
        {"copy, exactly the block", TransferKind::copy, block, false},
        {"copy, free space unknown", TransferKind::copy, std::nullopt, false},
        {"move on one volume", TransferKind::move, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto v = view(plan(c.kind, {source}, url(u"b"_s)), c.free);
        EXPECT_FALSE(v->freeSpaceWarning().has_value()); // no size yet
        measure(*v);
        EXPECT_EQ(v->freeSpaceWarning().has_value(), c.warns);
        if (c.warns) {
            EXPECT_EQ(*v->freeSpaceWarning(), u"The destination may not have enough free space (%1 available)."_s.arg(
                                                  TransferConfirmView::byteCount(*c.free)));
            EXPECT_EQ(v->sizeText(), TransferConfirmView::byteCount(1000)); // the bytes, not the room weighed
        }
    }
}

// 2000 files of 100 bytes weigh 200 kB but take 2000 blocks, and every
// folder takes one more: a 4 MB disk cannot hold them.
TEST_F(TransferConfirmViewTest, ManySmallFilesTakeABlockEachAndEveryFolderOneMore)
{
    for (int i = 0; i < 2000; ++i)
        makeFile(u"a/small/%1.txt"_s.arg(i), 100);
    // The empty file takes no block, but the folder made for it does. It makes the difference
    // between one and two folder blocks in the room computed below.
    makeFile(u"a/small/deeper/empty"_s, 0);
    const int64_t block = blockSizeOf(path(u"b"_s));
    ASSERT_GT(block, 100);
    // 2000 blocks for the files and 2 for the folders small and deeper. With blocks of 4096 that
    // is 8,200,192 bytes for 200,000 bytes of content. The 4,000,000 case lies between the two and
    // so warns only where blocks are 2 KiB or larger.
    const int64_t room = 2000 * block + 2 * block;
    const struct {
        const char* label;
        int64_t free;
        bool warns;
    } cases[] = {
        {"a 4 MB disk", 4'000'000, true},
        {"one byte short of the folders' blocks", room - 1, true},
        {"room for every block", room, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto v = view(plan(TransferKind::copy, {url(u"a/small"_s)}, url(u"b"_s)), c.free);
        measure(*v);
        EXPECT_EQ(v->plan().items.first().byteSize, 200'000); // the job still counts bytes
        EXPECT_EQ(v->sizeText(), TransferConfirmView::byteCount(200'000));
        EXPECT_EQ(v->freeSpaceWarning().has_value(), c.warns);
    }
}

TEST_F(TransferConfirmViewTest, ARecordedFolderSizeIsTakenAsItIs)
{
    // Walking the folder would give 10 bytes. The record says 5000, so the size found afterwards
    // tells which of the two was used.
    makeFile(u"a/photos/1.jpg"_s, 10);
    const QUrl photos = url(u"a/photos"_s);
    // What the panes recorded earlier, though the folder holds less now.
    FolderSizeCache::shared().store().setSize(FolderSize{5000, 3, 0}, path(u"a/photos"_s));
    auto v = view(plan(TransferKind::copy, {photos}, url(u"b"_s)));
    measure(*v);
    EXPECT_EQ(v->plan().items.first().byteSize, 5000);
    // The cache is shared by the whole process, so the made-up size is taken out again rather than
    // left for later tests.
    FolderSizeCache::shared().store().setSize(std::nullopt, path(u"a/photos"_s));
}

TEST_F(TransferConfirmViewTest, AnItemThatCannotBeMeasuredLeavesTheSizeUnknown)
{
    const QUrl gone = url(u"a/gone.txt"_s);
    const QUrl later = makeFile(u"a/later.txt"_s);
    // The plan is put together by hand, because gone.txt never existed and plan() expects the
    // planner to succeed. The missing item comes first, so that the readable one after it shows
    // whether measuring went on.
    TransferPlan p(TransferKind::copy, url(u"b"_s),
                   {TransferItem{gone, url(u"b/gone.txt"_s)}, TransferItem{later, url(u"b/later.txt"_s)}});
    auto v = view(p);
    measure(*v);
    EXPECT_EQ(v->sizeText(), u"Unknown"_s);
    EXPECT_FALSE(v->plan().items[1].byteSize.has_value()); // not measured after the failure
}

// What the sheet shows of a mixed plan (files, an empty file, a folder tree,
// a link, a folder whose size the panes recorded, a conflict), as it always
// has: the byte sizes, the size row, the room weighed and the warning, also
// after a conflict's choice changes. Room is in blocks of the destination.
TEST_F(TransferConfirmViewTest, TheSizesShownOfAMixedPlanStayAsTheyWere)
{
    // The order matters: the expected sizes below follow it, and index 6 is the clash that the
    // loop changes. The link is only named here and made further down, before any plan is built.
    const QList<QUrl> sources = {
        makeFile(u"a/one.bin"_s, 1000),     makeFile(u"a/two.bin"_s, 5000), makeFile(u"a/empty"_s, 0),
        makeFolder(u"a/tree"_s),            url(u"a/link"_s),              makeFolder(u"a/recorded"_s),
        makeFile(u"a/clash.txt"_s, 300),
    };
    makeFile(u"a/tree/x"_s, 100);
    makeFile(u"a/tree/y"_s, 10000);
    makeFile(u"a/tree/deep/z"_s, 1);
    // The target is relative and so resolves inside a, to the file of 1000 bytes. The expected
    // size of the link is 0, which shows that it is not followed.
    ASSERT_EQ(::symlink("one.bin", QFile::encodeName(path(u"a/link"_s)).constData()), 0);
    makeFile(u"a/recorded/f"_s, 10);
    makeFile(u"b/clash.txt"_s, 1);
    FolderSizeCache::shared().store().setSize(FolderSize{7777, 3, 0}, path(u"a/recorded"_s));
    const int64_t block = blockSizeOf(path(u"b"_s));
    // The 12 blocks are 1 for one.bin, 2 for two.bin, 7 for the tree and 2 for the recorded 7777
    // bytes, with none for the empty file and the link. The tree takes 1 for x, 3 for the 10,000
    // bytes of y, 1 for z and 2 for its two folders. Replacing the clash adds a thirteenth.
    ASSERT_EQ(block, 4096) << "the blocks below are counted for 4 KiB";

    struct Case {
        const char* label;
        TransferKind kind;
        std::optional<int64_t> free;
        bool replaceClash;
        QList<std::optional<int64_t>> byteSizes;
        int64_t bytes;
        int64_t room;
        bool warns;
    };
    // One entry per source. The tree is 100 + 10000 + 1 = 10101. The clash's 300 bytes are
    // measured even while it is skipped; only the total leaves them out, so it is 23878 without
    // them and 24178 with them.
    const QList<std::optional<int64_t>> sizes = {1000, 5000, 0, 10101, 0, 7777, 300};
    // Room is counted in blocks only for a copy whose free space is known; with unknown free
    // space, and for the move, it equals the bytes. The case with 24179 free has one byte more
    // than the content and still warns, because 13 blocks are 53,248 bytes.
    const QList<Case> cases = {
        {"copy, free space unknown", TransferKind::copy, std::nullopt, false, sizes, 23878, 23878, false},
        {"copy, room for every block", TransferKind::copy, 12 * block, false, sizes, 23878, 12 * block, false},
        {"copy, one byte short", TransferKind::copy, 12 * block - 1, false, sizes, 23878, 12 * block, true},
        {"copy, the clash replaced", TransferKind::copy, 12 * block, true, sizes, 24178, 13 * block, true},
        {"copy, more than the bytes", TransferKind::copy, 24179, true, sizes, 24178, 13 * block, true},
        {"move on one volume", TransferKind::move, 10, true, sizes, 24178, 24178, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto v = view(plan(c.kind, sources, url(u"b"_s)), c.free);
        EXPECT_EQ(v->sizeText(), u"Calculating…"_s);
        measure(*v);
        // The choice changes only after the measuring, so the total, the room and the warning have
        // to follow from the sizes already known. No second measuring is started.
        if (c.replaceClash)
            v->setResolution(6, ConflictResolution::replace);
        QList<std::optional<int64_t>> measured;
        for (const TransferItem& item : v->plan().items)
            measured.append(item.byteSize);
        EXPECT_EQ(measured, c.byteSizes);
        EXPECT_EQ(v->plan().totalBytes(), c.bytes);
        EXPECT_EQ(v->sizeText(), TransferConfirmView::byteCount(c.bytes));
        EXPECT_EQ(v->roomNeeded(), c.room);
        EXPECT_EQ(v->freeSpaceWarning().has_value(), c.warns);
        // Skipping the clash again takes its bytes and room back out.
        v->setResolution(6, ConflictResolution::skip);
        EXPECT_EQ(v->plan().totalBytes(), 23878);
        EXPECT_EQ(v->sizeText(), TransferConfirmView::byteCount(23878));
        // Cases that weighed plain bytes fall back to the bytes without the clash, the others to
        // 12 blocks. Equal room and bytes in the case's own numbers tell the two kinds apart.
        EXPECT_EQ(v->roomNeeded(), c.room == c.bytes ? 23878 : 12 * block);
    }

    // An item that cannot be measured leaves the rest unmeasured, whatever comes after.
    auto broken = view(plan(TransferKind::copy, sources, url(u"b"_s)), 12 * block);
    // Removed after planning, so the plan still has all seven items and the failure comes up at
    // index 1 while measuring. The item before it keeps its 1000 bytes, the five after it and the
    // failed one stay empty.
    ASSERT_TRUE(QFile::remove(path(u"a/two.bin"_s)));
    measure(*broken);
    QList<std::optional<int64_t>> measured;
    for (const TransferItem& item : broken->plan().items)
        measured.append(item.byteSize);
    EXPECT_EQ(measured, (QList<std::optional<int64_t>>{1000, {}, {}, {}, {}, {}, {}}));
    EXPECT_EQ(broken->sizeText(), u"Unknown"_s);
    // Without every size there is no room figure, and so no warning either, although the free
    // space is known.
    EXPECT_EQ(broken->roomNeeded(), std::nullopt);
    EXPECT_FALSE(broken->freeSpaceWarning().has_value());
    FolderSizeCache::shared().store().setSize(std::nullopt, path(u"a/recorded"_s));
}

TEST_F(TransferConfirmViewTest, MergeAppliesWhereItCanAndAFailedExpansionStaysOpen)
{
    makeFile(u"a/photos/1.jpg"_s);
    makeFile(u"b/photos/2.jpg"_s);
    const QUrl file = makeFile(u"a/notes.txt"_s);
    makeFile(u"b/notes.txt"_s);
    // The confirm callback writes here by reference. It stays empty as long as the view has not
    // handed over a plan, which is how the failed attempt is told from the successful one.
    std::optional<TransferPlan> confirmed;
    auto v = view(plan(TransferKind::copy, {url(u"a/photos"_s), file}, url(u"b"_s)), {},
                  [&](const TransferPlan& plan) { confirmed = plan; });
    EXPECT_EQ(v->allChoices().last(), ConflictResolution::merge);
    EXPECT_EQ(v->choices(0).last(), ConflictResolution::merge);
    EXPECT_EQ(v->choices(1).last(), ConflictResolution::keepBoth);

    // Merge is offered for a folder that meets a folder, not for the file notes.txt. Applied to
    // all, it falls back to keepBoth on the file instead of leaving it at skip.
    v->setAllResolution(ConflictResolution::merge);
    EXPECT_EQ(v->plan().items[0].resolution, ConflictResolution::merge);
    EXPECT_EQ(v->plan().items[1].resolution, ConflictResolution::keepBoth);
    EXPECT_TRUE(v->showsMergeRule());
    EXPECT_FALSE(v->showsTrashNote());
    // No item is set to replace, yet this rule can replace files inside the merged folder, so the
    // Trash note has to show.
    v->setMergeRule(MergeFileRule::replaceIfNewer);
    EXPECT_TRUE(v->showsTrashNote());

    // The merged folder cannot be read by the time the user confirms. Root
    // reads everything: it confirms as nobody, with the way there open to it.
    const QByteArray photos = path(u"a/photos"_s).toUtf8();
    const bool root = ::geteuid() == 0;
    if (root) {
        // Opens each folder from the scratch root up to the test home for passing through.
        // Otherwise the unprivileged user would already fail on the way, and not at photos, which
        // is the folder under test.
        for (QString folder = root_; folder.startsWith(TestHome::path()); folder = QFileInfo(folder).path())
            ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::chmod(photos.constData(), 0700), 0);
        // Only the effective user changes. The real and saved IDs remain root's, which is what
        // allows the switch back after confirm(); every test after this one depends on that
        // switch.
        ASSERT_EQ(::seteuid(65534), 0);
    } else {
        ASSERT_EQ(::chmod(photos.constData(), 0), 0);
    }
    v->confirm();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    // Made readable before the checks, so that a failing ASSERT does not leave a closed folder
    // behind, and so that the second confirm() can succeed.
    ASSERT_EQ(::chmod(photos.constData(), 0755), 0);
    EXPECT_FALSE(confirmed.has_value());
    ASSERT_TRUE(v->errorMessage().has_value());
    EXPECT_FALSE(v->errorMessage()->isEmpty());
    // The failed attempt must leave the plan as it was, with the folder still one item, or there
    // would be nothing sound to retry.
    EXPECT_EQ(v->plan().items.size(), 2);

    // The same view is confirmed again. Now the merged folder is expanded: the plan handed over
    // starts with the file inside photos, and the folder itself is listed in mergedSourceFolders.
    v->confirm();
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_FALSE(confirmed->mergedSourceFolders.isEmpty());
    EXPECT_EQ(confirmed->items.first().source, url(u"a/photos/1.jpg"_s));
}

TEST_F(TransferConfirmViewTest, ANearlyFullVolumeWarnsForACopyButNotForAMoveOnIt)
{
    const QByteArray mountPoint = path(u"t"_s).toUtf8();
    ASSERT_TRUE(QDir().mkpath(path(u"t"_s)));
    // On a volume of 1 MiB a file of 700 KiB leaves at most 324 KiB. A second copy cannot fit,
    // while a move into a subfolder of the same volume needs no more room.
    ScratchMount tmpfs(mountPoint, "1m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.reason().toStdString();
    const QUrl big = makeFile(u"t/big.bin"_s, 700 * 1024);
    makeFolder(u"t/into"_s);
    QWidget window;
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"b"_s));
    for (const TransferKind kind : {TransferKind::copy, TransferKind::move}) {
        FileOperationsController controller(&model, &window);
        // The last argument asks for the sheet in any case; the tests below pass false, as a paste
        // does. No free-space query is set here, so the number comes from the mounted volume.
        controller.transfer({big}, kind, url(u"t/into"_s), true);
        const auto v = controller.transferConfirmation();
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v->measuring(); }, vorelWaitMilliseconds(20000)));
        EXPECT_EQ(v->freeSpaceWarning().has_value(), kind == TransferKind::copy) << toString(kind).toStdString();
        // The sheet is dismissed unanswered, so the copy never runs and the move case finds
        // big.bin in place and into empty.
        controller.dismissSheet();
    }
}

// A paste, a drop or the DOS prompt do not ask first; but one that needs more
// room than its destination's volume has left asks with the sheet and its
// free-space warning before anything is written. The rest go at once.
TEST_F(TransferConfirmViewTest, AnUnconfirmedTransferThatMayNotFitAsksBeforeAnythingIsWritten)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"b"_s));
    // Both asking cases exceed the free space by bytes alone: 5500 against 4000, and 2 × 5500 =
    // 11,000 against 8000. Each case has its own source name, so an item that arrived for one
    // cannot pass for another.
    const struct {
        const char* name;
        QString source; // under a/, 5500 bytes; a folder holds two such files
        TransferKind kind;
        std::optional<qint64> free;
        bool asks;
    } cases[] = {
        {"a file larger than the free space", u"big.bin"_s, TransferKind::copy, 4000, true},
        {"a folder larger than the free space", u"folder"_s, TransferKind::copy, 8000, true},
        {"a file that fits", u"fits.bin"_s, TransferKind::copy, 100'000, false},
        {"free space unknown", u"unknown.bin"_s, TransferKind::copy, std::nullopt, false},
        {"a move within the volume takes no room", u"moved.bin"_s, TransferKind::move, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.source == u"folder"_s) {
            makeFile(u"a/folder/one.bin"_s, 5500);
            makeFile(u"a/folder/two.bin"_s, 5500);
        } else {
            makeFile(u"a/"_s + c.source, 5500);
        }
        const QString arrived = path(u"b/"_s + c.source);
        // The query is static and applies to every controller, so it is set before the transfer
        // starts. The value is copied into the lambda, which is still installed when this round of
        // the loop is over.
        FileOperationsController::setFreeSpaceQuery([free = c.free](const QUrl&) { return free; });
        FileOperationsController controller(&model, &window);
        controller.transfer({url(u"a/"_s + c.source)}, c.kind, url(u"b"_s), false);
        // Waits for either outcome, so a transfer that wrongly starts, or wrongly asks, ends the
        // wait and fails in a check instead of running into the timeout.
        VOREL_WAIT_UNTIL(controller.sheet() != nullptr || QFileInfo::exists(arrived));
        if (!c.asks) {
            // The file can exist before its content is complete, hence the wait for the size. This
            // works because the cases that do not ask are all single files.
            VOREL_WAIT_UNTIL(QFileInfo(arrived).size() == 5500);
            EXPECT_EQ(controller.sheet(), nullptr);
            continue;
        }
        // Asked before a byte is written, with the measured size and the warning.
        EXPECT_FALSE(QFileInfo::exists(arrived));
        const auto v = controller.transferConfirmation();
        ASSERT_NE(v, nullptr);
        VOREL_WAIT_UNTIL(!v->measuring());
        // The labels are read right after the view has finished measuring; this lets pending
        // updates reach the sheet first.
        QCoreApplication::processEvents();
        QStringList texts;
        // Labels that are currently hidden are found as well, so only those visible within the
        // sheet count as shown.
        for (const QLabel* label : controller.sheet()->findChildren<QLabel*>())
            if (label->isVisibleTo(controller.sheet()))
                texts.append(label->text());
        EXPECT_TRUE(texts.contains(u"The destination may not have enough free space (%1 available)."_s.arg(
            TransferConfirmView::byteCount(*c.free))))
            << texts.join(u" | "_s).toStdString();
        // Escape answers it: nothing is queued or written.
        QDialog* sheet = controller.sheet();
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_EQ(controller.transferConfirmation(), nullptr);
        // Gives a wrongly queued transfer time to write something before its absence is checked.
        QTest::qWait(200);
        EXPECT_FALSE(QFileInfo::exists(arrived));
    }
    // An empty function takes the override out again, so that tests using a real volume get its
    // real free space.
    FileOperationsController::setFreeSpaceQuery({});
}

// The same onto a real 4 MB disk: the paste asks before a byte is written.
TEST_F(TransferConfirmViewTest, ManySmallFilesOntoASmallDiskAskBeforeAnythingIsWritten)
{
    const QByteArray mountPoint = path(u"t"_s).toUtf8();
    ASSERT_TRUE(QDir().mkpath(path(u"t"_s)));
    // The 200,000 bytes of content would fit into 4 MiB. With blocks of 4 KiB the volume has 1024
    // of them, while 2000 files and their folder ask for 2001.
    ScratchMount tmpfs(mountPoint, "4m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.reason().toStdString();
    for (int i = 0; i < 2000; ++i)
        makeFile(u"a/small/%1.txt"_s.arg(i), 100);
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"t"_s));
    FileOperationsController controller(&model, &window);
    controller.transfer({url(u"a/small"_s)}, TransferKind::copy, url(u"t"_s), false);
    VOREL_WAIT_UNTIL(controller.sheet() != nullptr || QFileInfo::exists(path(u"t/small"_s)));
    ASSERT_NE(controller.sheet(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path(u"t/small"_s)));
    const auto v = controller.transferConfirmation();
    ASSERT_NE(v, nullptr);
    VOREL_WAIT_UNTIL(!v->measuring());
    EXPECT_TRUE(v->freeSpaceWarning().has_value());
    QTest::keyClick(controller.sheet(), Qt::Key_Escape);
    EXPECT_EQ(controller.transferConfirmation(), nullptr);
}

// A paste of 100,000 files onto a disk too small for them: the sheet gets
// their size and the free-space warning, and is redrawn in slices of sizes,
// not once per item.
TEST_F(TransferConfirmViewTest, TheSizeAndWarningOfAHundredThousandItemsArrive)
{
    constexpr int count = 100'000;
    QList<QUrl> sources;
    sources.reserve(count);
    int64_t bytes = 0;
    const QByteArray folder = QFile::encodeName(path(u"a"_s));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = folder + "/item-" + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Sizes run from 1 to 7 and must not exceed the seven characters written below. The total
        // comes to 399,995 bytes: 14,285 full rounds of 28, and 15 for the last five files.
        const int size = 1 + i % 7;
        ASSERT_EQ(::write(fd, "1234567", size), size);
        ::close(fd);
        bytes += size;
        sources.append(QUrl::fromLocalFile(QFile::decodeName(name)));
    }
    const int64_t block = blockSizeOf(path(u"b"_s));
    // Each file takes one block however small it is, so the room needed is count * block and the
    // free space is a single byte less. The content itself would fit many times over.
    const qint64 free = count * block - 1; // one block short
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"b"_s));
    FileOperationsController::setFreeSpaceQuery([free](const QUrl&) { return free; });
    FileOperationsController controller(&model, &window);
    controller.transfer(sources, TransferKind::copy, url(u"b"_s), false);
    ASSERT_NE(controller.sheet(), nullptr);
    const auto v = controller.transferConfirmation();
    ASSERT_NE(v, nullptr);
    // Attached before the event loop runs again, so it counts the redraws that come while the
    // sizes arrive.
    QSignalSpy redraws(v.get(), &TransferConfirmView::sizesChanged);
    VOREL_WAIT_UNTIL(!v->measuring(), 60000);
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QLabel* label : controller.sheet()->findChildren<QLabel*>())
        if (label->isVisibleTo(controller.sheet()))
            texts.append(label->text());
    EXPECT_TRUE(texts.contains(TransferConfirmView::byteCount(bytes))) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(
        u"The destination may not have enough free space (%1 available)."_s.arg(TransferConfirmView::byteCount(free))))
        << texts.join(u" | "_s).toStdString();
    EXPECT_EQ(v->roomNeeded(), count * block);
    // For 100,000 items this allows fewer than 1000 redraws.
    EXPECT_LT(redraws.count(), count / 100) << "the sheet is redrawn per slice of sizes, not per item";
    QTest::keyClick(controller.sheet(), Qt::Key_Escape);
    FileOperationsController::setFreeSpaceQuery({});
}

TEST_F(TransferConfirmViewTest, TheSheetDrawsTitleRowsPickersAndNotes)
{
    makeFile(u"a/photos/1.jpg"_s);
    makeFile(u"b/photos/2.jpg"_s);
    for (const QString& name : {u"notes.txt"_s, u"plan.pdf"_s}) {
        makeFile(u"a/"_s + name, 2000);
        makeFile(u"b/"_s + name, 1000);
    }
    makeFile(u"a/new.txt"_s);
    QWidget window;
    window.setWindowTitle(u"Vorel"_s);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"b"_s));
    FileOperationsController controller(&model, &window);
    // Three of the four items clash, so the sheet comes up although no confirmation was asked for.
    // The title names the first three sources and shortens the fourth to an ellipsis.
    controller.transfer({url(u"a/photos"_s), url(u"a/notes.txt"_s), url(u"a/plan.pdf"_s), url(u"a/new.txt"_s)},
                        TransferKind::copy, url(u"b"_s), false);
    const auto v = controller.transferConfirmation();
    ASSERT_NE(v, nullptr);
    QDialog* sheet = controller.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->measuring(); }, vorelWaitMilliseconds(20000)));
    // The choice for all comes first, as it would overwrite the single row. Together they bring up
    // every optional part: merging photos shows the merge rule, replacing notes.txt shows the
    // Trash note.
    v->setAllResolution(ConflictResolution::merge);
    v->setResolution(1, ConflictResolution::replace);

    const auto visibleTexts = [&] {
        QStringList texts;
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            if (label->isVisibleTo(sheet) && !label->text().isEmpty())
                texts.append(label->text());
        return texts;
    };
    const QStringList texts = visibleTexts();
    EXPECT_TRUE(texts.contains(u"Copy 4 items (photos, notes.txt, plan.pdf, …)"_s));
    EXPECT_TRUE(texts.contains(path(u"a"_s)));
    EXPECT_TRUE(texts.contains(u"3 items with the same name already exist"_s));
    EXPECT_TRUE(texts.contains(u"Files with the same name inside merged folders"_s));
    EXPECT_TRUE(texts.contains(
        u"Replaced items are moved to the Trash. On volumes without a Trash they are replaced and cannot be recovered."_s));
    int visiblePickers = 0;
    for (const QComboBox* box : sheet->findChildren<QComboBox*>())
        visiblePickers += box->isVisibleTo(sheet) ? 1 : 0;
    EXPECT_EQ(visiblePickers, 5); // Apply to all, three rows, the merge rule

    // For a look at the sheet on a display (VOREL_HOLD_SHEET=1 under Xvfb):
    // shown as a window of its own, which a capture of the screen shows
    // without a window manager, until it is closed or a minute has passed.
    if (qEnvironmentVariableIsSet("VOREL_HOLD_SHEET")) {
        sheet->hide();
        // Changing the parent hides a widget, so it has to be shown again afterwards.
        sheet->setParent(nullptr, Qt::Window);
        sheet->show();
        QEventLoop loop;
        QObject::connect(sheet, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // Puts the sheet back under the window as a dialog, since taking the parent away also took
        // it out of the window's ownership.
        sheet->setParent(&window, Qt::Dialog);
    }

    // Cancel ends the sheet and queues nothing.
    sheet->reject();
    EXPECT_EQ(controller.transferConfirmation(), nullptr);
}

// A window title has one line, and so has a name in the heading: a line
// break or a tab in a name shows as its mark in both.
TEST_F(TransferConfirmViewTest, TheTitleShowsALineBreakOrATabInANameAsItsMark)
{
    makeFile(u"a/two\nlines\t.txt"_s);
    auto confirmView = std::make_shared<TransferConfirmView>(
        plan(TransferKind::copy, {url(u"a/two\nlines\t.txt"_s)}, url(u"b"_s)), std::nullopt,
        [](const TransferPlan&) {}, [] {});
    // The dialog is built straight on the view and never shown. Title and heading have to be right
    // from construction on.
    TransferConfirmDialog sheet(confirmView);
    EXPECT_EQ(sheet.windowTitle(), u"Copy “two⏎lines⇥.txt”"_s);
    QStringList headings;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text().startsWith(u"Copy “"_s))
            headings.append(label->text());
    // The whole list is compared, so a second heading fails as well as one with a raw line break.
    EXPECT_EQ(headings, QStringList{u"Copy “two⏎lines⇥.txt”"_s});
}

// Return confirms and Escape cancels wherever the focus starts, with and
// without the conflict part.
TEST_F(TransferConfirmViewTest, ReturnConfirmsAndEscapeCancelsTheSheet)
{
    makeFile(u"a/one.txt"_s);
    makeFile(u"a/two.txt"_s);
    makeFile(u"b/two.txt"_s);
    struct Case {
        const char* name;
        QList<QUrl> sources;
        Qt::Key key;
        bool confirms;
    };
    const QList<Case> cases{
        {"plain copy, Return", {url(u"a/one.txt"_s)}, Qt::Key_Return, true},
        {"plain copy, Escape", {url(u"a/one.txt"_s)}, Qt::Key_Escape, false},
        {"conflict, Return", {url(u"a/two.txt"_s)}, Qt::Key_Return, true},
        {"conflict, keypad Enter", {url(u"a/two.txt"_s)}, Qt::Key_Enter, true},
        {"conflict, Escape", {url(u"a/two.txt"_s)}, Qt::Key_Escape, false},
    };
    for (const Case& c : cases)
    for (const bool onCancel : {false, true}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(onCancel ? "focus on Cancel" : "focus where the sheet puts it");
        // Counters rather than flags, so that a key press answering twice fails too. The callbacks
        // only count and no file is copied, so all ten rounds see the same folders.
        int confirmed = 0;
        int cancelled = 0;
        auto confirmView = std::make_shared<TransferConfirmView>(
            plan(TransferKind::copy, c.sources, url(u"b"_s)), std::nullopt,
            [&](const TransferPlan&) { ++confirmed; }, [&] { ++cancelled; });
        if (!confirmView->conflictIndexes().isEmpty())
            confirmView->setAllResolution(ConflictResolution::keepBoth); // skipping all leaves nothing to confirm
        TransferConfirmDialog sheet(confirmView);
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        // Without an active window there is no focus widget to send the key to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        if (onCancel) {
            for (QPushButton* button : sheet.findChildren<QPushButton*>())
                if (button->text() == u"Cancel"_s)
                    button->setFocus();
        }
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The key goes to the focused widget and not to the sheet. With the focus on Cancel,
        // Return must still confirm and not press that button.
        QTest::keyClick(focus, c.key);
        EXPECT_EQ(confirmed, c.confirms ? 1 : 0) << "focus on " << focus->metaObject()->className();
        EXPECT_EQ(cancelled, c.confirms ? 0 : 1);
    }
}

// In a wide font (the DOS look's fixed one) a conflict row's details do not
// fit its width: the sizes and dates shorten, never the "New:" and
// "Existing:" labels, and the whole line is the row's tooltip.
TEST_F(TransferConfirmViewTest, AConflictRowShortensItsDetailsNeverItsLabels)
{
    const QFont before = QApplication::font();
    QApplication::setFont(QFont(u"DejaVu Sans Mono"_s, 14));
    // Restores the application-wide font also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    for (const QString& name : {u"notes.txt"_s, u"plan.pdf"_s}) {
        makeFile(u"a/"_s + name, 4);
        makeFile(u"b/"_s + name, 4);
    }
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(url(u"a"_s), url(u"b"_s));
    FileOperationsController controller(&model, &window);
    controller.transfer({url(u"a/notes.txt"_s), url(u"a/plan.pdf"_s)}, TransferKind::copy, url(u"b"_s), false);
    const auto v = controller.transferConfirmation();
    ASSERT_NE(v, nullptr);
    QDialog* sheet = controller.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->measuring(); }, vorelWaitMilliseconds(20000)));
    QApplication::processEvents();

    // Splitting at the placeholders gives "New: ", " · Existing: " and an empty rest. The empty
    // one is no label, so only the first two are compared below.
    const QStringList labels = localized(u"New: %@ · Existing: %@"_s).split(u"%@"_s);
    const QList<QWidget*> lines = sheet->findChildren<QWidget*>(u"conflictDetails"_s);
    ASSERT_EQ(lines.size(), 2);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QWidget* line = lines[index];
        SCOPED_TRACE(index);
        // The n-th line found has to belong to the n-th conflict, so the rows must be created in
        // the order of conflictIndexes().
        EXPECT_EQ(line->toolTip(), v->conflictDetails(v->conflictIndexes()[index]));
        QStringList shownLabels;
        bool shortened = false;
        for (const QLabel* label : line->findChildren<QLabel*>()) {
            // Two separate limits: the label must lie inside its row, and its text must fit inside
            // the label. A label squeezed by the layout could pass the first and still have its
            // text cut off.
            EXPECT_LE(label->geometry().right(), line->contentsRect().right()) << label->text().toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
            // The type tells the parts apart: sizes and dates sit in labels that can shorten, and
            // the rest is collected to be compared with the fixed words in full.
            if (const auto* detail = qobject_cast<const MiddleElidedLabel*>(label))
                shortened = shortened || detail->isElided();
            else
                shownLabels.append(label->text());
        }
        EXPECT_EQ(shownLabels, labels.mid(0, 2));
        // If nothing was shortened, the row had room enough and the checks above would say nothing
        // about a narrow one.
        EXPECT_TRUE(shortened) << "the font is wide enough to need it";
    }
    sheet->reject();
}

} // namespace
