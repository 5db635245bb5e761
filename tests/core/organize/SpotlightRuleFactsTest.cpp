/*
 * Checks two facts about files on disk: where a file was downloaded from, and whether it is a
 * screenshot. The origin test stores extended attributes on scratch files and compares the list
 * read back, after first probing that the file system keeps such attributes. The screenshot test
 * writes small hand-built PNG files and oddly named ones, so that the software signature, the file
 * name and the extension can each be seen to count.
 */
#include "core/organize/SpotlightRuleFacts.h"

#include "core/filemodel/BinaryPropertyList.h"

#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Sets an attribute the way a browser or downloader would, through the attr
// tools; a value starting with "0x" is hexadecimal bytes.
void setAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    // The arguments go to the tool as a list without a shell, so file names with spaces, such as
    // "not a property list", arrive whole.
    QProcess tool;
    tool.start(u"setfattr"_s, {u"-n"_s, QString::fromLatin1(name), u"-v"_s, QString::fromUtf8(value),
                               QString::fromLocal8Bit(path)});
    // A fatal check in a helper leaves just the helper: the test is marked failed, but its body
    // carries on.
    ASSERT_TRUE(tool.waitForFinished()) << "setfattr (package attr) must be installed";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

bool keepsUserAttributes(const QByteArray& folder)
{
    // Tries a real write, since support for user attributes depends on the file system that holds
    // the folder.
    const QByteArray probe = folder + "/.probe";
    writeFile(probe, "x");
    const bool kept = ::setxattr(probe.constData(), "user.vorel.probe", "1", 1, 0) == 0;
    // The message is printed before the probe is deleted, because unlink could overwrite errno.
    if (!kept)
        std::fprintf(stderr, "SKIPPED: %s keeps no user.* attributes (%s)\n", folder.constData(), std::strerror(errno));
    ::unlink(probe.constData());
    return kept;
}

// A PNG signature and one tEXt chunk before the image data.
QByteArray pngSignedBy(const QByteArray& software)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk in PNG layout: a four-byte big-endian length that counts the data alone,
    // the type, the data and four bytes in the place of the CRC. Those stay zero, so the positive
    // cases depend on a reader that does not verify checksums.
    auto chunk = [&png](const QByteArray& type, const QByteArray& data) {
        char length[4];
        qToBigEndian<quint32>(quint32(data.size()), length);
        png += QByteArray(length, 4) + type + data + QByteArray(4, '\0');
    };
    chunk("IHDR", QByteArray(13, '\0'));
    // Without a software name the tEXt chunk is left out altogether, which gives an unsigned
    // image.
    if (!software.isEmpty())
        chunk("tEXt", "Software" + QByteArray(1, '\0') + software);
    chunk("IDAT", QByteArray(4, '\0'));
    chunk("IEND", {});
    return png;
}

TEST(SpotlightRuleFactsTest, downloadOrigins)
{
    const QByteArray folder = scratch("origins");
    if (!keepsUserAttributes(folder))
        GTEST_SKIP();
    const QByteArray plist = "0x" + BinaryPropertyList::writeStringArray({u"https://a.example/f.zip"_s, u"https://a.example/"_s}).toHex();
    // Starts with the binary property list magic but has just two bytes after it, too short for
    // the 32-byte trailer, so parsing must fail after the header has matched.
    const QByteArray notStrings = "0x" + QByteArray("bplist00").toHex() + "00ff";

    struct Case {
        const char* name;
        QList<std::pair<const char*, QByteArray>> attributes;
        QStringList origins;
    };
    // In "both" the two xdg attributes win over the property list, with the file's address before
    // the referrer. Attributes that cannot be parsed give an empty list, the same as no
    // attributes.
    const Case cases[] = {
        {"both", {{"user.xdg.origin.url", "https://cdn.example.com/f.zip"}, {"user.xdg.referrer.url", "https://example.com/"},
                  {"user.com.apple.metadata:kMDItemWhereFroms", plist}},
         {u"https://cdn.example.com/f.zip"_s, u"https://example.com/"_s}},
        {"referrer only", {{"user.xdg.referrer.url", "https://example.com/page"}}, {u"https://example.com/page"_s}},
        {"property list", {{"user.com.apple.metadata:kMDItemWhereFroms", plist}}, {u"https://a.example/f.zip"_s, u"https://a.example/"_s}},
        {"not a property list", {{"user.com.apple.metadata:kMDItemWhereFroms", "plain text"}}, {}},
        {"broken property list", {{"user.com.apple.metadata:kMDItemWhereFroms", notStrings}}, {}},
        {"nothing", {}, {}},
    };
    const SpotlightRuleFacts facts;
    for (const Case& c : cases) {
        const QByteArray path = folder + "/" + c.name;
        writeFile(path, "x");
        for (const auto& [attribute, value] : c.attributes)
            setAttribute(path, attribute, value);
        EXPECT_EQ(facts.downloadOrigins(url(path)), c.origins) << c.name;
    }
    // The link is followed to the file's own attributes.
    ASSERT_EQ(::symlink("both", QByteArray(folder + "/link").constData()), 0);
    // The link's target is the relative name "both", which resolves inside the link's own folder;
    // two origins mean the address and the referrer were found there.
    EXPECT_EQ(facts.downloadOrigins(url(folder + "/link")).size(), 2);
    EXPECT_EQ(SpotlightRuleFacts::downloadOriginsFromAttribute(url(folder + "/both")).size(), 2);
    EXPECT_TRUE(facts.downloadOrigins(url(folder + "/missing")).isEmpty());
}

TEST(SpotlightRuleFactsTest, screenshots)
{
    const QByteArray folder = scratch("captures");
    struct Case {
        const char* name;
        QByteArray contents;
        bool screenshot;
    };
    // A matching signature or a matching name is enough, but the extension must be an image's:
    // both .txt rows fail. The signature and the first chunk take 8 + 25 = 33 bytes, so the 30
    // bytes of "truncated.png" end before the software name.
    const Case cases[] = {
        {"capture.png", pngSignedBy("gnome-screenshot"), true},
        {"shot.png", pngSignedBy("Spectacle 23.08"), true},
        {"painting.png", pngSignedBy("GIMP 2.10"), false},
        {"plain.png", pngSignedBy({}), false},
        {"Screenshot from 2024-06-01 10-11-12.png", "not a png", true},
        {"Screenshot_20240601_101112.jpg", "x", true},
        {"Screenshot from 2024-06-01 10-11-12.txt", "x", false},
        {"signed.txt", pngSignedBy("gnome-screenshot"), false},
        {"truncated.png", pngSignedBy("gnome-screenshot").left(30), false},
    };
    const SpotlightRuleFacts facts;
    for (const Case& c : cases) {
        writeFile(folder + "/" + c.name, c.contents);
        EXPECT_EQ(facts.isScreenshot(url(folder + "/" + c.name)), c.screenshot) << c.name;
    }
    // The missing file has a neutral name, so neither its name nor its contents can make it a
    // screenshot.
    EXPECT_FALSE(facts.isScreenshot(url(folder + "/missing.png")));
}

} // namespace
