/*
 * Checks the text shown for an error held by a libarchive handle. Each case sets a code and a
 * message on a fresh handle and compares the result, which is either a sentence chosen by the code
 * or libarchive's own message.
 */
#include "core/archive/LibarchiveError.h"

#include <archive.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct LibarchiveErrorCase {
    const char* label;
    int code;
    const char* libarchiveText;
    QString shown;
};

// A failed system call reads as the program's other file failures do;
// libarchive's own complaints (format errors, misuse, its catch-all -1)
// keep its words.
TEST(LibarchiveErrorTest, ASystemFailureIsToldInTheProgramsSentenceAndLibarchivesOwnInItsWords)
{
    // EILSEQ and EINVAL are system error numbers too, yet they keep libarchive's words, so a
    // positive code alone does not select a sentence. The catch-all case also shows that blanks
    // and line ends around the message are trimmed.
    const LibarchiveErrorCase cases[] = {
        {"full disk", ENOSPC, "Write error", u"There isn’t enough space on the volume."_s},
        {"quota", EDQUOT, "Write failed", u"Your disk quota is used up."_s},
        {"disk error", EIO, "Write failed", u"A disk error occurred."_s},
        {"file size limit", EFBIG, "Write failed", u"The file is too large for the volume."_s},
        {"damaged archive", EILSEQ, "Truncated ZIP file data", u"Truncated ZIP file data"_s},
        {"misuse", EINVAL, "Invalid empty pathname", u"Invalid empty pathname"_s},
        {"libarchive's catch-all", -1, " Damaged tar archive\n", u"Damaged tar archive"_s},
        {"no code", 0, "Too much data: Truncating file at 10 bytes", u"Too much data: Truncating file at 10 bytes"_s},
    };
    for (const LibarchiveErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new handle per case keeps an earlier error from showing through, and the deleter frees
        // it even when an assertion leaves the test early.
        const std::unique_ptr<archive, int (*)(archive*)> a(archive_write_disk_new(), archive_write_free);
        ASSERT_NE(a, nullptr);
        archive_set_error(a.get(), c.code, "%s", c.libarchiveText);
        EXPECT_EQ(libarchiveErrorText(a.get()), c.shown);
    }
    // A handle without an error, like no handle at all, gives an empty text.
    const std::unique_ptr<archive, int (*)(archive*)> quiet(archive_write_disk_new(), archive_write_free);
    EXPECT_EQ(libarchiveErrorText(quiet.get()), QString());
    EXPECT_EQ(libarchiveErrorText(nullptr), QString());
}

} // namespace
