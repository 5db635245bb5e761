/*
 * Checks how object store settings are built, validated and stored as JSON, and how a listed key
 * is turned into an entry. Most configuration cases start from a factory result, change at most a
 * field or two, and compare the text of the error that validation returns. Two helpers carry this:
 * one builds a configuration that differs only in its endpoint, the other reduces a validation
 * result to a string. The entry test stands apart and needs only a key, a size and a time.
 */
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/ObjectStoreEntry.h"

#include "tests/support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Provider = ObjectStoreConfig::Provider;

namespace {

// Everything except the endpoint is fixed to values that pass validation, so a refusal comes from
// the endpoint given here or from a field the test changed afterwards.
ObjectStoreConfig localConfig(const QString& endpoint)
{
    return ObjectStoreConfig::custom(QUrl(endpoint), u"us-east-1"_s, u"bucket"_s, u"AKID"_s, QString());
}

// Returns the error's text, or "(passes)" when validation succeeds, so accepted and refused cases
// fit in one table of strings. The kind is checked with EXPECT, which does not stop the function,
// so the text is still returned and compared when the kind is wrong.
QString refusal(const ObjectStoreConfig& config)
{
    const auto result = config.validate();
    if (result)
        return u"(passes)"_s;
    EXPECT_EQ(result.error().kind, ObjectStoreError::Kind::InvalidConfiguration);
    return result.error().text;
}

} // namespace

TEST(ObjectStoreConfig, FactoriesBuildEndpointsAndNames)
{
    const auto aws = ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"photos"_s, u"AKID"_s, u"2024/"_s);
    EXPECT_EQ(aws.provider, Provider::AwsS3);
    EXPECT_EQ(aws.displayName, u"photos (S3)"_s);
    EXPECT_EQ(aws.endpoint, QUrl(u"https://s3.eu-west-1.amazonaws.com"_s));
    EXPECT_EQ(aws.region, u"eu-west-1"_s);
    EXPECT_EQ(aws.startPrefix, u"2024/"_s);
    EXPECT_EQ(refusal(aws), u"(passes)"_s);

    // The account ID becomes the first label of the host, and the region is "auto" without the
    // caller giving one.
    const auto r2 = ObjectStoreConfig::cloudflareR2(u"abc123"_s, u"photos"_s, u"AKID"_s, QString());
    EXPECT_EQ(r2.displayName, u"photos (R2)"_s);
    EXPECT_EQ(r2.endpoint, QUrl(u"https://abc123.r2.cloudflarestorage.com"_s));
    EXPECT_EQ(r2.region, u"auto"_s);
    EXPECT_EQ(refusal(r2), u"(passes)"_s);

    EXPECT_EQ(localConfig(u"http://localhost:9000"_s).displayName, u"bucket (localhost)"_s);
    // "file:" has no host to show in the parentheses, so the name falls back to "S3".
    EXPECT_EQ(ObjectStoreConfig::custom(QUrl(u"file:"_s), u"r"_s, u"b"_s, u"k"_s, {}).displayName, u"b (S3)"_s);

    // A region with a blank makes no address: the placeholder stands in and is refused.
    const auto broken = ObjectStoreConfig::awsS3(u"eu west"_s, u"photos"_s, u"AKID"_s, QString());
    EXPECT_EQ(broken.endpoint, ObjectStoreConfig::placeholderEndpoint());
    // The .invalid top-level domain is reserved and never resolves, so the placeholder cannot
    // reach a real server.
    EXPECT_TRUE(broken.endpoint.host().endsWith(u".invalid"_s));
    EXPECT_FALSE(broken.validate());
}

