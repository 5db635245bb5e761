#include "core/compare/BatchRenamer.h"

#include "core/platform/FileOps.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeCompare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace TestFiles;
using Problem = RenamePreview::Problem;

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the anonymous
// namespace, next to the type it prints. The problem appears as its number in the enum.
void PrintTo(const RenamePreview& preview, std::ostream* out)
{
    *out << preview.source.toString().toStdString() << " -> " << preview.newName.toStdString() << " ("
         << int(preview.problem) << ")";
}

namespace {

class BatchRenamerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The journal gets a folder apart from the items, so the directory listings the tests
        // compare hold nothing but the items themselves.
        folder_ = scratch("batch");
        journal_ = std::make_unique<TransferJournal>(url(scratch("journal") + "/journal.json"));
    }

    // Reads folder_ at the time of the call. Tests that point folder_ elsewhere must do so before
    // they build any item or file.
    QUrl item(const char* name) const { return url(folder_ + "/" + name); }
    // Each file holds its own first name as contents. After a rename the contents still tell which
    // file it was, which a listing cannot show for a swap.
    void write(std::initializer_list<const char*> names) const
    {
        for (const char* name : names)
            writeFile(folder_ + "/" + name, name);
    }

    QByteArray folder_;
    std::unique_ptr<TransferJournal> journal_;
};

// Passes every move to the system but fails the moves numbered in `failing`
// (counted from 1), and notes how many journal entries each move found.
struct FaultyMoves {
    QList<int> failing;
    TransferJournal* journal = nullptr;
    // Counts moves back as well as moves forward, since apply undoes a batch through the same
    // function. A number in `failing` can therefore hit the undoing too.
    int calls = 0;
    QList<qsizetype> entriesSeen{};

    // The returned function keeps a pointer to this object, so the object must live until apply
    // has returned.
    BatchRenamer::Move move()
    {
        return [this](const QByteArray& from, const QByteArray& to) -> std::expected<void, PlatformError> {
            ++calls;
            // Noted before the move happens: a first value of 1 proves that the entry was already
            // in the journal when the item was still in its place.
            entriesSeen.append(journal->entries().size());
            // A failing move returns without touching the disk, so the item stays where the
            // previous move left it.
            if (failing.contains(calls))
                return std::unexpected(PlatformError::posix(EIO, from, to));
            return FileOps::moveNoReplace(from, to);
        };
    }
};


