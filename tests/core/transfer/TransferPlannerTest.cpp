/*
 * Checks how a request to copy or move is turned into a list of planned items, before any transfer
 * runs. Each test builds a small tree on the real disk, asks for a plan, and compares the items,
 * their conflicts and their resolutions, or the error that refused the request. Folder merges take
 * a second step: the plan gets merge as the resolution of its items, and the expansion then
 * replaces each merged folder by the entries found on disk at that moment. Files therefore have to
 * exist before the plan is made, and what changes between the two steps shows in the expanded
 * result.
 */
#include "core/transfer/TransferPlanner.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Conflict = TransferItem::Conflict;
using R = ConflictResolution;

namespace {

// Holds the scratch tree and the helpers that fill it. Tests name everything by a path relative to
// the root, so the same short string serves to create an item and to build the URL expected for
// it.
class TransferPlannerTest : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so this initialiser runs once per
    // test.
    QString root = TestHome::makeScratchFolder(u"planner"_s);

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Parent folders are made too, and a folder that already exists is no failure. The assertion
    // ends only this helper: the test goes on, marked as failed.
    void folder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // Makes the parent folders first, so tests need no separate call for them. An existing file is
    // truncated. The content is flushed when the QFile goes out of scope, so it is on disk once
    // the helper returns.
    void file(const QString& relative, const QByteArray& content = "x") const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The target comes first, as in symlink(), and is stored exactly as given. Callers pass an
    // absolute path, since a relative one would be resolved from the folder that holds the link.
    // That folder must already exist.
    void link(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
    // Call this after the file has been written, because a later write would set the modification
    // time to now again. Access and modification time get the same whole second, and a link would
    // be dated itself rather than its target.
    void setModified(const QString& relative, time_t seconds) const
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. On
    // an error the test is marked as failed and gets an empty plan, so check the number of items
    // before indexing into them.
    TransferPlan planOK(TransferKind kind, const QList<QUrl>& sources, const QUrl& destination) const
    {
        std::expected<TransferPlan, TransferPlanError> plan = TransferPlanner::plan(kind, sources, destination);
        EXPECT_TRUE(plan.has_value()) << (plan ? "" : qPrintable(transferErrorMessage(plan.error())));
        return plan.value_or(TransferPlan());
    }
};


TEST_F(TransferPlannerTest, RequestErrors)
{
    folder(u"a/b/c"_s);
    folder(u"a/bc"_s);
    file(u"a/file"_s);
    file(u"a/b/one.txt"_s);
    struct Case {
        const char* what;
        TransferKind kind;
        QList<QUrl> sources;
        QUrl destination;
        std::optional<TransferPlanError> error;
    };
    // The first row breaks two rules at once, no sources and a missing destination, and so fixes
    // which error wins. In the row with two sources only the second contains the destination, so
    // one bad source refuses the whole request and is the one named.
    const Case cases[] = {
        {"no sources, missing destination", TransferKind::copy, {}, url(u"nowhere"_s), TransferPlanError::nothingSelected()},
        {"destination missing", TransferKind::copy, {url(u"a/file"_s)}, url(u"nowhere"_s), TransferPlanError::destinationMissing()},
        {"destination is a file", TransferKind::copy, {url(u"a/b"_s)}, url(u"a/file"_s), TransferPlanError::destinationMissing()},
        {"into itself", TransferKind::copy, {url(u"a/b"_s)}, url(u"a/b"_s), TransferPlanError::destinationInsideSource(u"b"_s)},
        {"into its subfolder", TransferKind::move, {url(u"a/file"_s), url(u"a/b"_s)}, url(u"a/b/c"_s),
         TransferPlanError::destinationInsideSource(u"b"_s)},
        {"unclean spelling", TransferKind::copy, {url(u"a/./b/"_s)}, url(u"a/b/c/.."_s),
         TransferPlanError::destinationInsideSource(u"b"_s)},
        {"a sibling sharing the prefix", TransferKind::copy, {url(u"a/b"_s)}, url(u"a/bc"_s), std::nullopt},
        {"moving into its own folder", TransferKind::move, {url(u"a/b/one.txt"_s)}, url(u"a/b"_s),
         TransferPlanError::alreadyInDestination()},
    };
    for (const Case& c : cases) {
        const auto plan = TransferPlanner::plan(c.kind, c.sources, c.destination);
        // A plan that succeeds becomes nullopt here, which never equals the expected error, so an
        // unexpected success fails the row instead of reading an error that is not there.
        if (c.error)
            EXPECT_EQ(plan ? std::nullopt : std::optional(plan.error()), c.error) << c.what;
        else
            EXPECT_TRUE(plan.has_value()) << c.what;
    }
}

// A destination reached through a link into the source is inside it, although
// its path says otherwise: copying would copy the copy until the disk is full.
TEST_F(TransferPlannerTest, RefusesADestinationInsideTheSourceByIdentity)
{
    folder(u"src/deep/er"_s);
    folder(u"elsewhere"_s);
    link(path(u"src/deep"_s), u"elsewhere/into-source"_s);
    link(path(u"src"_s), u"src-link"_s);

    // The first destination resolves to src/deep and the second to src/deep/er. Neither is src
    // itself, so comparing only the destination with the source would miss both: the folders above
    // it have to be compared as well.
    for (const QString& destination : {u"elsewhere/into-source"_s, u"elsewhere/into-source/er"_s}) {
        for (TransferKind kind : {TransferKind::copy, TransferKind::move}) {
            const auto plan = TransferPlanner::plan(kind, {url(u"src"_s)}, url(destination));
            ASSERT_FALSE(plan.has_value()) << qPrintable(destination);
            EXPECT_EQ(plan.error(), TransferPlanError::destinationInsideSource(u"src"_s));
        }
    }
    // A link is copied as a link, so copying a link to the source into the source is fine.
    const TransferPlan plan = planOK(TransferKind::copy, {url(u"src-link"_s)}, url(u"src/deep"_s));
    EXPECT_EQ(plan.items.size(), 1);
}

TEST_F(TransferPlannerTest, ItemsAndConflicts)
{
    // Report and report lie in different folders but are both headed for dest, where the two names
    // clash although nothing there has either name yet.
    file(u"x/Report"_s);
    file(u"y/report"_s);
    file(u"y/own.txt"_s);
    folder(u"x/Album"_s);
    folder(u"x/Tool.app"_s);
    folder(u"x/Notes"_s);
    folder(u"dest/Album"_s);
    folder(u"dest/Tool.app"_s);
    file(u"dest/Notes"_s);

    const TransferPlan plan = planOK(TransferKind::copy,
                                     {url(u"x/Report"_s), url(u"y/report"_s), url(u"x/Album"_s), url(u"x/Tool.app"_s),
                                      url(u"x/Notes"_s)},
                                     url(u"dest/"_s));
    // The destination was given with a trailing slash, and the plan holds it without one.
    EXPECT_EQ(plan.destinationFolder, url(u"dest"_s));
    EXPECT_TRUE(plan.mergedSourceFolders.isEmpty());
    struct Expected {
        QString source;
        Conflict conflict;
        bool canMerge;
    };
    // Rows follow the order of the sources, because the loop compares by index. Merging is offered
    // only where both sides are plain folders, as with Album.
    const QList<Expected> expected = {
        {u"x/Report"_s, Conflict::none, false},
        {u"y/report"_s, Conflict::existingItem, false}, // taken by the first source, letters in any case
        {u"x/Album"_s, Conflict::existingItem, true},
        {u"x/Tool.app"_s, Conflict::existingItem, false}, // a package is no plain folder
        {u"x/Notes"_s, Conflict::existingItem, false},    // the existing item is a file
    };
    ASSERT_EQ(plan.items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const TransferItem& item = plan.items[i];
        EXPECT_EQ(item.source, url(expected[i].source));
        EXPECT_EQ(item.destination, url(u"dest/"_s + QFileInfo(expected[i].source).fileName()));
        EXPECT_EQ(item.conflict, expected[i].conflict) << qPrintable(expected[i].source);
        EXPECT_EQ(item.canMerge, expected[i].canMerge) << qPrintable(expected[i].source);
        // An item without a conflict carries skip as well, so the resolution means nothing unless
        // it is read together with the conflict.
        EXPECT_EQ(item.resolution, R::skip);
        EXPECT_EQ(item.byteSize, std::nullopt);
    }

    // A copy into its own folder.
    const TransferPlan self = planOK(TransferKind::copy, {url(u"y/own.txt"_s)}, url(u"y/"_s));
    // Copying a file into the folder it is already in is settled as keepBoth from the start and
    // does not count as a conflict to be resolved.
    ASSERT_EQ(self.items.size(), 1);
    EXPECT_EQ(self.items[0].conflict, Conflict::sameItem);
    EXPECT_EQ(self.items[0].resolution, R::keepBoth);
    EXPECT_FALSE(self.hasConflicts());
    // A move leaves out what is already there and keeps the rest.
    const TransferPlan move = planOK(TransferKind::move, {url(u"y/own.txt"_s), url(u"x/Report"_s)}, url(u"y"_s));
    // y/own.txt is dropped without an error because another source remains. When nothing remains,
    // the request is refused with alreadyInDestination, as RequestErrors checks.
    ASSERT_EQ(move.items.size(), 1);
    EXPECT_EQ(move.items[0].source, url(u"x/Report"_s));
    EXPECT_EQ(move.items[0].conflict, Conflict::none); // names on disk are compared as they are: y/report is another name
}

TEST_F(TransferPlannerTest, ExpandsAMergedFolder)
{
    file(u"src/A/a.txt"_s);
    file(u"src/A/b.txt"_s);
    // Has no row among the expected items: the expansion leaves it out.
    file(u"src/A/.DS_Store"_s);
    file(u"src/A/Sub/inner.txt"_s);
    file(u"src/A/Sub/new.txt"_s);
    folder(u"src/A/FolderVsFile"_s);
    file(u"dest/A/a.txt"_s);
    file(u"dest/A/Sub/inner.txt"_s);
    file(u"dest/A/FolderVsFile"_s);

    TransferPlan plan = planOK(TransferKind::move, {url(u"src/A"_s)}, url(u"dest"_s));
    ASSERT_TRUE(plan.items[0].canMerge);
    plan.resolveConflicts(R::merge);
    ASSERT_TRUE(plan.mergesFolders());
    // Kept to show that the expansion returns a new plan and leaves its argument as it was.
    const TransferPlan before = plan;

    const auto expanded = TransferPlanner::expandMerges(plan, MergeFileRule::replace);
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(plan, before);
    struct Expected {
        QString source;
        Conflict conflict;
        R resolution;
    };
    // Compared by index, so the order counts too: the entries of A come first, then those of Sub.
    const QList<Expected> expected = {
        {u"src/A/a.txt"_s, Conflict::existingItem, R::replace},
        {u"src/A/b.txt"_s, Conflict::none, R::skip},
        {u"src/A/FolderVsFile"_s, Conflict::existingItem, R::keepBoth}, // a folder against a file, whatever the rule
        {u"src/A/Sub/inner.txt"_s, Conflict::existingItem, R::replace}, // the subfolder is walked, never planned
        {u"src/A/Sub/new.txt"_s, Conflict::none, R::skip},
    };
    ASSERT_EQ(expanded->items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const TransferItem& item = expanded->items[i];
        EXPECT_EQ(item.source, url(expected[i].source)) << i;
        // mid(3) cuts off "src", so src/A/Sub/new.txt is expected at dest/A/Sub/new.txt.
        EXPECT_EQ(item.destination, url(u"dest"_s + expected[i].source.mid(3))) << i;
        EXPECT_EQ(item.conflict, expected[i].conflict) << i;
        EXPECT_EQ(item.resolution, expected[i].resolution) << i;
        EXPECT_FALSE(item.canMerge);
    }
    // The outer folder is listed before the one inside it. FolderVsFile is missing because it is
    // planned as a single item, not merged.
    EXPECT_EQ(expanded->mergedSourceFolders, (QList<QUrl>{url(u"src/A"_s), url(u"src/A/Sub"_s)}));
    EXPECT_EQ(expanded->kind, TransferKind::move);

    // Without merge resolutions nothing changes.
    TransferPlan plain = plan;
    plain.resolveConflicts(R::replace);
    // A value set beforehand shows that folders already recorded pass through and are not cleared.
    plain.mergedSourceFolders = {url(u"earlier"_s)};
    const auto same = TransferPlanner::expandMerges(plain, MergeFileRule::skip);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, plain);
}

