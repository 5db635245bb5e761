#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <gtest/gtest.h>

// Every way a URL for a name that is not UTF-8 reaches the code gives the
// same bytes back, and URLs made from bytes agree with the string form that
// code built from url.toLocalFile() uses.
TEST(LocalURL, NamesThatAreNotUtf8KeepTheirBytesOnEveryRoad)
{
    struct Case {
        const char* what;
        QUrl url;
        QByteArray bytes;
        QByteArray uri; // what another program is handed
    };
    const QByteArray odd = QByteArray("/tmp/bad-\xff name");
    const QByteArray oddURI = "file:///tmp/bad-%FF%20name";
    const Case cases[] = {
        {"made from bytes", LocalURL::fromPath(odd), odd, oddURI},
        {"made from the decoded string", QUrl::fromLocalFile(FileOps::decodePath(odd)), odd, oddURI},
        {"raw bytes percent-encoded by another program", QUrl::fromEncoded("file:///tmp/bad-%FF%20name"), odd, oddURI},
        {"a real replacement character", QUrl::fromLocalFile(QStringLiteral("/tmp/\uFFFD")), QByteArray("/tmp/\xef\xbf\xbd"),
         "file:///tmp/%EF%BF%BD"},
        {"plain UTF-8", QUrl::fromLocalFile(QStringLiteral("/tmp/café #%?")), QByteArray("/tmp/caf\xc3\xa9 #%?"),
         "file:///tmp/caf%C3%A9%20%23%25%3F"},
        {"a line break", LocalURL::fromPath("/tmp/line\nbreak"), QByteArray("/tmp/line\nbreak"), "file:///tmp/line%0Abreak"},
        {"not a local file", QUrl(QStringLiteral("https://example.org/a")), QByteArray(), "https://example.org/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocalURL::path(c.url), c.bytes);
        EXPECT_EQ(LocalURL::uri(c.url), c.uri);
    }
    EXPECT_EQ(LocalURL::fromPath(odd), QUrl::fromLocalFile(FileOps::decodePath(odd)));
    EXPECT_EQ(FileOps::encodePath(LocalURL::fromPath(odd).toLocalFile()), odd);
    EXPECT_EQ(LocalURL::child("/tmp/", "x\xfe"), LocalURL::fromPath("/tmp/x\xfe"));
}

// fromPath takes a quicker road than QUrl::fromLocalFile for most paths; the
// URL must be the same in every respect, whatever the path holds.
TEST(LocalURL, FromPathMakesExactlyTheUrlOfFromLocalFile)
{
    QList<QByteArray> paths = {"/", "/tmp", "relative/name", "//host/share/x", "/a%41b", "/100%", "/%zz%",
                               "/caf\xc3\xa9", "/bad-\xff", "/\xef\xbb\xbf" "bom", "/\xf0\x9f\x98\x80 smile", "/x/./../y/"};
    for (int c = 1; c < 128; ++c) {
        if (c != '/')
            paths.append(QByteArray("/folder name/a") + char(c) + "b" + char(c));
    }
    for (const QByteArray& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QUrl reference = QUrl::fromLocalFile(FileOps::decodePath(path));
        const QUrl made = LocalURL::fromPath(path);
        EXPECT_EQ(made, reference);
        EXPECT_EQ(made.toString(QUrl::FullyEncoded), reference.toString(QUrl::FullyEncoded));
        EXPECT_EQ(made.toLocalFile(), reference.toLocalFile());
        EXPECT_EQ(qHash(made), qHash(reference));
        EXPECT_EQ(LocalURL::path(made), LocalURL::path(reference));
    }
}