TEST(ObjectStoreConfig, ValidationNamesTheFirstRuleBroken)
{
    // Each call builds a fresh configuration before applying the change, so no case inherits an
    // earlier one's edits.
    auto with = [](auto change) {
        ObjectStoreConfig config = localConfig(u"http://localhost:9000"_s);
        change(config);
        return refusal(config);
    };
    const QList<std::pair<QString, QString>> endpoints{
        {u"http://localhost:9000"_s, u"(passes)"_s},
        {u"http://LOCALHOST"_s, u"(passes)"_s},
        {u"http://127.0.0.1:1"_s, u"(passes)"_s},
        {u"https://s3.example.com/"_s, u"(passes)"_s},
        {u"http://s3.example.com"_s, u"endpoint must use https"_s},
        {u"ftp://localhost"_s, u"endpoint must use https"_s},
        {u"localhost"_s, u"endpoint"_s},
        {u"https://s3.example.com/bucket"_s, u"endpoint must not contain a path"_s},
        {u"https://s3.example.com?x=1"_s, u"endpoint"_s},
        {u"https://user@s3.example.com"_s, u"endpoint"_s},
        {QString(), u"endpoint"_s},
    };
    for (const auto& [endpoint, payload] : endpoints)
        EXPECT_EQ(refusal(localConfig(endpoint)), payload) << endpoint.toStdString();

    // Both fields are empty, yet only "region" comes back: the region is checked before the
    // bucket.
    EXPECT_EQ(with([](auto& c) { c.region.clear(); c.bucket.clear(); }), u"region"_s);
    EXPECT_EQ(with([](auto& c) { c.region = u"a-Z_0.9"_s; }), u"(passes)"_s);
    EXPECT_EQ(with([](auto& c) { c.region = u"é"_s; }), u"region"_s);
    EXPECT_EQ(with([](auto& c) { c.bucket = u"a/b"_s; }), u"bucket"_s);
    EXPECT_EQ(with([](auto& c) { c.bucket = u"a b"_s; }), u"bucket"_s);
    // DEL is refused in a bucket name but accepted in an access key ID two cases further down, so
    // the two fields do not share one character rule.
    EXPECT_EQ(with([](auto& c) { c.bucket = u"a\u007Fb"_s; }), u"bucket"_s);
    EXPECT_EQ(with([](auto& c) { c.bucket = u"a\u00A0b"_s; }), u"bucket"_s);
    EXPECT_EQ(with([](auto& c) { c.accessKeyID = u"AK\u007FID"_s; }), u"(passes)"_s);
    EXPECT_EQ(with([](auto& c) { c.accessKeyID = u"AK ID"_s; }), u"accessKeyID"_s);
    EXPECT_EQ(with([](auto& c) { c.accessKeyID.clear(); }), u"accessKeyID"_s);
    EXPECT_EQ(with([](auto& c) { c.startPrefix = QString(1024, u'a'); }), u"(passes)"_s);
    EXPECT_EQ(with([](auto& c) { c.startPrefix = QString(1025, u'a'); }), u"key"_s);
    // The _s literal takes its length from the array, so the string holds three characters, NUL
    // included, and does not end at "a".
    EXPECT_EQ(with([](auto& c) { c.startPrefix = u"a\0b"_s; }), u"key"_s);

    // Amazon S3: host and region must agree, and the host is built from a lower-case region.
    auto aws = ObjectStoreConfig::awsS3(u"us-east-1"_s, u"b"_s, u"k"_s, {});
    // The endpoint was built for us-east-1 and still names it, so the two now disagree.
    aws.region = u"eu-west-1"_s;
    EXPECT_EQ(refusal(aws), u"region"_s);
    EXPECT_EQ(refusal(ObjectStoreConfig::awsS3(u"US-EAST-1"_s, u"b"_s, u"k"_s, {})), u"region"_s);

    auto r2 = ObjectStoreConfig::cloudflareR2(u"abc"_s, u"b"_s, u"k"_s, {});
    // The three hosts lack an account label, have one with a hyphen, and lie outside the R2
    // domain. Each is reported as "accountID", although the endpoint is what changed.
    r2.endpoint = QUrl(u"https://r2.cloudflarestorage.com"_s);
    EXPECT_EQ(refusal(r2), u"accountID"_s);
    r2.endpoint = QUrl(u"https://a-b.r2.cloudflarestorage.com"_s);
    EXPECT_EQ(refusal(r2), u"accountID"_s);
    r2.endpoint = QUrl(u"https://example.com"_s);
    EXPECT_EQ(refusal(r2), u"accountID"_s);
}

