/*
 * Checks the value types that describe a transfer: the text forms of their enums, a plan's byte
 * total and conflict handling, the progress fraction, the list of arrivals and the error texts.
 * Small builders turn a short name into an item with a source under /src and a destination under
 * /dst, so a case spells out just its conflict, resolution and size. Checks with many inputs keep
 * them in a table that a loop walks. The text lookup is shared by the whole process, so a test
 * that sets one holds a guard for as long as it needs it.
 */
#include "core/transfer/ConflictResolution.h"
#include "core/transfer/MergeFileRule.h"
#include "core/transfer/TransferError.h"
#include "core/transfer/TransferKind.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferPlanError.h"
#include "core/transfer/TransferProgress.h"
#include "core/transfer/TransferResult.h"

#include "core/localization/Localizer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QUrl file(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// A size left out means "not measured", which totalBytes() treats differently from 0. With
// canMerge false, a later request to merge gives the item keepBoth instead.
TransferItem item(const QString& name, TransferItem::Conflict conflict, ConflictResolution resolution,
                  std::optional<int64_t> size = std::nullopt, bool canMerge = false)
{
    return TransferItem{file(u"/src/"_s + name), file(u"/dst/"_s + name), conflict, resolution, size, canMerge};
}

// Sets the process-wide lookup and clears it when the scope ends, also when a fatal assertion
// leaves the test early. It does not restore an earlier lookup, so guards must not be nested: the
// end of the inner one would leave the outer one without its lookup.
struct LookupGuard {
    explicit LookupGuard(Localizer::Lookup lookup) { Localizer::setLookup(std::move(lookup)); }
    ~LookupGuard() { Localizer::setLookup(nullptr); }
};

} // namespace

TEST(TransferRecords, RawValuesRoundTripExactly)
{
    for (ConflictResolution resolution : allConflictResolutions)
        EXPECT_EQ(conflictResolutionFromString(toString(resolution)), resolution);
    for (MergeFileRule rule : allMergeFileRules)
        EXPECT_EQ(mergeFileRuleFromString(toString(rule)), rule);
    EXPECT_EQ(transferKindFromString(u"move"_s), TransferKind::move);
    EXPECT_EQ(mergeFileRuleFromString(u"replaceIfNewer"_s), MergeFileRule::replaceIfNewer);
    // Reading is case-sensitive, and a text that does not match gives nullopt rather than some
    // default rule.
    EXPECT_EQ(mergeFileRuleFromString(u"Replace"_s), std::nullopt);
    EXPECT_EQ(conflictResolutionFromString(u"keepboth"_s), std::nullopt);
    EXPECT_EQ(transferKindFromString(QString()), std::nullopt);
}

TEST(TransferRecords, TotalBytesCountsOnlyItemsToTransfer)
{
    using C = TransferItem::Conflict;
    using R = ConflictResolution;
    struct Case {
        const char* what;
        QList<TransferItem> items;
        // nullopt stands for an unknown total, which is not the same as a total of 0.
        std::optional<int64_t> total;
    };
    // An item is left out when it has a conflict and is set to skip, so its missing size does no
    // harm. In the last case a (10, no conflict) and c (5, keepBoth) count and b does not: 10 + 5
    // = 15. One unmeasured item that will be transferred makes the whole total unknown, not a
    // partial 10.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"all skipped, sizes absent", {item(u"a"_s, C::existingItem, R::skip), item(u"b"_s, C::existingItem, R::skip)}, 0},
        {"one unmeasured item to transfer", {item(u"a"_s, C::none, R::skip, 10), item(u"b"_s, C::none, R::skip)}, std::nullopt},
        {"skipped item without size is ignored",
         {item(u"a"_s, C::none, R::skip, 10), item(u"b"_s, C::existingItem, R::skip), item(u"c"_s, C::sameItem, R::keepBoth, 5)},
         15},
    };
    for (const Case& c : cases) {
        const TransferPlan plan(TransferKind::copy, file(u"/dst"_s), c.items);
        EXPECT_EQ(plan.totalBytes(), c.total) << c.what;
    }
}

TEST(TransferRecords, ConflictsAndResolveConflicts)
{
    using C = TransferItem::Conflict;
    using R = ConflictResolution;
    // The checks below address these items by index, so their order matters. Just the folder can
    // be merged.
    TransferPlan plan(TransferKind::copy, file(u"/dst"_s),
                      {item(u"folder"_s, C::existingItem, R::skip, std::nullopt, true),
                       item(u"clash.txt"_s, C::existingItem, R::skip), item(u"self.txt"_s, C::sameItem, R::keepBoth),
                       item(u"free.txt"_s, C::none, R::skip)});
    // An existing item at the destination counts as a conflict, an item copied onto itself does
    // not: folder and clash.txt make 2.
    EXPECT_EQ(plan.conflicts().size(), 2);
    EXPECT_TRUE(plan.hasConflicts());
    // Being able to merge is not enough. The folder is still set to skip here, so the plan merges
    // nothing yet.
    EXPECT_FALSE(plan.mergesFolders());

    // Merge reaches the folder alone. clash.txt cannot merge and gets keepBoth, so its existing
    // counterpart is not put at risk by a choice meant for folders.
    plan.resolveConflicts(R::merge);
    EXPECT_EQ(plan.items[0].resolution, R::merge);
    EXPECT_EQ(plan.items[1].resolution, R::keepBoth);
    EXPECT_EQ(plan.items[2].resolution, R::keepBoth);
    EXPECT_EQ(plan.items[3].resolution, R::skip);
    EXPECT_TRUE(plan.mergesFolders());

    // A second choice overrides the first: clash.txt goes from keepBoth to skip. self.txt keeps
    // keepBoth throughout, because it is not among the conflicts being resolved.
    plan.resolveConflicts(R::skip);
    EXPECT_EQ(plan.items[0].resolution, R::skip);
    EXPECT_EQ(plan.items[1].resolution, R::skip);
    EXPECT_EQ(plan.items[2].resolution, R::keepBoth);
    EXPECT_EQ(plan.items[3].resolution, R::skip);
    // The skip resolution has no effect without a conflict, so free.txt is still transferred.
    EXPECT_FALSE(plan.items[3].isSkipped());

    const TransferPlan selfCopies(TransferKind::copy, file(u"/dst"_s), {item(u"a"_s, C::sameItem, R::keepBoth)});
    EXPECT_FALSE(selfCopies.hasConflicts());
}

