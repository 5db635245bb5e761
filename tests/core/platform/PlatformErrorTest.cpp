/*
 * Checks the sentences shown for failures: errno codes with and without a path, the folder
 * wording, moves between two paths, errors of format and process, and the translation hook.
 * Expected texts are written out in full, so new wording has to be entered here as well. The
 * English sentence with %@ in the path's place is also the key for its translation. Tests that
 * expect English need the hook unset, which is why the test that sets it clears it again.
 */
#include "core/platform/PlatformError.h"
#include "core/platform/FolderErrorText.h"

#include "core/localization/Localizer.h"

#include <QStringList>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

TEST(PlatformError, FileErrorsReadAsFullSentencesWithTheQuotedPath)
{
    struct Row {
        int code;
        const char16_t* withPath;
        const char16_t* withoutPath;
    };
    // EEXIST and ENAMETOOLONG quote just the last component, since the name is what failed; the
    // others quote the whole path. EILSEQ has no sentence of its own and shows the C library's
    // message in brackets, so that row depends on the library's English text. 99999 is no known
    // code and shows its number.
    const Row rows[] = {
        {ENOENT, u"The file “/d/a b.txt” doesn’t exist.", u"The file doesn’t exist."},
        {EACCES, u"The file “/d/a b.txt” couldn’t be opened because you don’t have permission to view it.",
         u"The file couldn’t be opened because you don’t have permission to view it."},
        {EEXIST, u"An item named “a b.txt” already exists.", u"An item with the same name already exists."},
        {ENOSPC, u"The file “/d/a b.txt” couldn’t be saved because there isn’t enough space on the volume.",
         u"There isn’t enough space on the volume."},
        {EROFS, u"The item “/d/a b.txt” couldn’t be changed because the volume is read-only.",
         u"The volume is read-only."},
        {ENOTEMPTY, u"The folder “/d/a b.txt” isn’t empty.", u"The folder isn’t empty."},
        {EXDEV, u"The item “/d/a b.txt” is on another volume.", u"The items are on different volumes."},
        {ENAMETOOLONG, u"The name “a b.txt” is too long.", u"The file name is too long."},
        {EILSEQ, u"The operation on “/d/a b.txt” couldn’t be completed. (Invalid or incomplete multibyte or wide character)",
         u"The operation couldn’t be completed. (Invalid or incomplete multibyte or wide character)"},
        {99999, u"The operation on “/d/a b.txt” couldn’t be completed. (error 99999)",
         u"The operation couldn’t be completed. (error 99999)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PlatformError::posix(row.code, u"/d/a b.txt"_s).localizedDescription(),
                  QString::fromUtf16(row.withPath)) << row.code;
        // An empty path must choose the other sentence and not leave empty quotation marks in the
        // first.
        EXPECT_EQ(PlatformError::posix(row.code, QString()).localizedDescription(),
                  QString::fromUtf16(row.withoutPath)) << row.code;
        // errnoSentence knows just the code, so it has to agree with the sentence without a path.
        EXPECT_EQ(errnoSentence(row.code), QString::fromUtf16(row.withoutPath)) << row.code;
    }
}

