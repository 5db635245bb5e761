// Reading what sftp's recursive put passed over, from output as Debian's
// sftp prints it in a terminal (each message ends "\r\r\n", each echo and
// "Entering" line "\r\n").
#include "core/remote/SFTPPassedOver.h"

#include "core/platform/FileOps.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// FileOps::decodePath turns raw file name bytes into a QString, since byte FF is not valid UTF-8
// and cannot be typed as part of a text literal. The "not a regular file" message shows FF as \377
// and doubles the backslash, while the tab stays a tab.
const QString bad = FileOps::decodePath("/l/plain/bad\xff\\x\t.txt");
// Used for an "Entering" line, which escapes differently from the message: FF and 01 become \377
// and \001, but the backslash and é are printed as they are.
const QString oddFolder = FileOps::decodePath("/l/plain/d\xff\\\xc3\xa9\tx\x01");

// Matches are expected in the order of this list, not in the order of the output. Four items are
// named b.txt, in four folders, so that name shows which folders a case considers.
const QStringList planned{
    u"/l/plain"_s,
    u"/l/plain/a.txt"_s,
    u"/l/plain/b.txt"_s,
    u"/l/plain/sub"_s,
    u"/l/plain/sub/b.txt"_s,
    u"/l/plain/sub/deeper"_s,
    u"/l/plain/sub/deeper/c.txt"_s,
    u"/l/plain/ends: not a regular file"_s,
    u"/l/plain/€ and more"_s,
    bad,
    oddFolder,
    oddFolder + u"/b.txt"_s,
    u"/l/other"_s,
    u"/l/other/b.txt"_s,
};

// One whole session around the body. The first "Entering" line ends in a slash after the source
// folder, unlike those for subfolders. The body is appended after arg(), so a percent sign in it
// is never taken for a placeholder.
QString run(const QString& source, const QString& body)
{
    return u"sftp> cd \"/srv\"\r\nsftp> put -r -p \"%1\" \"/srv/.vorel-up-x\"\r\nEntering %1/\r\n"_s.arg(source)
         + body + u"sftp> bye\r\n"_s;
}

TEST(SFTPPassedOver, NamesWhatSftpSaidItPassedOver)
{
    // The message gives a bare name, so the folder has to come from the "Entering" lines. After
    // entering sub, b.txt may be the one in sub or in /l/plain, and both are expected. With a put
    // of /l/plain/sub itself the search stops there, leaving one. With no "Entering" line at all,
    // all four are expected.
    const struct {
        const char* what;
        QString output;
        QStringList paths;
        QStringList unmatched;
    } cases[] = {
        {"nothing passed over", run(u"/l/plain"_s, u"Entering /l/plain/sub\r\nEntering /l/plain/sub/deeper\r\n"_s), {}, {}},
        {"a file of the folder sent", run(u"/l/plain"_s, u"a.txt: not a regular file\r\r\n"_s), {u"/l/plain/a.txt"_s}, {}},
        {"a name several folders hold: the one sftp entered last and those above it (it may have gone back up)",
         run(u"/l/plain"_s, u"Entering /l/plain/sub\r\nb.txt: not a regular file\r\r\n"_s),
         {u"/l/plain/b.txt"_s, u"/l/plain/sub/b.txt"_s}, {}},
        {"back up to the folder above without a word",
         run(u"/l/plain"_s, u"Entering /l/plain/sub\r\nEntering /l/plain/sub/deeper\r\na.txt: not a regular file\r\r\n"_s),
         {u"/l/plain/a.txt"_s}, {}},
        {"a name sftp escapes (a byte that is not UTF-8, a backslash, a tab)",
         run(u"/l/plain"_s, u"bad\\377\\\\x\t.txt: not a regular file\r\r\n"_s), {bad}, {}},
        {"a name of other characters than ASCII",
         run(u"/l/plain"_s, u"\\342\\202\\254 and more: not a regular file\r\r\n"_s), {u"/l/plain/€ and more"_s}, {}},
        {"a name that ends as the message does",
         run(u"/l/plain"_s, u"ends: not a regular file: not a regular file\r\r\n"_s),
         {u"/l/plain/ends: not a regular file"_s}, {}},
        {"a folder shown with escapes",
         run(u"/l/plain"_s, u"Entering /l/plain/d\\377\\é\tx\\001\r\nb.txt: not a regular file\r\r\n"_s),
         {u"/l/plain/b.txt"_s, oddFolder + u"/b.txt"_s}, {}},
        {"in a share run, which never goes above its own folder",
         u"sftp> put -r -p \"/l/plain/sub\" \"/srv/x/sub\"\r\nEntering /l/plain/sub/\r\nb.txt: not a regular file\r\r\n"_s,
         {u"/l/plain/sub/b.txt"_s}, {}},
        {"a folder sftp's line does not tell: every planned item of the name",
         u"sftp> put -r -p \"/l/plain\" \"/srv/x\"\r\nb.txt: not a regular file\r\r\n"_s,
         {u"/l/plain/b.txt"_s, u"/l/plain/sub/b.txt"_s, oddFolder + u"/b.txt"_s, u"/l/other/b.txt"_s}, {}},
        {"a name no planned item has", run(u"/l/plain"_s, u"gone.txt: not a regular file\r\r\n"_s), {},
         {u"gone.txt"_s}},
        {"each item once",
         run(u"/l/plain"_s, u"a.txt: not a regular file\r\r\n"_s) + run(u"/l/plain"_s, u"a.txt: not a regular file\r\r\n"_s),
         {u"/l/plain/a.txt"_s}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SFTPPassedOver::Found found = SFTPPassedOver::read(c.output, planned);
        EXPECT_EQ(found.paths, c.paths);
        EXPECT_EQ(found.unmatched, c.unmatched);
    }
}

} // namespace
