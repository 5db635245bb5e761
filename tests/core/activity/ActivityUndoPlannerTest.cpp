/*
 * Checks how recorded file changes become undo steps, and how the result of an undo is worded and
 * grouped. The planner reads the disk through callbacks, so most tests hand it a small in-memory
 * file system and compare whole steps for equality. `step` judges a single change, while `plan`
 * takes a list, works from the last change to the first and lets each step see what the steps
 * before it would have done. One test uses real files to check the callbacks that read the disk.
 * The last two tests cover the outcome text and the grouping of transfers, and the final one swaps
 * the process-wide text lookup and puts it back.
 */
#include "core/activity/ActivityUndoPlanner.h"
#include "core/activity/UndoOutcome.h"

#include "core/filemodel/FileMetadata.h"

#include "core/localization/Localizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include "tests/support/ActivityPrinters.h"
#include "tests/support/EnglishForms.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;
using Step = ActivityUndoStep;
using Reason = ActivityUndoStep::SkipReason;
using ActivityUndoPlanner::Attributes;

// A whole second, so the offsets in the cases below, such as 800 ms or 1500 ms, are exactly the
// difference the planner sees.
const QDateTime recorded = QDateTime::fromSecsSinceEpoch(1704164645, Qt::UTC);

// Steps that act on an item carry URLs, while changes and skipped steps carry plain path strings.
// So `u("/c")` calls this function, but `u"/c"_s` is just a string literal.
QUrl u(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// The default size and date equal what `World::attributesOf` answers for an item without an entry,
// so a change built with defaults counts as unchanged unless the case says otherwise. Passing `{}`
// for size or date means that nothing was recorded, which is not the same as leaving the argument
// out.
Change change(Kind kind, std::optional<QString> from, std::optional<QString> to, std::optional<int64_t> size = 10,
              std::optional<QDateTime> modified = recorded, std::optional<QStringList> tags = std::nullopt)
{
    // The constructor takes the tags before size and date, whereas this helper has them last
    // because few cases need them.
    return Change(kind, from, to, tags, size, modified);
}

// The change of a folder moved while another program changed some of it,
// which stayed in the original folder.
Change keptOriginal(Change moved)
{
    // The argument is a copy, so the flag can be set on it without touching a change the caller
    // still holds.
    moved.keptOriginal = true;
    return moved;
}

// A made-up file system: what exists, the attributes of some items, and which
// two paths are one item.
struct World {
    // Existence is kept apart from attributes: an entry in `attributes` alone does not make a path
    // exist.
    QSet<QString> existing{};
    // Holds just the items that differ from the default of size 10 and date `recorded`. A size of
    // `nullopt` stands for a folder.
    QHash<QString, Attributes> attributes{};
    // Wins over `attributes`: a path listed here gives no answer even if it also has an entry
    // there.
    QSet<QString> unreadable{};
    // The pairs are ordered. {old path, new path} answers true for a question asked in that order
    // and false for the reverse.
    QSet<std::pair<QString, QString>> sameItems{};

    // The callbacks made here and below capture `this` and look things up when called, so the
    // World must outlive them.
    ActivityUndoPlanner::Exists exists() const
    {
        return [this](const QUrl& url) { return existing.contains(url.toLocalFile()); };
    }
    ActivityUndoPlanner::AttributesOf attributesOf() const
    {
        return [this](const QUrl& url) -> std::optional<Attributes> {
            const QString path = url.toLocalFile();
            if (unreadable.contains(path))
                return std::nullopt;
            // An item without an entry looks exactly like one that was recorded with the defaults
            // of `change`, so cases need to spell out differences only.
            return attributes.value(path, Attributes{10, recorded});
        };
    }
    ActivityUndoPlanner::SameItem sameItem() const
    {
        return [this](const QUrl& a, const QUrl& b) { return sameItems.contains({a.toLocalFile(), b.toLocalFile()}); };
    }
};

} // namespace