TEST_F(TransferPlannerTest, ReplaceIfNewerNeedsMoreThanTwoSeconds)
{
    const time_t existing = 1'700'000'000;
    struct Case {
        int sourceOffset;
        R resolution;
    };
    // The 2 second row is the boundary: a source exactly that much newer is still skipped, and 3
    // seconds is enough to replace.
    const Case cases[] = {{3, R::replace}, {2, R::skip}, {0, R::skip}, {-10, R::skip}};
    for (const Case& c : cases) {
        // Adding 100 keeps the minus sign out of the name: offset -10 gives f90.txt and 3 gives
        // f103.txt.
        const QString name = u"f"_s + QString::number(c.sourceOffset + 100) + u".txt"_s;
        file(u"src/M/"_s + name);
        file(u"dest/M/"_s + name);
        setModified(u"src/M/"_s + name, existing + c.sourceOffset);
        setModified(u"dest/M/"_s + name, existing);
    }
    TransferPlan plan = planOK(TransferKind::copy, {url(u"src/M"_s)}, url(u"dest"_s));
    plan.resolveConflicts(R::merge);
    const auto expanded = TransferPlanner::expandMerges(plan, MergeFileRule::replaceIfNewer);
    ASSERT_TRUE(expanded.has_value());
    ASSERT_EQ(expanded->items.size(), std::size(cases));
    for (const Case& c : cases) {
        const QString name = u"f"_s + QString::number(c.sourceOffset + 100) + u".txt"_s;
        // Looked up by source, since the cases are not listed in the order of their file names.
        const auto it = std::find_if(expanded->items.begin(), expanded->items.end(),
                                     [&](const TransferItem& item) { return item.source == url(u"src/M/"_s + name); });
        ASSERT_NE(it, expanded->items.end());
        EXPECT_EQ(it->resolution, c.resolution) << c.sourceOffset << " s";
    }
    // A source that does not exist never counts as newer, even against a folder that does.
    EXPECT_FALSE(TransferPlanner::isNewer(url(u"missing"_s), url(u"dest/M"_s)));
}

TEST_F(TransferPlannerTest, MergeThatCannotHappenBecomesKeepBoth)
{
    folder(u"src/A"_s);
    folder(u"dest/A"_s);
    file(u"src/B"_s);
    file(u"dest/B"_s);
    TransferPlan plan = planOK(TransferKind::copy, {url(u"src/A"_s), url(u"src/B"_s)}, url(u"dest"_s));
    for (TransferItem& item : plan.items)
        item.resolution = R::merge; // forced, also on the file that cannot merge
    QDir(path(u"dest/A"_s)).removeRecursively(); // gone since planning
    const auto expanded = TransferPlanner::expandMerges(plan, MergeFileRule::skip);
    ASSERT_TRUE(expanded.has_value());
    ASSERT_EQ(expanded->items.size(), 2);
    // A has lost its destination folder and B was never a folder. Both fall back to keepBoth
    // although the rule passed in is skip, so an impossible merge does not silently drop the item.
    EXPECT_EQ(expanded->items[0].resolution, R::keepBoth);
    EXPECT_EQ(expanded->items[1].resolution, R::keepBoth);
    // Neither source was walked, so neither may be recorded as merged.
    EXPECT_TRUE(expanded->mergedSourceFolders.isEmpty());
}

} // namespace