TEST(ObjectStoreConfig, KeysAreCheckedInUtf8Bytes)
{
    // "é" takes two bytes in UTF-8, so 512 of them reach the limit of 1024 exactly, and one more
    // "a" makes 1025.
    EXPECT_TRUE(ObjectStoreConfig::validateKey(QString(512, u'é'))); // 1024 bytes
    EXPECT_FALSE(ObjectStoreConfig::validateKey(QString(512, u'é') + u'a'));
    // An empty key is refused, whereas an empty start prefix passes validation, as localConfig
    // shows.
    EXPECT_FALSE(ObjectStoreConfig::validateKey(QString()));
    EXPECT_EQ(ObjectStoreConfig::validateKey(QString()).error(), ObjectStoreError::invalidConfiguration(u"key"_s));
}

TEST(ObjectStoreConfig, JsonRoundTripsAndRequiresEveryKey)
{
    const auto config = ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"photos"_s, u"AKID"_s, u"a/"_s);
    const QJsonObject json = config.toJson();
    EXPECT_EQ(json.keys().size(), 7);
    EXPECT_EQ(json.value(u"provider"_s).toString(), u"awsS3"_s);
    EXPECT_EQ(json.value(u"endpoint"_s).toString(), u"https://s3.eu-west-1.amazonaws.com"_s);
    EXPECT_FALSE(json.contains(u"secretAccessKey"_s));
    EXPECT_EQ(ObjectStoreConfig::fromJson(json), config);

    for (const QString& key : json.keys()) {
        // Working on copies leaves one defect per attempt: first the key is absent, then it holds
        // a number in place of its string.
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(ObjectStoreConfig::fromJson(missing)) << key.toStdString();
        QJsonObject wrongType = json;
        wrongType.insert(key, 1);
        EXPECT_FALSE(ObjectStoreConfig::fromJson(wrongType)) << key.toStdString();
    }
    QJsonObject unknown = json;
    unknown.insert(u"provider"_s, u"gcs"_s);
    EXPECT_FALSE(ObjectStoreConfig::fromJson(unknown));
    EXPECT_EQ(ObjectStoreConfig::providerFromString(u"cloudflareR2"_s), Provider::CloudflareR2);
    // An unrecognised spelling gives no provider instead of falling back to a default one.
    EXPECT_EQ(ObjectStoreConfig::providerFromString(u"Custom"_s), std::nullopt);
}

TEST(ObjectStoreEntry, DerivesNameAndFolderFromTheKey)
{
    struct Case {
        QString key;
        qint64 size;
        QString name;
        bool isFolder;
        qint64 storedSize;
    };
    // One trailing slash marks a folder and is dropped before the name is taken from after the
    // last remaining slash. So "photos/2024/" gives "2024", while "a//" becomes "a/" and leaves an
    // empty name. A folder's size is stored as 0 whatever was passed: the 7 in the first case is
    // discarded.
    const QList<Case> cases{
        {u"photos/2024/"_s, 7, u"2024"_s, true, 0},
        {u"photos/a.jpg"_s, 7, u"a.jpg"_s, false, 7},
        {u"a.jpg"_s, 3, u"a.jpg"_s, false, 3},
        {u"top/"_s, 0, u"top"_s, true, 0},
        {u"a//"_s, 0, QString(), true, 0},
        {u"a//b"_s, 1, u"b"_s, false, 1},
    };
    for (const Case& c : cases) {
        const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const ObjectStoreEntry entry(c.key, c.size, time);
        EXPECT_EQ(entry.key, c.key);
        EXPECT_EQ(entry.name, c.name) << c.key.toStdString();
        EXPECT_EQ(entry.isFolder, c.isFolder) << c.key.toStdString();
        EXPECT_EQ(entry.size, c.storedSize) << c.key.toStdString();
        // A marker object's time is left out as a prefix has none.
        EXPECT_EQ(entry.modified, c.isFolder ? std::nullopt : std::optional(time)) << c.key.toStdString();
    }
}