// Gives one change and one made-up disk per case and expects one exact step. The case name goes
// into the trace, so a failure can be found without counting rows.
TEST(ActivityUndoPlannerTest, everyKindOfChangeGetsItsStep)
{
    struct Case {
        const char* name;
        Change change;
        // Filled by position: existing paths, attributes, unreadable paths, pairs that are one
        // item. `{}` is an empty disk and `{{u"/t"_s}}` a disk where just /t exists with default
        // attributes.
        World world;
        Step expected;
    };
    // The copy cases fix the tolerance for dates: with size 10 on both sides, a date 800 ms later
    // or 1000 ms earlier still counts as the same file and gives `remove`, while 1500 ms later
    // gives `changed`. Size 11 instead of 10, or no size because a folder is there now, is also a
    // change, but a date that is absent now is not held against the copy. For moves, a missing
    // recorded size and date or unreadable attributes do not block the way back either. A trashed
    // item goes back even when it was edited in the Trash.
    const Case cases[] = {
        // copies
        {"copy without destination", change(Kind::copied, u"/a"_s, std::nullopt), {}, Step::skip({}, Reason::missing)},
        {"copy gone", change(Kind::copied, u"/a"_s, u"/c"_s), {}, Step::skip(u"/c"_s, Reason::missing)},
        {"copy 0.8 s later", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {10, recorded.addMSecs(800)}}}},
         Step::remove(u("/c"))},
        {"copy 1.0 s earlier", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {10, recorded.addMSecs(-1000)}}}},
         Step::remove(u("/c"))},
        {"copy 1.5 s later", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {10, recorded.addMSecs(1500)}}}},
         Step::skip(u"/c"_s, Reason::changed)},
        {"copy of another size", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {11, recorded}}}},
         Step::skip(u"/c"_s, Reason::changed)},
        {"copy now a folder", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {std::nullopt, recorded}}}},
         Step::skip(u"/c"_s, Reason::changed)},
        {"copy without a date now", change(Kind::copied, u"/a"_s, u"/c"_s), {{u"/c"_s}, {{u"/c"_s, {10, std::nullopt}}}},
         Step::remove(u("/c"))},
        // tags
        {"tags on to", change(Kind::tagged, u"/f"_s, u"/t"_s, {}, {}, QStringList{u"Red\n6"_s}), {{u"/t"_s}},
         Step::restoreTags(u("/t"), {u"Red\n6"_s})},
        {"tags on from, none before", change(Kind::tagged, u"/f"_s, std::nullopt), {{u"/f"_s}}, Step::restoreTags(u("/f"), {})},
        {"tags without item", change(Kind::tagged, std::nullopt, std::nullopt), {}, Step::skip({}, Reason::missing)},
        {"tags on a gone item", change(Kind::tagged, u"/f"_s, u"/t"_s), {}, Step::skip(u"/t"_s, Reason::missing)},
        // created folders, and what cannot be undone
        {"created folder, gone", change(Kind::createdFolder, std::nullopt, u"/d"_s), {}, Step::removeFolderIfEmpty(u("/d"))},
        {"created folder without path", change(Kind::createdFolder, std::nullopt, std::nullopt), {}, Step::skip({}, Reason::missing)},
        {"snapshot", change(Kind::snapshot, std::nullopt, u"/snap"_s), {}, Step::skip(u"/snap"_s, Reason::cannotUndo)},
        {"remote", change(Kind::remote, u"/local"_s, u"sftp://host/x"_s), {}, Step::skip(u"sftp://host/x"_s, Reason::cannotUndo)},
        {"deleted with from", change(Kind::deleted, u"/gone"_s, std::nullopt), {}, Step::skip(u"/gone"_s, Reason::cannotUndo)},
        {"deleted without paths", change(Kind::deleted, std::nullopt, std::nullopt), {}, Step::skip({}, Reason::cannotUndo)},
        {"deleted out of the Trash, with the place it had", change(Kind::deleted, u"/Trash/f 2"_s, u"/d/f"_s), {},
         Step::skip(u"/d/f"_s, Reason::cannotUndo)},
        // moves and their kin
        {"move without from", change(Kind::moved, std::nullopt, u"/t"_s), {{u"/t"_s}}, Step::skip(u"/t"_s, Reason::missing)},
        {"move without paths", change(Kind::moved, std::nullopt, std::nullopt), {}, Step::skip({}, Reason::missing)},
        {"move without to", change(Kind::moved, u"/f"_s, std::nullopt), {}, Step::skip({}, Reason::missing)},
        {"move, item gone", change(Kind::moved, u"/f"_s, u"/t"_s), {}, Step::skip(u"/t"_s, Reason::missing)},
        {"move back", change(Kind::moved, u"/f"_s, u"/t"_s), {{u"/t"_s}}, Step::moveBack(u("/t"), u("/f"))},
        {"move, old place taken", change(Kind::moved, u"/f"_s, u"/t"_s), {{u"/t"_s, u"/f"_s}}, Step::occupied(u"/f"_s, u"/t"_s)},
        {"move, size differs whatever the date", change(Kind::moved, u"/f"_s, u"/t"_s), {{u"/t"_s}, {{u"/t"_s, {99, recorded}}}},
         Step::skip(u"/t"_s, Reason::changed)},
        {"moved folder, no attributes recorded", change(Kind::moved, u"/f"_s, u"/t"_s, std::nullopt, std::nullopt),
         {{u"/t"_s}, {{u"/t"_s, {std::nullopt, recorded.addDays(3)}}}}, Step::moveBack(u("/t"), u("/f"))},
        {"move, attributes unreadable now", change(Kind::moved, u"/f"_s, u"/t"_s), {{u"/t"_s}, {}, {u"/t"_s}},
         Step::moveBack(u("/t"), u("/f"))},
        {"moved folder back into the folder that kept what changed",
         keptOriginal(change(Kind::moved, u"/f"_s, u"/t"_s, std::nullopt, std::nullopt)),
         {{u"/t"_s, u"/f"_s}, {{u"/t"_s, {std::nullopt, recorded}}, {u"/f"_s, {std::nullopt, recorded}}}},
         Step::moveBackIntoKept(u("/t"), u("/f"))},
        {"a file in the place of the folder that kept what changed",
         keptOriginal(change(Kind::moved, u"/f"_s, u"/t"_s, std::nullopt, std::nullopt)),
         {{u"/t"_s, u"/f"_s}, {{u"/t"_s, {std::nullopt, recorded}}, {u"/f"_s, {10, recorded}}}},
         Step::occupied(u"/f"_s, u"/t"_s)},
        {"a moved file does not go into a folder in its place",
         keptOriginal(change(Kind::moved, u"/f"_s, u"/t"_s)),
         {{u"/t"_s, u"/f"_s}, {{u"/f"_s, {std::nullopt, recorded}}}}, Step::occupied(u"/f"_s, u"/t"_s)},
        {"archived back", change(Kind::archived, u"/f"_s, u"/arch/f"_s), {{u"/arch/f"_s}}, Step::moveBack(u("/arch/f"), u("/f"))},
        {"trashed, edited in the Trash", change(Kind::trashed, u"/f"_s, u"/Trash/f"_s),
         {{u"/Trash/f"_s}, {{u"/Trash/f"_s, {500, recorded.addDays(1)}}}}, Step::moveBack(u("/Trash/f"), u("/f"))},
        {"trashed, gone from the Trash: named by its place", change(Kind::trashed, u"/f"_s, u"/Trash/f 2"_s), {},
         Step::skip(u"/f"_s, Reason::missing)},
        {"trashed, old place taken", change(Kind::trashed, u"/f"_s, u"/Trash/f"_s), {{u"/Trash/f"_s, u"/f"_s}},
         Step::skip(u"/f"_s, Reason::occupied)},
        // renames
        {"rename back", change(Kind::renamed, u"/d/a.txt"_s, u"/d/b.txt"_s), {{u"/d/b.txt"_s}}, Step::rename(u("/d/b.txt"), u"a.txt"_s)},
        {"rename, a new a.txt", change(Kind::renamed, u"/d/a.txt"_s, u"/d/b.txt"_s), {{u"/d/b.txt"_s, u"/d/a.txt"_s}},
         Step::occupied(u"/d/a.txt"_s, u"/d/b.txt"_s)},
        {"case-only rename of one item", change(Kind::renamed, u"/d/a.txt"_s, u"/d/A.txt"_s),
         {{u"/d/A.txt"_s, u"/d/a.txt"_s}, {}, {}, {{u"/d/a.txt"_s, u"/d/A.txt"_s}}}, Step::rename(u("/d/A.txt"), u"a.txt"_s)},
        {"case-only rename beside a different a.txt", change(Kind::renamed, u"/d/a.txt"_s, u"/d/A.txt"_s),
         {{u"/d/A.txt"_s, u"/d/a.txt"_s}}, Step::occupied(u"/d/a.txt"_s, u"/d/A.txt"_s)},
        {"case-only rename, old spelling free", change(Kind::renamed, u"/d/a.txt"_s, u"/d/A.txt"_s), {{u"/d/A.txt"_s}},
         Step::rename(u("/d/A.txt"), u"a.txt"_s)},
        {"rename across folders", change(Kind::renamed, u"/d/a.txt"_s, u"/e/a.txt"_s), {{u"/e/a.txt"_s, u"/d/a.txt"_s}},
         Step::moveBack(u("/e/a.txt"), u("/d/a.txt"))},
        {"rename in one folder spelled two ways", change(Kind::renamed, u"/d/./a.txt"_s, u"/d/b.txt"_s), {{u"/d/b.txt"_s}},
         Step::rename(u("/d/b.txt"), u"a.txt"_s)},
        {"rename, changed since", change(Kind::renamed, u"/d/a.txt"_s, u"/d/b.txt"_s), {{u"/d/b.txt"_s}, {{u"/d/b.txt"_s, {3, recorded}}}},
         Step::skip(u"/d/b.txt"_s, Reason::changed)},
    };
    // Going back into a kept folder takes three things: the `keptOriginal` flag, no size for the
    // moved item, and no size for what is in the old place. If either of the two is a file, with
    // size 10, the place counts as occupied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The identity test decides the case-only renames. With a.txt and A.txt both existing, the
        // pair in `sameItems` means that the old spelling is merely another name for the item, so
        // it is renamed back; without the pair, a.txt is a different file and the step is
        // `occupied`.
        EXPECT_EQ(ActivityUndoPlanner::step(c.change, c.world.exists(), c.world.attributesOf(), c.world.sameItem()),
                  c.expected);
    }
}