TEST_F(BatchRenamerTest, previewJudgesEveryItem)
{
    // b.txt and B.txt exist side by side, so the scratch folder must be on a file system that
    // tells letter case apart.
    write({"2.txt", "1.txt", "5.txt", "c.txt", "Photo.JPG", "photo-a.txt", "PHOTO-b.txt", "keep.txt", "keep-1.txt", "b.txt", "B.txt",
           "a.txt", "dot", "dotdot", "blank", "slash"});
    // The link points nowhere, so a check that follows links would call a-x.txt free. The preview
    // has to see the link itself.
    ASSERT_EQ(::symlink("nowhere", QByteArray(folder_ + "/a-x.txt").constData()), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder_ + "/one").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder_ + "/two").constData(), 0755), 0);
    // Both files are to become f-2.txt, which is no clash because a duplicate is judged within one
    // folder. The second item is passed as two/./f.txt and expected back as two/f.txt, so preview
    // also tidies the path.
    writeFile(folder_ + "/one/f.txt", "1");
    writeFile(folder_ + "/two/f.txt", "2");

    const auto replace = [](const QString& find, const QString& with, bool regex) {
        return RenameRule{RenameRule::Replace{find, with, true, regex}};
    };
    struct Case {
        const char* what;
        QList<QUrl> items;
        RenameRule rule;
        QList<RenamePreview> expected;
    };
    // A name held by another item of the batch is free if that item moves away: c.txt may take
    // 5.txt because 5.txt goes on to 6.txt. It is not free if the holder stays, as keep.txt does.
    // Duplicates are found regardless of case, so photo.txt and PHOTO.txt clash and both are
    // marked. Case rules leave the extension alone, which gives photo.JPG.
    const Case cases[] = {
        {"no items", {}, RenameRule{RenameRule::CaseStyle::lower}, {}},
        {"a swap",
         {item("2.txt"), item("1.txt")},
         RenameRule{RenameRule::Number{u""_s, 1, 1}},
         {{item("2.txt"), u"1.txt"_s, Problem::none}, {item("1.txt"), u"2.txt"_s, Problem::none}}},
        {"a chain",
         {item("c.txt"), item("5.txt")},
         RenameRule{RenameRule::Number{u""_s, 5, 1}},
         {{item("c.txt"), u"5.txt"_s, Problem::none}, {item("5.txt"), u"6.txt"_s, Problem::none}}},
        {"a change of case alone",
         {item("Photo.JPG")},
         RenameRule{RenameRule::CaseStyle::lower},
         {{item("Photo.JPG"), u"photo.JPG"_s, Problem::none}}},
        {"names that differ in case alone",
         {item("photo-a.txt"), item("PHOTO-b.txt")},
         replace(u"-[ab]"_s, u""_s, true),
         {{item("photo-a.txt"), u"photo.txt"_s, Problem::duplicate},
          {item("PHOTO-b.txt"), u"PHOTO.txt"_s, Problem::duplicate}}},
        {"the name of an item that keeps its own",
         {item("keep.txt"), item("keep-1.txt")},
         replace(u"-1"_s, u""_s, false),
         {{item("keep.txt"), u"keep.txt"_s, Problem::unchanged}, {item("keep-1.txt"), u"keep.txt"_s, Problem::duplicate}}},
        {"a stranger differing in case from an item of the batch",
         {item("b.txt"), item("a.txt")},
         RenameRule{RenameRule::CaseStyle::upper},
         {{item("b.txt"), u"B.txt"_s, Problem::exists}, {item("a.txt"), u"A.txt"_s, Problem::none}}},
        {"a dangling link at the target",
         {item("a.txt")},
         RenameRule{RenameRule::Affix{u""_s, u"-x"_s}},
         {{item("a.txt"), u"a-x.txt"_s, Problem::exists}}},
        {"a pattern that does not compile",
         {item("a.txt"), item("b.txt")},
         replace(u"(a"_s, u""_s, true),
         {{item("a.txt"), u"a.txt"_s, Problem::invalid}, {item("b.txt"), u"b.txt"_s, Problem::invalid}}},
        {"one number across two folders",
         {url(folder_ + "/one/f.txt"), url(folder_ + "/two/./f.txt")},
         RenameRule{RenameRule::Affix{u""_s, u"-2"_s}},
         {{url(folder_ + "/one/f.txt"), u"f-2.txt"_s, Problem::none},
          {url(folder_ + "/two/f.txt"), u"f-2.txt"_s, Problem::none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares whole lists, so there must be one preview for each item, in the order of the
        // items.
        EXPECT_EQ(BatchRenamer::preview(c.items, c.rule), c.expected);
    }

    struct Bad {
        const char* name;
        QString with;
    };
    // The text to find is the file's entire name, so the replacement becomes the entire new name:
    // "dot" turns into ".". The refused name is still reported in the preview, whereas a pattern
    // that does not compile leaves the old name there.
    for (const Bad& bad : {Bad{"dot", u"."_s}, Bad{"dotdot", u".."_s}, Bad{"blank", u" \t "_s}, Bad{"slash", u"x/y"_s}}) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(BatchRenamer::preview({item(bad.name)}, replace(QString::fromLatin1(bad.name), bad.with, false)),
                  (QList<RenamePreview>{{item(bad.name), bad.with, Problem::invalid}}));
    }
}

TEST_F(BatchRenamerTest, swapsChainsAndCaseChangesApply)
{
    write({"2.txt", "1.txt", "x.txt", "Photo.JPG", "note"});
    // Previews from separate calls are joined into one batch. Each call judged only its own items,
    // so the names used here are chosen not to meet across calls.
    QList<RenamePreview> previews = BatchRenamer::preview({item("2.txt"), item("1.txt")}, RenameRule{RenameRule::Number{u""_s, 1, 1}});
    previews += BatchRenamer::preview({item("x.txt")}, RenameRule{RenameRule::Affix{u"y"_s, u""_s}});
    previews += BatchRenamer::preview({item("Photo.JPG")}, RenameRule{RenameRule::CaseStyle::lower});
    previews.append({item("note"), u"other"_s, Problem::exists}); // not carried out

    const auto applied = BatchRenamer::apply(previews, journal_.get());
    ASSERT_TRUE(applied.has_value()) << applied.error().message.toStdString();
    // The result pairs old and new locations in the order of the previews and leaves out the one
    // marked as a problem.
    EXPECT_EQ(*applied, (QList<std::pair<QUrl, QUrl>>{{item("2.txt"), item("1.txt")},
                                                      {item("1.txt"), item("2.txt")},
                                                      {item("x.txt"), item("yx.txt")},
                                                      {item("Photo.JPG"), item("photo.JPG")}}));
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"1.txt", "2.txt", "note", "photo.JPG", "yx.txt"}));
    // The listing has 1.txt and 2.txt before and after the swap; only the contents show that the
    // files changed places.
    EXPECT_EQ(readFile(QString::fromUtf8(folder_ + "/1.txt")), "2.txt");
    EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());

    EXPECT_EQ(BatchRenamer::apply({{item("note"), u"n"_s, Problem::unchanged}}, journal_.get()),
              (QList<std::pair<QUrl, QUrl>>{}));
    EXPECT_EQ(BatchRenamer::apply({}, journal_.get()), (QList<std::pair<QUrl, QUrl>>{}));
    // Neither the finished batch nor the two with nothing to do leave a journal file on disk.
    EXPECT_FALSE(exists(LocalURL::path(journal_->fileURL())));
}