// A folder's own failure calls it a folder where the file sentence would
// name a file; the sentences that name an item, a name or a volume stay.
TEST(PlatformError, AFoldersOwnFailureCallsItAFolder)
{
    struct Row {
        int code;
        const char16_t* withPath;
        const char16_t* withoutPath;
    };
    // ENOENT and EACCES change even without a path because their short sentences name a file. The
    // short ones for ENOSPC, EIO, EMFILE and EROFS name neither file nor folder and have nothing
    // to replace.
    const Row rows[] = {
        {ENOENT, u"The folder “/d/sub” doesn’t exist.", u"The folder doesn’t exist."},
        {EACCES, u"The folder “/d/sub” couldn’t be opened because you don’t have permission to view it.",
         u"The folder couldn’t be opened because you don’t have permission to view it."},
        {ENOSPC, u"The folder “/d/sub” couldn’t be saved because there isn’t enough space on the volume.",
         u"There isn’t enough space on the volume."},
        {EIO, u"The folder “/d/sub” couldn’t be read or written because of a disk error.", u"A disk error occurred."},
        {EMFILE, u"The folder “/d/sub” couldn’t be opened because too many files are open.", u"Too many files are open."},
        {EROFS, u"The item “/d/sub” couldn’t be changed because the volume is read-only.", u"The volume is read-only."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(folderErrorDescription(PlatformError::posix(row.code, u"/d/sub"_s)), QString::fromUtf16(row.withPath))
            << row.code;
        EXPECT_EQ(folderErrorDescription(PlatformError::posix(row.code, QString())), QString::fromUtf16(row.withoutPath))
            << row.code;
    }
    // The path given is that of the entry, /d/sub/new, but the sentence names its parent /d/sub,
    // because adding or removing an entry needs permission on the folder that holds it.
    EXPECT_EQ(folderErrorDescription(PlatformError::changingEntry(EACCES, QByteArray("/d/sub/new"))),
              u"You don’t have permission to add, rename or delete items in the folder “/d/sub”."_s)
        << "a sentence about the folder's entries stays";
}

TEST(PlatformError, MovesNameBothPathsAndOtherDomainsAddTheirDetail)
{
    // The name already taken is the one at the destination, so the sentence quotes to and not
    // from; a name that is too long is treated the same way below.
    const PlatformError taken = PlatformError::posix(EEXIST, QByteArray("/a/from"), QByteArray("/b/to"));
    EXPECT_EQ(taken.path, u"/a/from"_s);
    EXPECT_EQ(taken.destination, u"/b/to"_s);
    EXPECT_EQ(taken.localizedDescription(), u"An item named “to” already exists."_s);
    // Given a destination, EXDEV names both paths, unlike the sentence for a single path above.
    EXPECT_EQ(PlatformError::posix(EXDEV, QByteArray("/a/from"), QByteArray("/b/to")).localizedDescription(),
              u"The item “/a/from” couldn’t be moved to “/b/to” because that is on another volume."_s);
    EXPECT_EQ(PlatformError::posix(ENAMETOOLONG, QByteArray("/a/from"), QByteArray("/b/to")).localizedDescription(),
              u"The name “to” is too long."_s);
    // The byte E9 isn't valid UTF-8 here and becomes the unit DCE9, which is DC00 plus the byte.
    // Valid text never holds such a surrogate alone, so the byte can be recovered from it.
    EXPECT_EQ(PlatformError::posix(ENOENT, QByteArray("caf\xe9")).path, u"caf\xdce9"_s)
        << "a path that is not UTF-8 keeps its bytes";

    EXPECT_EQ(PlatformError::format(u"Unexpected end of input."_s, u"/s/rules.json"_s).localizedDescription(),
              u"The file “/s/rules.json” couldn’t be read because it isn’t in the correct format. Unexpected end of input."_s);
    // Without a path the sentence speaks of data and not of a file, and an empty detail adds
    // nothing after the full stop.
    EXPECT_EQ(PlatformError::format({}).localizedDescription(),
              u"The data couldn’t be read because it isn’t in the correct format."_s);
    // In the Process domain the code is an exit status and not an errno, so 128 is printed as it
    // is, followed by the program's own message.
    const PlatformError failed = PlatformError::process(128, u"git"_s, u"fatal: not a git repository"_s);
    EXPECT_EQ(failed.domain, ErrorDomain::Process);
    EXPECT_EQ(failed.localizedDescription(),
              u"The program “git” ended with exit status 128. fatal: not a git repository"_s);
}

TEST(PlatformError, TextsPassThroughTheHookBeforeThePathGoesIn)
{
    QStringList asked;
    Localizer::setLookup([&](const QString& key) {
        asked.append(key);
        // Returning the key unchanged leaves the English sentence in place.
        return key == u"The file “%@” doesn’t exist."_s ? u"Die Datei „%@“ fehlt."_s : key;
    });
    // The path contains the key itself, %@ included. Putting the path in before the lookup would
    // ask for a different key, and a second round of replacement would hit the %@ that came with
    // the path.
    EXPECT_EQ(PlatformError::posix(ENOENT, u"/x/The file “%@” doesn’t exist."_s).localizedDescription(),
              u"Die Datei „/x/The file “%@” doesn’t exist.“ fehlt."_s);
    EXPECT_EQ(asked, QStringList{u"The file “%@” doesn’t exist."_s}) << "the path itself is never looked up";
    // The hook outlives this test and refers to the local list asked, so it must be cleared before
    // the list goes away.
    Localizer::setLookup(nullptr);
}

} // namespace