// Later changes may rest on earlier ones, so the undo has to begin with the last.
TEST(ActivityUndoPlannerTest, stepsComeInReverseOrderOfTheChanges)
{
    World world{{u"/a2"_s, u"/b2"_s}};
    // No changes give an empty plan rather than a step that says so.
    EXPECT_TRUE(ActivityUndoPlanner::plan({}, world.exists(), world.attributesOf()).isEmpty());
    const QList<Step> steps = ActivityUndoPlanner::plan(
        {change(Kind::moved, u"/a"_s, u"/a2"_s), change(Kind::copied, u"/b"_s, u"/b2"_s)}, world.exists(),
        world.attributesOf());
    // The copy was recorded second, so its removal comes first and the move back follows.
    EXPECT_EQ(steps, (QList<Step>{Step::remove(u("/b2")), Step::moveBack(u("/a2"), u("/a"))}));
}

// The World stays the same while `plan` runs, so these results can come about only if the planner
// itself keeps track of the places its earlier steps free or fill.
TEST(ActivityUndoPlannerTest, aPlaceIsJudgedAsTheEarlierStepsLeaveIt)
{
    struct Case {
        const char* what = nullptr;
        QSet<QString> existing{};
        // In the order in which they happened, so the steps in `expected` run the other way.
        QList<Change> changes{};
        QList<Step> expected{};
    };
    // In the first case /d/a.txt exists on the disk and would block the archived file, but the
    // removal planned before it frees the place. In the second, /t is free on the disk, yet /u has
    // been put there by the first step, so /v finds it occupied. In the third, renaming new.txt
    // back to old.txt frees /f/new.txt for the file moved to /g.
    const Case cases[] = {
        {"a replaced file comes back once its replacement is taken away",
         {u"/d/.archive/a.txt"_s, u"/d/a.txt"_s},
         {change(Kind::archived, u"/d/a.txt"_s, u"/d/.archive/a.txt"_s), change(Kind::copied, u"/s/a.txt"_s, u"/d/a.txt"_s)},
         {Step::remove(u("/d/a.txt")), Step::moveBack(u("/d/.archive/a.txt"), u("/d/a.txt"))}},
        {"an item put back takes the place from a later step",
         {u"/u"_s, u"/v"_s},
         {change(Kind::moved, u"/t"_s, u"/v"_s), change(Kind::moved, u"/t"_s, u"/u"_s)},
         {Step::moveBack(u("/u"), u("/t")), Step::occupied(u"/t"_s, u"/v"_s)}},
        {"a renamed item frees its new name",
         {u"/f/new.txt"_s, u"/g/moved.txt"_s},
         {change(Kind::moved, u"/f/new.txt"_s, u"/g/moved.txt"_s), change(Kind::renamed, u"/f/old.txt"_s, u"/f/new.txt"_s)},
         {Step::rename(u("/f/new.txt"), u"old.txt"_s), Step::moveBack(u("/g/moved.txt"), u("/f/new.txt"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Named rather than temporary, because the callbacks passed to `plan` point into it.
        World world{c.existing};
        EXPECT_EQ(ActivityUndoPlanner::plan(c.changes, world.exists(), world.attributesOf()), c.expected);
    }
}

// Ties the made-up worlds to the real disk: a file has size and date, a folder has no size, and a
// missing item has no attributes at all.
TEST(ActivityUndoPlannerTest, realFilesTellTheirAttributesAndIdentity)
{
    const QByteArray folder = FileOps::encodePath(TestHome::makeScratchFolder(u"planner"_s));
    const QByteArray file = folder + "/A.txt";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Five bytes are written, which is the size expected below. A short write fails here and not
    // later as a puzzling wrong size.
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    const auto ofFile = ActivityUndoPlanner::attributes(LocalURL::fromPath(file));
    ASSERT_TRUE(ofFile);
    EXPECT_EQ(ofFile->size, 5);
    EXPECT_TRUE(ofFile->modified);
    const auto ofFolder = ActivityUndoPlanner::attributes(LocalURL::fromPath(folder));
    ASSERT_TRUE(ofFolder);
    // The missing size is what tells a folder from a file, and the made-up worlds rely on the same
    // rule.
    EXPECT_FALSE(ofFolder->size);
    // An item that is gone gives no value, just as an unreadable path does in `World`.
    EXPECT_FALSE(ActivityUndoPlanner::attributes(LocalURL::fromPath(folder + "/gone")));

    // The default identity test: a different a.txt beside A.txt is someone else's.
    const QByteArray other = folder + "/a.txt";
    // If `open` fails it returns -1, and closing -1 fails too, so the one check covers both calls.
    // The scratch folder must be on a file system that tells upper from lower case; elsewhere this
    // would open A.txt again and there would be no second file.
    ASSERT_EQ(::close(::open(other.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    // Recorded without size or date, so the step cannot end as `changed` and the outcome hangs on
    // the identity of the two files.
    const Change caseOnly(Kind::renamed, FileOps::decodePath(other), FileOps::decodePath(file), std::nullopt,
                          std::nullopt, std::nullopt);
    // No fourth argument is passed, so the default identity test runs and must see two separate
    // files although their names differ only in case.
    EXPECT_EQ(ActivityUndoPlanner::step(caseOnly, FileMetadata::exists, ActivityUndoPlanner::attributes),
              Step::occupied(FileOps::decodePath(other), FileOps::decodePath(file)));
}

// Copies an undo takes away go to the Trash, or, where the Trash cannot
// take them, to the run's "Undone" folder: the message says which, and names the
// folder. (A conflict kept on both sides by a two-way sync: its two copies
// go, and the target's version gets its name back.)
TEST(ActivityUndoPlannerTest, theMessageSaysWhereTheCopiesWent)
{
    // Must live as long as the test: the texts here have singular and plural forms, while the next
    // test has no such object and expects "1 items were put back."
    const EnglishForms english;
    const QString undone = u"/backup/.vorel-sync-archive/2024-03-05 140703/Undone"_s;
    struct Case {
        // Filled by position: items put back, items left alone, failure messages, items still
        // moving between disks, copies moved to the Trash, copies moved to the "Undone" folder,
        // and that folder's path.
        UndoOutcome outcome;
        QString text;
    };
    // With nothing put back but copies taken away, the line about items put back is dropped. In
    // the last case 2, 1 and 3 give three lines in that order: items put back, copies in the
    // Trash, copies in the folder.
    const Case cases[] = {
        {{0, 0, {}, 0, 1}, u"1 copy was moved to the Trash."_s}, // a copy's undo puts nothing back
        {{0, 0, {}, 0, 2}, u"2 copies were moved to the Trash."_s},
        {{1, 0, {}, 0, 2}, u"1 item was put back.\n2 copies were moved to the Trash."_s},
        {{0, 0, {}, 0, 0, 1, undone}, u"1 copy was moved to “%1”: the Trash could not take it."_s.arg(undone)},
        {{2, 0, {}, 0, 1, 3, undone},
         u"2 items were put back.\n1 copy was moved to the Trash.\n3 copies were moved to “%1”: the Trash could not take them."_s
             .arg(undone)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(undoResultText(c.outcome), c.text);
}

// Covers the wording without plural forms, a translated line, and the grouping of transfers by the
// folder they go to.
TEST(ActivityUndoPlannerTest, theOutcomeMessageAndGroups)
{
    // The lookup is shared by the whole process, so the test starts from the untranslated texts
    // whatever ran before.
    Localizer::setLookup(nullptr);
    struct Case {
        UndoOutcome outcome;
        QString text;
    };
    // An empty outcome still says that 0 items were put back, so the message is never blank here.
    // With several failures the text gives their number but quotes just the first: "First." and
    // "Second." become "2 items failed: First."
    const Case cases[] = {
        {{}, u"0 items were put back."_s},
        {{3, 0, {}, 2}, u"3 items were put back.\n2 items on other disks are being moved back in the transfer window."_s},
        {{0, 4, {}, 0},
         u"0 items were put back.\n4 items were left alone because they are gone, changed or something else is in their place."_s},
        {{1, 1, {u"First."_s, u"Second."_s}, 1},
         u"1 items were put back.\n1 items on other disks are being moved back in the transfer window.\n"
         u"1 items were left alone because they are gone, changed or something else is in their place.\n"
         u"2 items failed: First."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(undoResultText(c.outcome), c.text);

    // The lookup gets the English format as its key. A translation has to keep the placeholders
    // for number and message, and returning the key unchanged leaves a text in English.
    Localizer::setLookup([](const QString& key) {
        return key == u"%ld items failed: %@"_s ? u"Fehler (%ld): %@"_s : key;
    });
    // One failure fills the translated format with 1 and "Nope", while the line before it, which
    // the lookup hands back as it came, stays English.
    EXPECT_EQ(undoResultText({0, 0, {u"Nope"_s}, 0}), u"0 items were put back.\nFehler (1): Nope"_s);
    // Left in place, the German text would show up in tests that run later in this process.
    Localizer::setLookup(nullptr);

    // Source first, destination second. The sources share the folder /x, so grouping by source
    // would give one group instead of two.
    const TransferRecord a1{u("/x/1"), u("/A/1")}, b1{u("/x/2"), u("/B/1")}, a2{u("/x/3"), u("/A/2")};
    const auto groups = groupByParentFolder({a1, b1, a2});
    EXPECT_EQ(groups.size(), 2);
    // b1 lies between a1 and a2 in the input, yet the two stay in their order within the group.
    EXPECT_EQ(groups.value(u("/A")), (QList<TransferRecord>{a1, a2}));
    EXPECT_EQ(groups.value(u("/B")), (QList<TransferRecord>{b1}));
}
