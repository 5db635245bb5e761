#include "core/remote/SigV4Signer.h"

#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Headers = SigV4Signer::Headers;
using QueryItems = SigV4Signer::QueryItems;

namespace {

// The example account of the object-store documentation.
const SigV4Signer docSigner{u"AKIAIOSFODNN7EXAMPLE"_s, u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"_s, u"us-east-1"_s,
                            u"s3"_s};
const QString docHost = u"examplebucket.s3.amazonaws.com"_s;
const QDateTime docDate(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC);

QString signatureOf(const Headers& headers)
{
    const QString authorization = headers.value(u"Authorization"_s);
    return authorization.mid(authorization.indexOf(u"Signature="_s) + 10);
}

QString signedHeadersOf(const Headers& headers)
{
    const QString authorization = headers.value(u"Authorization"_s);
    const qsizetype start = authorization.indexOf(u"SignedHeaders="_s) + 14;
    return authorization.mid(start, authorization.indexOf(u',', start) - start);
}

} // namespace

TEST(SigV4Signer, SignsTheDocumentationRequests)
{
    struct Case {
        const char* what;
        QString method;
        QString path;
        QueryItems query;
        Headers headers;
        QString payloadHash;
        QString signedHeaders;
        QString signature;
    };
    const QList<Case> cases{
        {"GET object with a range", u"GET"_s, u"/test.txt"_s, {}, {{u"Range"_s, u"bytes=0-9"_s}},
         SigV4Signer::emptyPayloadHash(), u"host;range;x-amz-content-sha256;x-amz-date"_s,
         u"f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"_s},
        {"GET bucket listing", u"GET"_s, u"/"_s, {{u"max-keys"_s, u"2"_s}, {u"prefix"_s, u"J"_s}}, {},
         SigV4Signer::emptyPayloadHash(), u"host;x-amz-content-sha256;x-amz-date"_s,
         u"34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"_s},
        {"GET bucket lifecycle", u"GET"_s, u"/"_s, {{u"lifecycle"_s, QString()}}, {},
         SigV4Signer::emptyPayloadHash(), u"host;x-amz-content-sha256;x-amz-date"_s,
         u"fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"_s},
        {"PUT object", u"PUT"_s, u"/test$file.text"_s, {},
         {{u"Date"_s, u"Fri, 24 May 2013 00:00:00 GMT"_s}, {u"x-amz-storage-class"_s, u"REDUCED_REDUNDANCY"_s}},
         SigV4Signer::sha256Hex("Welcome to Amazon S3."),
         u"date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class"_s,
         u"98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Headers signed_ = docSigner.sign(c.method, docHost, c.path, c.query, c.headers, c.payloadHash, docDate);
        EXPECT_EQ(signatureOf(signed_), c.signature);
        EXPECT_EQ(signedHeadersOf(signed_), c.signedHeaders);
        EXPECT_EQ(signed_.value(u"x-amz-date"_s), u"20130524T000000Z"_s);
        EXPECT_EQ(signed_.value(u"x-amz-content-sha256"_s), c.payloadHash);
        EXPECT_TRUE(signed_.value(u"Authorization"_s)
                        .startsWith(u"AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,SignedHeaders="_s));
        for (auto it = c.headers.cbegin(); it != c.headers.cend(); ++it)
            EXPECT_EQ(signed_.value(it.key()), it.value());
    }
}

TEST(SigV4Signer, PresignsTheDocumentationAddress)
{
    const QString query = docSigner.presignedQuery(u"GET"_s, docHost, u"/test.txt"_s, {}, 86400, docDate);
    EXPECT_EQ(query,
              u"X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"_s);
}

// The published generic suite, through canonicalRequest and signature. The
// fixture names its source and the cases left out, with the reason.
TEST(SigV4Signer, MatchesTheGenericTestSuite)
{
    QFile file(QStringLiteral(VOREL_SOURCE_DIR "/tests/core/remote/fixtures/aws-sig-v4-test-suite.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject suite = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject credentials = suite.value(u"credentials"_s).toObject();
    const SigV4Signer signer{credentials.value(u"accessKeyId"_s).toString(),
                             credentials.value(u"secretAccessKey"_s).toString(),
                             credentials.value(u"region"_s).toString(), credentials.value(u"service"_s).toString()};
    const QString amzDate = suite.value(u"date"_s).toString();
    const QJsonArray cases = suite.value(u"cases"_s).toArray();
    ASSERT_EQ(cases.size(), 20);

    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c.value(u"name"_s).toString().toStdString());
        QueryItems query;
        for (const QJsonValue& item : c.value(u"query"_s).toArray())
            query.append({item[0].toString(), item[1].toString()});
        // Repeated header lines travel as one value joined with commas, in order.
        Headers headers;
        QString host;
        for (const QJsonValue& header : c.value(u"headers"_s).toArray()) {
            const QString name = header[0].toString();
            const QString text = header[1].toString();
            if (name.compare(u"host"_s, Qt::CaseInsensitive) == 0)
                host = text;
            headers[name] = headers.contains(name) ? headers[name] + u',' + text : text;
        }
        const QString payloadHash = SigV4Signer::sha256Hex(c.value(u"body"_s).toString().toUtf8());

        const SigV4Signer::Canonical canonical = signer.canonicalRequest(
            c.value(u"method"_s).toString(), host, c.value(u"path"_s).toString(), query, headers, payloadHash);
        EXPECT_EQ(canonical.request, c.value(u"canonicalRequest"_s).toString());
        EXPECT_EQ(canonical.signedHeaders, c.value(u"signedHeaders"_s).toString());
        EXPECT_EQ(signer.signature(canonical.request, amzDate), c.value(u"signature"_s).toString());
    }
}

TEST(SigV4Signer, EscapesOnceByteByByte)
{
    struct Case {
        QString text;
        bool keepingSlash;
        QString escaped;
    };
    const QList<Case> cases{
        {u"/my-bucket/old photos/café.jpg"_s, true, u"/my-bucket/old%20photos/caf%C3%A9.jpg"_s},
        {u"/my-bucket/old photos/café.jpg"_s, false, u"%2Fmy-bucket%2Fold%20photos%2Fcaf%C3%A9.jpg"_s},
        {u"~-._AZaz09"_s, false, u"~-._AZaz09"_s},
        {u"+=*!%"_s, true, u"%2B%3D%2A%21%25"_s},
        {u"%20"_s, true, u"%2520"_s},
        {u"a//b/./../c"_s, true, u"a//b/./../c"_s},
        {u"#?&<"_s, true, u"%23%3F%26%3C"_s},
        {QString(), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SigV4Signer::uriEncode(c.text, c.keepingSlash), c.escaped);
    }
}

TEST(SigV4Signer, PutsQueriesInCanonicalOrder)
{
    struct Case {
        QueryItems items;
        QString canonical;
    };
    const QList<Case> cases{
        {{{u"prefix"_s, u"a/b"_s}, {u"list-type"_s, u"2"_s}, {u"delimiter"_s, u"/"_s}},
         u"delimiter=%2F&list-type=2&prefix=a%2Fb"_s},
        {{{u"delete"_s, QString()}}, u"delete="_s},
        {{{u"b"_s, u"2"_s}, {u"a"_s, u"y"_s}, {u"a"_s, u"x"_s}}, u"a=x&a=y&b=2"_s},
        // Sorting happens on the escaped text: "%" sorts before letters.
        {{{u"b"_s, u"1"_s}, {u"a b"_s, u"1"_s}, {u"a"_s, u"1"_s}}, u"a=1&a%20b=1&b=1"_s},
        {{}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SigV4Signer::canonicalQuery(c.items), c.canonical);
}

TEST(SigV4Signer, BuildsCanonicalRequests)
{
    const SigV4Signer signer{u"AKID"_s, u"secret"_s, u"auto"_s, u"s3"_s};
    const QString hash = SigV4Signer::emptyPayloadHash();

    // No query: the third line is empty.
    const auto plain = signer.canonicalRequest(u"GET"_s, u"h"_s, u"/b/k"_s, {}, {}, hash);
    EXPECT_EQ(plain.request, u"GET\n/b/k\n\nhost:h\n\nhost\n"_s + hash);

    // Outer blanks go, inner runs stay; a caller's Host in any case yields to the host value.
    const auto trimmed = signer.canonicalRequest(
        u"PUT"_s, u"h:9000"_s, u"/b"_s, {}, {{u"X-Custom"_s, u" \ta  b\t "_s}, {u"HOST"_s, u"other"_s}}, hash);
    EXPECT_EQ(trimmed.request, u"PUT\n/b\n\nhost:h:9000\nx-custom:a  b\n\nhost;x-custom\n"_s + hash);
    EXPECT_EQ(trimmed.request,
              signer.canonicalRequest(u"PUT"_s, u"h:9000"_s, u"/b"_s, {}, {{u"x-custom"_s, u"a  b"_s}}, hash).request);

    const Headers signed_ = signer.sign(u"PUT"_s, u"h"_s, u"/b/k"_s, {}, {{u"Content-Type"_s, u"text/plain"_s}},
                                        SigV4Signer::unsignedPayload, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(signedHeadersOf(signed_), u"content-type;host;x-amz-content-sha256;x-amz-date"_s);
}

TEST(SigV4Signer, DatesAreUtc)
{
    EXPECT_EQ(SigV4Signer::emptyPayloadHash(), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    // 23:30 on 31 December, five hours west of UTC, is the next morning in UTC.
    const QDateTime west(QDate(2024, 12, 31), QTime(23, 30), QTimeZone(-5 * 3600));
    EXPECT_EQ(SigV4Signer::amzDate(west), u"20250101T043000Z"_s);
    const SigV4Signer signer{u"AKID"_s, u"secret"_s, u"us-east-1"_s, u"s3"_s};
    const Headers signed_ = signer.sign(u"GET"_s, u"h"_s, u"/"_s, {}, {}, SigV4Signer::emptyPayloadHash(), west);
    EXPECT_TRUE(signed_.value(u"Authorization"_s).contains(u"/20250101/us-east-1/s3/aws4_request,"_s));
    EXPECT_EQ(signed_.value(u"x-amz-date"_s), u"20250101T043000Z"_s);
}

TEST(SigV4Signer, NeverShowsTheSecret)
{
    const QString secret = u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"_s;
    EXPECT_EQ(docSigner.description(), u"SigV4Signer(accessKeyID: AKIAIOSFODNN7EXAMPLE, secret: <redacted>)"_s);
    QString printed;
    QDebug(&printed) << docSigner;
    EXPECT_TRUE(printed.contains(u"AKIAIOSFODNN7EXAMPLE"_s));
    EXPECT_TRUE(printed.contains(u"<redacted>"_s));
    EXPECT_FALSE(printed.contains(secret));
    EXPECT_FALSE(printed.contains(u"wJalr"_s));
}