// A FAT disk ignores letter case and, served through FUSE, has neither the
// no-replace flag nor links and gives each spelling of a name an inode
// number of its own.
TEST_F(BatchRenamerTest, swapsChainsAndCaseChangesOnAFatDisk)
{
    // Only the items move to the FAT disk. The journal was made in SetUp and stays in its ordinary
    // folder.
    folder_ = scratch("fat");
    ScratchMount mount(folder_, QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
    if (!mount.mounted())
        GTEST_SKIP() << "no FAT disk: " << mount.reason().toStdString();
    // No two of these names may differ in case alone: on this disk the second would overwrite the
    // first.
    write({"2.txt", "1.txt", "c.txt", "5.txt", "Photo.JPG", "x.txt", "keep.txt"});

    QList<RenamePreview> previews = BatchRenamer::preview({item("2.txt"), item("1.txt")}, RenameRule{RenameRule::Number{u""_s, 1, 1}});
    previews += BatchRenamer::preview({item("c.txt"), item("5.txt")}, RenameRule{RenameRule::Number{u""_s, 5, 1}});
    previews += BatchRenamer::preview({item("Photo.JPG")}, RenameRule{RenameRule::CaseStyle::lower});
    // A stranger under the target's name in other letters.
    previews += BatchRenamer::preview({item("x.txt")}, RenameRule{RenameRule::Replace{u"x"_s, u"KEEP"_s, true, false}});
    // Looking up photo.JPG here finds Photo.JPG, which is the item itself and must not count as an
    // obstacle. KEEP.txt finds keep.txt, another file that is not in the batch, and does count.
    EXPECT_EQ(previews, (QList<RenamePreview>{{item("2.txt"), u"1.txt"_s, Problem::none},
                                              {item("1.txt"), u"2.txt"_s, Problem::none},
                                              {item("c.txt"), u"5.txt"_s, Problem::none},
                                              {item("5.txt"), u"6.txt"_s, Problem::none},
                                              {item("Photo.JPG"), u"photo.JPG"_s, Problem::none},
                                              {item("x.txt"), u"KEEP.txt"_s, Problem::exists}}));

    const auto applied = BatchRenamer::apply(previews, journal_.get());
    ASSERT_TRUE(applied.has_value()) << applied.error().message.toStdString();
    // Six previews less the one marked as existing.
    EXPECT_EQ(applied->size(), 5);
    EXPECT_EQ(TreeCompare::names(folder_),
              (QList<QByteArray>{"1.txt", "2.txt", "5.txt", "6.txt", "keep.txt", "photo.JPG", "x.txt"}));
    // Pairs the name now on disk with the name the file began with. That keep.txt still holds its
    // own name shows x.txt did not replace it.
    for (const auto& [name, contents] : {std::pair{"1.txt", "2.txt"}, {"2.txt", "1.txt"}, {"5.txt", "c.txt"},
                                         {"6.txt", "5.txt"}, {"photo.JPG", "Photo.JPG"}, {"keep.txt", "keep.txt"}})
        EXPECT_EQ(readFile(QString::fromUtf8(folder_ + "/" + name)), contents) << name;
    EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
}

TEST_F(BatchRenamerTest, aFailingMoveLeavesEveryNameAsItWas)
{
    struct Case {
        const char* what;
        QList<int> failing; // moves 1-3 move items aside, 4-6 to their targets
        const char* failedItem;
        QList<qsizetype> entriesSeen;
    };
    // In phase one, moves 1 and 2 succeed and move 3 fails on seeing 3 entries; two moves back
    // then see 2 and 1. In phase two, the first three moves see 1, 2 and 3. Move 4 brings a.txt to
    // its target and ends its entry, so move 5 fails on seeing 2. Three moves back follow, seeing
    // 2, 2 and 1: one for the item already at its target, two for those still set aside.
    const Case cases[] = {
        {"phase one, third item", {3}, "c.txt", {1, 2, 3, 2, 1}},
        {"phase two, second item", {5}, "b.txt", {1, 2, 3, 3, 2, 2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts in a folder of its own, so whatever a failed case leaves behind cannot
        // disturb the next.
        folder_ = scratch(c.failing.first() == 3 ? "phase-one" : "phase-two");
        write({"a.txt", "b.txt", "c.txt"});
        const QList<RenamePreview> previews =
            BatchRenamer::preview({item("a.txt"), item("b.txt"), item("c.txt")}, RenameRule{RenameRule::CaseStyle::upper});
        FaultyMoves moves{c.failing, journal_.get()};

        const auto applied = BatchRenamer::apply(previews, journal_.get(), moves.move());
        ASSERT_FALSE(applied.has_value());
        // In phase two the failing move starts from the name the item was set aside under, yet the
        // error must give the item as the user knows it.
        EXPECT_EQ(applied.error().source, item(c.failedItem));
        EXPECT_FALSE(applied.error().message.isEmpty());
        EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"a.txt", "b.txt", "c.txt"}));
        EXPECT_EQ(readFile(QString::fromUtf8(folder_ + "/b.txt")), "b.txt");
        EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
        EXPECT_EQ(moves.entriesSeen, c.entriesSeen);
    }
}