TEST(TransferRecords, ProgressFraction)
{
    struct Case {
        int64_t doneItems, totalItems, doneBytes;
        std::optional<int64_t> totalBytes;
        double fraction;
    };
    // The third case shows that bytes take precedence: 150 of 100 bytes is capped to 1.0, where 1
    // of 2 items would have given 0.5. Without a usable byte total the result is completed items
    // over total items, and 0 of 0 counts as finished instead of dividing by zero.
    const Case cases[] = {
        {3, 4, 0, 0, 0.75},            // a zero byte total falls back to items
        {0, 0, 0, std::nullopt, 1.0},  // nothing at all
        {1, 2, 150, 100, 1.0},         // bytes are capped
        {1, 4, 25, 100, 0.25},         // bytes win over items
        {5, 4, 0, std::nullopt, 1.25}, // items are not capped
    };
    for (const Case& c : cases) {
        // The constructor takes the totals alone; completed counts start at 0 and are set as
        // fields.
        TransferProgress progress(c.totalItems, c.totalBytes);
        progress.completedItems = c.doneItems;
        progress.completedBytes = c.doneBytes;
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction) << c.doneItems << "/" << c.totalItems;
    }
    const TransferProgress fresh(7, 99);
    EXPECT_EQ(fresh.completedItems, 0);
    EXPECT_EQ(fresh.completedFiles, 0);
    EXPECT_FALSE(fresh.currentName || fresh.currentFile || fresh.stall);
}

TEST(TransferRecords, ResultListsArrivalsInRecordOrder)
{
    TransferResult result;
    EXPECT_EQ(result, TransferResult());
    // The first destination is named "x 2" while its source is "x", so the check would notice if
    // sources were listed instead of destinations.
    result.records = {{file(u"/a/x"_s), file(u"/b/x 2"_s)}, {file(u"/a/y"_s), file(u"/b/y"_s)}};
    EXPECT_EQ(result.copiedURLs(), (QList<QUrl>{file(u"/b/x 2"_s), file(u"/b/y"_s)}));
}

TEST(TransferRecords, ErrorTextsGoThroughTheLookupExceptTheCLibraryText)
{
    // The brackets mark each text that went through the lookup, which makes a text that bypassed
    // it easy to tell apart.
    const LookupGuard guard([](const QString& key) -> QString { return u"<"_s + key + u">"_s; });
    // The expected text calls strerror itself, as its wording depends on the system and locale. No
    // brackets appear around it.
    EXPECT_EQ(TransferError::copyFailed(u"a.txt"_s, ENOSPC).errorDescription(),
              u"a.txt: "_s + QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(TransferError::verificationFailed(u"Photos"_s).errorDescription(),
              u"<The copy of Photos did not match the original, so the original was kept.>"_s);
    EXPECT_EQ(TransferError::sourceNotRemoved(u"Photos"_s).errorDescription(),
              u"<Photos was copied, but the original could not be removed.>"_s);
    // Equality covers the error code as well as the name, and the next line shows that the kind of
    // error counts too.
    EXPECT_NE(TransferError::copyFailed(u"a"_s, 1), TransferError::copyFailed(u"a"_s, 2));
    EXPECT_NE(TransferError::verificationFailed(u"a"_s), TransferError::sourceNotRemoved(u"a"_s));
}

TEST(TransferRecords, PlanErrorMessages)
{
    struct Case {
        TransferPlanError error;
        QString text;
    };
    // This table runs before a lookup is set, so the English keys themselves are the expected
    // texts. The guard must stay below the loop.
    const Case cases[] = {
        {TransferPlanError::nothingSelected(), u"Select items first."_s},
        {TransferPlanError::destinationMissing(), u"The destination folder no longer exists."_s},
        {TransferPlanError::alreadyInDestination(), u"The items are already in this folder."_s},
        {TransferPlanError::destinationInsideSource(u"Music"_s), u"“Music” cannot be copied or moved into itself."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transferErrorMessage(c.error), c.text);

    // The format is looked up before the name is put in.
    const LookupGuard guard([](const QString& key) -> QString {
        return key == u"“%@” cannot be copied or moved into itself."_s ? u"« %@ » ne peut pas aller en lui-même."_s : key;
    });
    // The name here equals the placeholder, and it comes out unchanged inside the translated
    // sentence.
    EXPECT_EQ(transferErrorMessage(TransferPlanError::destinationInsideSource(u"%@"_s)),
              u"« %@ » ne peut pas aller en lui-même."_s);
}
