/*
 * Builds, checks, saves and reads the records of S3-compatible stores. The three builders check
 * nothing and report no error: a host that makes no valid address turns into the placeholder
 * endpoint, and validate() is where such a record is refused. fromJson() likewise tests only that
 * the values have the right shape, so a record that was read still has to pass validate() before
 * it can be relied on. validate() goes from general rules to those of the provider and stops at
 * the first one broken.
 */
#include "ObjectStoreConfig.h"

#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace {

// Shared by toJson() and fromJson() so both use the same keys. All are required on reading, so
// renaming one makes records saved earlier unreadable.
const QString storeJsonProvider = u"provider"_s;
const QString storeJsonDisplayName = u"displayName"_s;
const QString storeJsonEndpoint = u"endpoint"_s;
const QString storeJsonRegion = u"region"_s;
const QString storeJsonBucket = u"bucket"_s;
const QString storeJsonAccessKeyID = u"accessKeyID"_s;
const QString storeJsonStartPrefix = u"startPrefix"_s;

// An https address built from a host, or the placeholder when the text is no
// valid address (a blank in the region, say).
QUrl storeHttpsEndpoint(const QString& host)
{
    // Strict mode reports a bad character instead of repairing it. A region "a/b" still makes a
    // valid address, with host "s3.a" and a path, and is left for validate() to refuse.
    const QUrl url(u"https://"_s + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return ObjectStoreConfig::placeholderEndpoint();
    return url;
}

bool storeIsAsciiAlnum(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool storeIsWhitespace(char32_t c)
{
    // A QChar holds 16 bits, so without the range test the cast would cut U+10020 down to U+0020
    // and take it for a blank.
    return c <= 0xFFFF ? QChar(char16_t(c)).isSpace() : false;
}

constexpr auto storeProviderNames = nameTable<ObjectStoreConfig::Provider>({
    {ObjectStoreConfig::Provider::AwsS3, u"awsS3"},
    {ObjectStoreConfig::Provider::CloudflareR2, u"cloudflareR2"},
    {ObjectStoreConfig::Provider::Custom, u"custom"},
});

ObjectStoreError storeRefused(const char16_t* text)
{
    return ObjectStoreError::invalidConfiguration(QString::fromUtf16(text));
}

} // namespace

const QString ObjectStoreConfig::awsS3Domain = u".amazonaws.com"_s;
const QString ObjectStoreConfig::r2HostSuffix = u".r2.cloudflarestorage.com"_s;

const QUrl& ObjectStoreConfig::placeholderEndpoint()
{
    static const QUrl url(u"https://endpoint.invalid"_s);
    return url;
}

QString ObjectStoreConfig::toString(Provider provider)
{
    return storeProviderNames.name(provider);
}

std::optional<ObjectStoreConfig::Provider> ObjectStoreConfig::providerFromString(const QString& text)
{
    return storeProviderNames.value(text);
}

ObjectStoreConfig ObjectStoreConfig::awsS3(const QString& region, const QString& bucket,
                                           const QString& accessKeyID, const QString& startPrefix)
{
    // The values fill the fields by position, in declaration order. Most are QStrings, so moving a
    // field in the struct would swap values here without a compile error. Region "eu-west-1" and
    // bucket "photos" give the host "s3.eu-west-1.amazonaws.com" and the label "photos (S3)".
    return {Provider::AwsS3,      bucket + u" (S3)"_s, storeHttpsEndpoint(u"s3."_s + region + awsS3Domain),
            region,               bucket,              accessKeyID,
            startPrefix};
}

ObjectStoreConfig ObjectStoreConfig::cloudflareR2(const QString& accountID, const QString& bucket,
                                                  const QString& accessKeyID, const QString& startPrefix)
{
    // The account id has no field of its own; it lives on only in the endpoint host, from which
    // validate() takes it again.
    return {Provider::CloudflareR2, bucket + u" (R2)"_s, storeHttpsEndpoint(accountID + r2HostSuffix),
            u"auto"_s,              bucket,              accessKeyID,
            startPrefix};
}

ObjectStoreConfig ObjectStoreConfig::custom(const QUrl& endpoint, const QString& region, const QString& bucket,
                                            const QString& accessKeyID, const QString& startPrefix)
{
    // The host tells custom stores apart in the label; an endpoint without one falls back to "S3".
    const QString host = endpoint.host();
    return {Provider::Custom, bucket + u" ("_s + (host.isEmpty() ? u"S3"_s : host) + u')',
            endpoint,         region,
            bucket,           accessKeyID,
            startPrefix};
}

std::expected<void, ObjectStoreError> ObjectStoreConfig::validateKey(const QString& key)
{
    // The limit counts UTF-8 bytes, not characters: 512 letters "é" make 1024 bytes and pass, 513
    // make 1026 and fail.
    const QByteArray bytes = key.toUtf8();
    if (bytes.isEmpty() || bytes.contains('\0') || bytes.size() > 1024)
        return std::unexpected(storeRefused(u"key"));
    return {};
}

std::expected<void, ObjectStoreError> ObjectStoreConfig::validate() const
{
    const QString host = endpoint.host().toLower();
    if (host.isEmpty())
        return std::unexpected(storeRefused(u"endpoint"));
    // Plain http is accepted only for these two spellings of the local machine; any other host
    // needs https.
    const bool local = host == u"localhost"_s || host == u"127.0.0.1"_s;

    const QString scheme = endpoint.scheme();
    if (!(scheme == u"https"_s || (scheme == u"http"_s && local)))
        return std::unexpected(storeRefused(u"endpoint must use https"));

    const QString path = endpoint.path();
    if (!path.isEmpty() && path != u"/"_s)
        return std::unexpected(storeRefused(u"endpoint must not contain a path"));

    // toJson() writes the whole address, so a user name or password inside it would be saved with
    // the record.
    if (endpoint.hasQuery() || !endpoint.userInfo().isEmpty())
        return std::unexpected(storeRefused(u"endpoint"));

    auto regionCharacter = [](char32_t c) { return storeIsAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; };
    // Whole code points are tested, so a character outside the 16-bit range counts as one and not
    // as two surrogates.
    const QList<uint> regionScalars = region.toUcs4();
    if (region.isEmpty() || !std::all_of(regionScalars.begin(), regionScalars.end(), regionCharacter))
        return std::unexpected(storeRefused(u"region"));

    // Looser than the region rule: letters outside ASCII pass.
    auto badBucketScalar = [](char32_t c) { return c == '/' || c < 0x20 || c == 0x7F || storeIsWhitespace(c); };
    const QList<uint> bucketScalars = bucket.toUcs4();
    if (bucket.isEmpty() || std::any_of(bucketScalars.begin(), bucketScalars.end(), badBucketScalar))
        return std::unexpected(storeRefused(u"bucket"));

    auto badKeyIDScalar = [](char32_t c) { return c < 0x20 || storeIsWhitespace(c); };
    const QList<uint> keyIDScalars = accessKeyID.toUcs4();
    if (accessKeyID.isEmpty() || std::any_of(keyIDScalars.begin(), keyIDScalars.end(), badKeyIDScalar))
        return std::unexpected(storeRefused(u"accessKeyID"));

    // An empty prefix is valid here, but validateKey() refuses empty text, so it must be skipped.
    if (!startPrefix.isEmpty())
        if (auto checked = validateKey(startPrefix); !checked)
            return checked;

    switch (provider) {
    case Provider::AwsS3:
        // The endpoint has to be the one awsS3() builds from this region, so a record changed by
        // hand cannot pair the provider with another host. The placeholder fails here too. The
        // host is in lower case and the region is not converted, so a region with capitals is
        // refused.
        if (host != u"s3."_s + region + awsS3Domain)
            return std::unexpected(storeRefused(u"region"));
        break;
    case Provider::CloudflareR2: {
        if (!host.endsWith(r2HostSuffix))
            return std::unexpected(storeRefused(u"accountID"));
        // "abc.r2.cloudflarestorage.com" leaves "abc". A dot may stand in what is left, so
        // "abc.eu" passes as well.
        const QString account = host.chopped(r2HostSuffix.size());
        auto accountCharacter = [](QChar c) { return c.unicode() < 0x80 && (storeIsAsciiAlnum(c.unicode()) || c == u'.'); };
        if (account.isEmpty() || !std::all_of(account.begin(), account.end(), accountCharacter))
            return std::unexpected(storeRefused(u"accountID"));
        break;
    }
    case Provider::Custom:
        break;
    }
    return {};
}

QJsonObject ObjectStoreConfig::toJson() const
{
    // QJsonObject writes its keys sorted; the reader does not depend on order.
    return {
        {storeJsonProvider, toString(provider)},
        {storeJsonDisplayName, displayName},
        {storeJsonEndpoint, endpoint.toString(QUrl::FullyEncoded)},
        {storeJsonRegion, region},
        {storeJsonBucket, bucket},
        {storeJsonAccessKeyID, accessKeyID},
        {storeJsonStartPrefix, startPrefix},
    };
}

std::optional<ObjectStoreConfig> ObjectStoreConfig::fromJson(const QJsonObject& object)
{
    for (const QString& name : {storeJsonProvider, storeJsonDisplayName, storeJsonEndpoint, storeJsonRegion, storeJsonBucket, storeJsonAccessKeyID,
                                storeJsonStartPrefix})
        if (!object.value(name).isString())
            return std::nullopt;
    const std::optional<Provider> provider = providerFromString(object.value(storeJsonProvider).toString());
    if (!provider)
        return std::nullopt;
    const QString endpointText = object.value(storeJsonEndpoint).toString();
    const QUrl endpoint(endpointText, QUrl::StrictMode);
    // Only the syntax is judged here: a relative text such as "abc" passes and is refused by
    // validate() for having no host.
    if (endpointText.isEmpty() || !endpoint.isValid())
        return std::nullopt;
    return ObjectStoreConfig{*provider,
                             object.value(storeJsonDisplayName).toString(),
                             endpoint,
                             object.value(storeJsonRegion).toString(),
                             object.value(storeJsonBucket).toString(),
                             object.value(storeJsonAccessKeyID).toString(),
                             object.value(storeJsonStartPrefix).toString()};
}
