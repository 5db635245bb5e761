#include "platform/FileOps.h"
#include "platform/LocalURL.h"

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
    };
    const QByteArray odd = QByteArray("/tmp/bad-\xff name");
    const Case cases[] = {
        {"made from bytes", LocalURL::fromPath(odd), odd},
        {"made from the decoded string", QUrl::fromLocalFile(FileOps::decodePath(odd)), odd},
        {"raw bytes percent-encoded by another program", QUrl::fromEncoded("file:///tmp/bad-%FF%20name"), odd},
        {"a real replacement character", QUrl::fromLocalFile(QStringLiteral("/tmp/\uFFFD")), QByteArray("/tmp/\xef\xbf\xbd")},
        {"plain UTF-8", QUrl::fromLocalFile(QStringLiteral("/tmp/café #%?")), QByteArray("/tmp/caf\xc3\xa9 #%?")},
        {"not a local file", QUrl(QStringLiteral("https://example.org/a")), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocalURL::path(c.url), c.bytes);
    }
    EXPECT_EQ(LocalURL::fromPath(odd), QUrl::fromLocalFile(FileOps::decodePath(odd)));
    EXPECT_EQ(FileOps::encodePath(LocalURL::fromPath(odd).toLocalFile()), odd);
    EXPECT_EQ(LocalURL::child("/tmp/", "x\xfe"), LocalURL::fromPath("/tmp/x\xfe"));
}