TEST_F(BatchRenamerTest, anItemThatCannotGoBackWaitsForRecovery)
{
    write({"a.txt"});
    // The move to the target fails, and so does the move back.
    FaultyMoves moves{{2, 3}, journal_.get()};
    // Move 1 sets a.txt aside, move 2 to b.txt fails and move 3, the way back, fails too. The file
    // is then left under its hidden name.
    const auto applied = BatchRenamer::apply({{item("a.txt"), u"b.txt"_s, Problem::none}}, journal_.get(), moves.move());
    ASSERT_FALSE(applied.has_value());
    const QList<QByteArray> names = TreeCompare::names(folder_);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith(".vorel-rename-"));
    // The prefix has 14 bytes, so the whole name has 50.
    EXPECT_EQ(names[0].size(), qsizetype(std::strlen(".vorel-rename-") + 36));
    // The entry must outlive the failed batch, because it is what leads recovery from the hidden
    // name back to a.txt.
    ASSERT_EQ(journal_->entries().size(), 1);

    EXPECT_EQ(journal_->recover().restoredRenames, 1);
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"a.txt"}));
}

// Names are bytes: one that is not UTF-8 keeps them, and one longer than the
// file system takes is marked in the preview while the others still rename.
TEST_F(BatchRenamerTest, oddBytesAndLongNamesDoNotStopTheBatch)
{
    // A lone 0xE9 byte before a full stop is not valid UTF-8.
    const QByteArray odd = "caf\xe9.txt";
    const QByteArray longest = QByteArray(247, 'y') + ".txt"; // 255 bytes with the suffix
    const QByteArray tooLong = QByteArray(250, 'x') + ".txt"; // 258 bytes with the suffix
    for (const QByteArray& name : {odd, QByteArray("a.txt"), longest, tooLong})
        writeFile(folder_ + "/" + name, name);
    const QList<QUrl> items{url(folder_ + "/" + odd), item("a.txt"), url(folder_ + "/" + longest),
                            url(folder_ + "/" + tooLong)};

    // The suffix goes before the extension: a.txt becomes a_neu.txt, 4 bytes longer.
    const QList<RenamePreview> previews = BatchRenamer::preview(items, RenameRule{RenameRule::Affix{u""_s, u"_neu"_s}});
    QList<Problem> problems;
    for (const RenamePreview& preview : previews)
        problems.append(preview.problem);
    EXPECT_EQ(problems, (QList<Problem>{Problem::none, Problem::none, Problem::none, Problem::tooLong}));
    // Compared as bytes, since decoding the name as UTF-8 and encoding it again would not bring
    // back the odd byte.
    EXPECT_EQ(LocalURL::path(previews[0].destination()), folder_ + "/caf\xe9_neu.txt");

    const auto applied = BatchRenamer::apply(previews, journal_.get());
    ASSERT_TRUE(applied.has_value()) << applied.error().message.toStdString();
    EXPECT_EQ(applied->size(), 3);
    EXPECT_EQ(TreeCompare::names(folder_),
              (QList<QByteArray>{"a_neu.txt", "caf\xe9_neu.txt", tooLong, QByteArray(247, 'y') + "_neu.txt"}));
    EXPECT_EQ(FileOps::readSmallFile(folder_ + "/caf\xe9_neu.txt", 1024), odd);
    EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());

    // A name that became too long after the preview: the message names the
    // user's item, never the hidden name it waited under.
    const auto failed = BatchRenamer::apply({{url(folder_ + "/a_neu.txt"), QString(256, u'z'), Problem::none}}, journal_.get());
    // The preview was written by hand with no problem, so apply itself meets the name of 256
    // bytes, one more than the longest that succeeded above.
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().message.contains(u".vorel-"_s)) << failed.error().message.toStdString();
    EXPECT_EQ(failed.error().message, u"The name “%1” is too long."_s.arg(QString(256, u'z')));
    // The failure came after the item may have been set aside, so it must also be back under its
    // old name.
    EXPECT_TRUE(exists(folder_ + "/a_neu.txt"));
}

} // namespace
