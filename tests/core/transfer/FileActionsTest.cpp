/*
 * Runs rename, trash and delete on real files in a scratch folder and checks both the reported
 * outcome and what is left on disk. Rename answers with the new URL or with one of two error
 * types: a refusal decided from the name, or the platform's error from a move that was tried.
 * Trash and delete take a list and sort each URL into succeeded or failed, so one bad item does
 * not stop the rest.
 */
#include "core/transfer/FileActions.h"

#include "EngineTestSupport.h"

#include "core/platform/Trash.h"

using namespace EngineTest;

namespace {

class FileActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch(QStringLiteral("actions"));
        // The journal lies beside the items folder, not in it, so it can neither clash with a name
        // under test nor show up among the leftovers.
        journal_ = std::make_unique<TransferJournal>(url(folder_ + "/journal.json"));
        items_ = folder_ + "/items";
        makeFolder(items_);
    }

    QByteArray folder_;
    QByteArray items_;
    std::unique_ptr<TransferJournal> journal_;
};


TEST_F(FileActionsTest, renameRefusesBadNamesAndTakenNames)
{
    writeFile(items_ + "/report.txt", "r");
    writeFile(items_ + "/other.txt", "o");
    // The link's target does not exist. A check that followed links would call the name free, and
    // the rename would then destroy the link.
    ASSERT_EQ(::symlink("nowhere", QByteArray(items_ + "/dangling").constData()), 0);
    struct Case {
        const char* name;
        QString typed;
        FileActions::RenameFailure expected;
    };
    // The typed text is trimmed before it is judged: "  a/b  " is refused for its slash, and " . "
    // becomes ".", which is reserved. The error carries the trimmed name, as with "other.txt".
    const Case cases[] = {
        {"only spaces", QStringLiteral("   "), RenameError::emptyName()},
        {"only newlines", QStringLiteral("\n\n"), RenameError::emptyName()},
        {"a slash inside spaces", QStringLiteral("  a/b  "), RenameError::containsSlash()},
        {"a NUL character", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), RenameError::containsNul()},
        {"a taken name, trimmed", QStringLiteral(" other.txt "), RenameError::alreadyExists(QStringLiteral("other.txt"))},
        {"a dangling link's name", QStringLiteral("dangling"), RenameError::alreadyExists(QStringLiteral("dangling"))},
        {"the parent's name", QStringLiteral(".."), RenameError::reservedName(QStringLiteral(".."))},
        {"the folder's own name, trimmed", QStringLiteral(" . "), RenameError::reservedName(QStringLiteral("."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = FileActions::rename(url(items_ + "/report.txt"), c.typed, journal_.get());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        // A refusal must come before anything moves, which also lets every case start from the
        // same file.
        EXPECT_EQ(readFile(items_ + "/report.txt"), "r");
    }
    EXPECT_EQ(FileActions::localizedDescription(RenameError::alreadyExists(QStringLiteral("other.txt"))),
              QStringLiteral("“other.txt” already exists in this folder."));
    EXPECT_EQ(FileActions::localizedDescription(RenameError::emptyName()), QStringLiteral("Enter a name."));
    EXPECT_EQ(FileActions::localizedDescription(RenameError::containsSlash()), QStringLiteral("Names cannot contain “/”."));
    EXPECT_EQ(FileActions::localizedDescription(RenameError::reservedName(QStringLiteral(".."))),
              QStringLiteral("The name “..” is not allowed."));
}

TEST_F(FileActionsTest, renameMovesTheItemOrLeavesAnUnchangedName)
{
    struct Case {
        const char* name;
        QByteArray present;
        QString typed;
        QByteArray expected;
    };
    // The cases share one folder, so each uses names of its own. For the Unicode case the typed
    // name is "e" plus a combining accent while the disk holds the single character; they count as
    // the same name, and the spelling on disk stays.
    const Case cases[] = {
        {"an ordinary rename", "a.txt", QStringLiteral("b.txt"), "b.txt"},
        {"the same name with spaces around", "same.txt", QStringLiteral("  same.txt\n"), "same.txt"},
        {"another Unicode form of the same name", "caf\xc3\xa9", QStringLiteral("cafe\u0301"), "caf\xc3\xa9"},
        {"a name that is not UTF-8 on disk", "bad-\xff", QStringLiteral("good"), "good"},
        // Letter case alone on a file system that tells case apart: nothing
        // else is called that, so this is an ordinary rename.
        {"letter case where no other item has the name", "photo.jpg", QStringLiteral("Photo.jpg"), "Photo.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file holds its own old name, so reading it back under the new name proves that this
        // very item was moved.
        writeFile(items_ + '/' + c.present, c.present);
        const auto result = FileActions::rename(url(items_ + '/' + c.present), c.typed, journal_.get());
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, url(items_ + '/' + c.expected));
        EXPECT_EQ(readFile(items_ + '/' + c.expected), c.present);
        EXPECT_TRUE(journal_->entries().isEmpty());
    }
}

// Two spellings that are two items (a case-sensitive file system): the
// rename is refused and nothing moves, instead of the other item being
// treated as this one.
TEST_F(FileActionsTest, letterCaseChangeOntoAnotherItemIsRefused)
{
    writeFile(items_ + "/readme", "lower");
    // On a case-sensitive file system this makes a second file with other contents, so any mix-up
    // of the two would show below.
    writeFile(items_ + "/README", "upper");
    const auto result = FileActions::rename(url(items_ + "/readme"), QStringLiteral("README"), journal_.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FileActions::RenameFailure(RenameError::alreadyExists(QStringLiteral("README"))));
    EXPECT_EQ(readFile(items_ + "/readme"), "lower");
    EXPECT_EQ(readFile(items_ + "/README"), "upper");
}

// Both spellings reach one item (here two hard links; on a case-insensitive
// file system, one entry): the rename goes through a journaled temporary,
// and when the new name cannot be taken the item returns to its old name.
TEST_F(FileActionsTest, caseOnlyRenameGoesThroughAJournaledTemporary)
{
    writeFile(items_ + "/notes", "n");
    // POSIX rename does nothing and reports success when both names are links to one inode, so a
    // direct rename would look as if it had worked. Going through a temporary frees "notes" first,
    // then fails to take "NOTES", which is still there, and has to put the item back.
    ASSERT_EQ(::link(QByteArray(items_ + "/notes").constData(), QByteArray(items_ + "/NOTES").constData()), 0);
    const auto result = FileActions::rename(url(items_ + "/notes"), QStringLiteral("NOTES"), journal_.get());
    ASSERT_FALSE(result);
    // The second move's own error (not a refusal): the temporary route was taken.
    EXPECT_EQ(std::get<PlatformError>(result.error()).code, EEXIST);
    // std::get throws if the error is a RenameError, so these lines also prove that the refusal
    // path was not taken.
    EXPECT_EQ(std::get<PlatformError>(result.error()).path, FileOps::decodePath(items_ + "/notes"))
        << "the error names the item, not its temporary";
    EXPECT_EQ(readFile(items_ + "/notes"), "n");
    EXPECT_EQ(temporariesIn(items_), QList<QByteArray>());
    EXPECT_TRUE(journal_->entries().isEmpty());
}

TEST_F(FileActionsTest, trashAndDeleteReportEachItem)
{
    writeFile(items_ + "/first", "1");
    writeFile(items_ + "/third", "3");
    makeFolder(items_ + "/folder");
    writeFile(items_ + "/folder/inside", "i");
    // The item that does not exist stands in the middle, to show that the ones after it are still
    // handled and that the order is kept.
    const QList<QUrl> urls{url(items_ + "/first"), url(items_ + "/missing"), url(items_ + "/third")};

    const FileActionOutcome trashed = FileActions::trash(urls);
    EXPECT_EQ(trashed.succeeded, (QList<QUrl>{urls[0], urls[2]}));
    ASSERT_EQ(trashed.trashed.size(), 2);
    // The outcome pairs each old URL with its place in the trash. The plain name "first" is
    // expected, so nothing else in this trash may have that name.
    EXPECT_EQ(trashed.trashed[0], (TrashedItem{urls[0], url(Trash::homeTrash() + "/files/first")}));
    ASSERT_EQ(trashed.failed.size(), 1);
    EXPECT_EQ(trashed.failed[0].url, urls[1]);
    EXPECT_EQ(trashed.failed[0].error.code, ENOENT);
    EXPECT_FALSE(exists(items_ + "/first"));

    // The folder is not empty, so the delete has to work recursively.
    const FileActionOutcome deleted = FileActions::deleteItems({url(items_ + "/folder"), url(items_ + "/missing")});
    EXPECT_EQ(deleted.succeeded, QList<QUrl>{url(items_ + "/folder")});
    EXPECT_TRUE(deleted.trashed.isEmpty());
    ASSERT_EQ(deleted.failed.size(), 1);
    EXPECT_FALSE(exists(items_ + "/folder"));

    // An empty list is no error and gives an empty outcome.
    EXPECT_EQ(FileActions::deleteItems({}), FileActionOutcome());
}

// An item whose path ends in ".." or "." (a cloud placeholder named so, a
// crafted URL) stands for its parent or its folder: never trashed or deleted.
TEST_F(FileActionsTest, trashAndDeleteRefuseDotComponents)
{
    makeFolder(items_ + "/sub");
    writeFile(items_ + "/kept", "k");
    writeFile(items_ + "/sub/kept", "k");
    // These stand for the items folder, for "sub", and for the items folder again with a slash at
    // the end, which must not hide the dots.
    const QList<QUrl> urls{url(items_ + "/sub/.."), url(items_ + "/sub/."), url(items_ + "/sub/../")};
    // Both calls run before the first check. EINVAL shows that the path itself was refused; had
    // the trash taken "sub", the delete would have met a path that is gone.
    for (const FileActionOutcome& outcome : {FileActions::trash(urls), FileActions::deleteItems(urls)}) {
        EXPECT_TRUE(outcome.succeeded.isEmpty());
        ASSERT_EQ(outcome.failed.size(), urls.size());
        for (const auto& failure : outcome.failed)
            EXPECT_EQ(failure.error.code, EINVAL);
    }
    EXPECT_EQ(readFile(items_ + "/kept"), "k");
    EXPECT_EQ(readFile(items_ + "/sub/kept"), "k");
}

} // namespace
