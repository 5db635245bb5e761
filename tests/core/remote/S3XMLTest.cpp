/*
 * Feeds hand-written XML to the S3 parser and compares the delete bodies written for S3 byte by
 * byte. Small helpers wrap a fragment in a full listing and read it back, so most cases spell out
 * only the elements they are about. Listings are read strictly, with a broken document refused as
 * a whole, while error bodies are read leniently, keeping what came before the break.
 */
#include "core/remote/S3XML.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The root declares S3's namespace and carries a Prefix of its own. That one echoes the request
// and must not be counted as a folder, unlike a Prefix inside CommonPrefixes.
QByteArray listing(const QByteArray& inner)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>b</Name><Prefix>photos/</Prefix>)"
        + inner + "</ListBucketResult>";
}

// A null date leaves the element out, which stands for an object listed without one. Key and size
// are inserted as they are, so callers escape them themselves and can pass malformed sizes.
QByteArray contents(const QByteArray& key, const QByteArray& size = "1", const QByteArray& modified = {})
{
    QByteArray out = "<Contents><Key>" + key + "</Key><Size>" + size + "</Size>";
    if (!modified.isNull())
        out += "<LastModified>" + modified + "</LastModified>";
    return out + "<ETag>&quot;x&quot;</ETag></Contents>";
}

// On a refused page this records a failure and hands back an empty one, so the caller's checks go
// on without touching a missing value.
S3XML::ListPage read(const QByteArray& data, const std::optional<QString>& excluding = std::nullopt)
{
    const auto page = S3XML::listPage(data, excluding);
    EXPECT_TRUE(page.has_value());
    return page.value_or(S3XML::ListPage{});
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(S3XML, ReadsAListingPageInDocumentOrder)
{
    // Objects and common prefixes end up in one list. A prefix becomes a folder of size 0 without
    // a date, and the escaped ampersand in a key is decoded.
    const S3XML::ListPage page = read(listing(
        contents("photos/a.jpg", "10", "2024-01-02T03:04:05.678Z") + contents("photos/b &amp; c.jpg", "20")
        + "<CommonPrefixes><Prefix>photos/2024/</Prefix></CommonPrefixes>"
          "<IsTruncated>false</IsTruncated>"));
    ASSERT_EQ(page.entries.size(), 3);
    EXPECT_EQ(page.entries[0], ObjectStoreEntry(u"photos/a.jpg"_s, 10, utc(2024, 1, 2, 3, 4, 5, 678)));
    EXPECT_EQ(page.entries[1], ObjectStoreEntry(u"photos/b & c.jpg"_s, 20, std::nullopt));
    EXPECT_EQ(page.entries[2], ObjectStoreEntry(u"photos/2024/"_s, 0, std::nullopt));
    EXPECT_TRUE(page.entries[2].isFolder);
    EXPECT_FALSE(page.isTruncated);
    EXPECT_EQ(page.nextToken, std::nullopt);
}

// The exclusion applies to objects only. The marker "photos/" is dropped, but a common prefix with
// the same key stays, and so the second entry is a folder. Objects with a missing or empty key are
// dropped as well, leaving two of five.
TEST(S3XML, LeavesOutOnlyTheExcludedObject)
{
    const S3XML::ListPage page = read(listing(contents("photos/", "0") + contents("photos/a", "1")
                                              + "<CommonPrefixes><Prefix>photos/</Prefix></CommonPrefixes>"
                                              + "<Contents><Size>3</Size></Contents><Contents><Key></Key></Contents>"),
                                      u"photos/"_s);
    ASSERT_EQ(page.entries.size(), 2);
    EXPECT_EQ(page.entries[0].key, u"photos/a"_s);
    EXPECT_EQ(page.entries[1].key, u"photos/"_s);
    EXPECT_TRUE(page.entries[1].isFolder);
}

TEST(S3XML, ReadsFlagsTokensSizesAndDates)
{
    struct Case {
        QByteArray inner;
        bool truncated;
        std::optional<QString> token;
    };
    // The flag is trimmed but must then be exactly "true", so "True" reads as false. The token is
    // opaque and keeps its spaces, because it has to go back to the server unchanged. A truncated
    // page without a token is accepted here; the client is what refuses it.
    const QList<Case> flags{
        {"<IsTruncated>true</IsTruncated>", true, std::nullopt},
        {"<IsTruncated>True</IsTruncated>", false, std::nullopt},
        {"<IsTruncated>\n  true \r\n</IsTruncated><NextContinuationToken> t 1 </NextContinuationToken>", true,
         u" t 1 "_s},
    };
    for (const Case& c : flags) {
        const S3XML::ListPage page = read(listing(c.inner));
        EXPECT_EQ(page.isTruncated, c.truncated) << c.inner.toStdString();
        EXPECT_EQ(page.nextToken, c.token) << c.inner.toStdString();
    }

    // The whole trimmed text must be a number that fits 64 bits, otherwise the size is 0: "12a"
    // isn't cut to 12, and twenty nines overflow. The largest signed value still fits.
    const QList<std::pair<QByteArray, qint64>> sizes{
        {"42", 42}, {" +42 ", 42}, {"-3", -3}, {"12a", 0}, {"", 0}, {"99999999999999999999", 0},
        {"9223372036854775807", 9223372036854775807LL},
    };
    for (const auto& [text, size] : sizes)
        EXPECT_EQ(read(listing(contents("k", text))).entries.value(0).size, size) << text.toStdString();

    // An offset is converted, so 03:04:05+02:00 is 01:04:05 UTC. The T and the time are required
    // and the day must exist; a date that can't be read leaves the entry in the list without one.
    const QList<std::pair<QByteArray, std::optional<QDateTime>>> dates{
        {"2024-01-02T03:04:05.678Z", utc(2024, 1, 2, 3, 4, 5, 678)},
        {"2024-01-02T03:04:05Z", utc(2024, 1, 2, 3, 4, 5)},
        {" 2024-01-02T03:04:05+02:00\n", utc(2024, 1, 2, 1, 4, 5)},
        {"2024-01-02 03:04:05Z", std::nullopt},
        {"2024-01-02", std::nullopt},
        {"2024-02-30T03:04:05Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, date] : dates)
        EXPECT_EQ(read(listing(contents("k", "1", text))).entries.value(0).modified, date) << text.toStdString();
}

TEST(S3XML, RefusesWhatIsNoListing)
{
    // The second answer holds a complete key, but its Contents is never closed; such a page is
    // refused whole, since a partial listing would look like a complete one. In the last, b to f
    // each repeat the one before ten times, so &f; would grow to 100000 copies of a.
    const QList<QByteArray> answers{
        "<Error><Code>NoSuchBucket</Code></Error>",
        listing("<Contents><Key>a</Key>"),
        "",
        "not xml",
        "<ListBucketResult>",
        // Entities declared to multiply themselves are not expanded without bound.
        R"(<!DOCTYPE r [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">]>
<ListBucketResult><Contents><Key>&f;</Key></Contents></ListBucketResult>)",
    };
    for (const QByteArray& answer : answers) {
        const auto page = S3XML::listPage(answer);
        ASSERT_FALSE(page.has_value()) << answer.toStdString();
        EXPECT_EQ(page.error(), ObjectStoreError::invalidResponse());
    }
    EXPECT_FALSE(S3XML::listPage(QByteArray(S3XML::maxDocumentSize + 1, ' ')).has_value());
}

TEST(S3XML, ReadsErrorFields)
{
    using Fields = std::optional<std::pair<QString, std::optional<QString>>>;
    // Without a usable code there is no result at all, even if a message is present. The first of
    // two codes wins. In the cut document the message was never closed, so only the code is kept.
    const QList<std::pair<QByteArray, Fields>> cases{
        {"<Error><Code>NoSuchKey</Code><Message>The key does not exist.</Message></Error>",
         std::pair{u"NoSuchKey"_s, std::optional<QString>(u"The key does not exist."_s)}},
        {"<Error><Code>A</Code><Code>B</Code></Error>", std::pair{u"A"_s, std::optional<QString>()}},
        {"<Error><Code></Code><Message>m</Message></Error>", std::nullopt},
        {"<Error><Message>m</Message></Error>", std::nullopt},
        // What was read before the document broke still counts.
        {"<Error><Code>SlowDown</Code><Message>x</Mess", std::pair{u"SlowDown"_s, std::optional<QString>()}},
        {"", std::nullopt},
        {"<html>Bad gateway</html>", std::nullopt},
    };
    for (const auto& [body, fields] : cases)
        EXPECT_EQ(S3XML::errorFields(body), fields) << body.toStdString();
}

TEST(S3XML, WritesDeleteBodies)
{
    // Quiet mode makes S3 list only the keys that failed, so an empty DeleteResult means that
    // everything was deleted.
    EXPECT_EQ(S3XML::deleteBody({}),
              R"(<?xml version="1.0" encoding="UTF-8"?><Delete><Quiet>true</Quiet></Delete>)");
    EXPECT_EQ(S3XML::deleteBody({u"a & <b>"_s, u"café \"'"_s}),
              QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><Delete><Quiet>true</Quiet>)"
                         "<Object><Key>a &amp; &lt;b&gt;</Key></Object>"
                         "<Object><Key>caf\xC3\xA9 &quot;&apos;</Key></Object></Delete>"));
    // An ampersand followed by a combining mark is still escaped: the body stays well-formed.
    EXPECT_EQ(S3XML::escape(u"&\u0301<"_s), u"&amp;\u0301&lt;"_s);
}
