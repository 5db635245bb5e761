/*
 * Converts between the typed fields of a connection and an ObjectStoreConfig, in both directions.
 * makeConfig trims the fields and lets the provider pick the factory; fill spreads a saved
 * configuration back over the form. The secret is in neither conversion: makeConfig leaves it out
 * and fill empties it.
 */
#include "ObjectStoreForm.h"

using namespace Qt::StringLiterals;

QString ObjectStoreForm::normalizedPrefix(const QString& prefix)
{
    QString result = prefix.trimmed();
    // Typed as " //photos/2024 ", the prefix becomes "photos/2024/". A lone "/" is stripped to
    // nothing and gets no slash back, so it counts as no prefix.
    while (result.startsWith(u'/'))
        result.remove(0, 1);
    if (!result.isEmpty() && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

std::expected<ObjectStoreConfig, ObjectStoreError> ObjectStoreForm::makeConfig() const
{
    const QString trimmedBucket = bucket.trimmed();
    const QString trimmedKey = accessKeyID.trimmed();
    const QString trimmedRegion = region.trimmed();
    const QString prefix = normalizedPrefix(startPrefix);
    switch (provider) {
    case ObjectStoreConfig::Provider::AwsS3:
        return ObjectStoreConfig::awsS3(trimmedRegion, trimmedBucket, trimmedKey, prefix);
    case ObjectStoreConfig::Provider::CloudflareR2:
        return ObjectStoreConfig::cloudflareR2(accountID.trimmed(), trimmedBucket, trimmedKey, prefix);
    case ObjectStoreConfig::Provider::Custom:
        break;
    }
    QString text = endpoint.trimmed();
    if (!text.isEmpty() && !text.contains(u"://"_s))
        text.prepend(u"https://"_s);
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"endpoint"_s));
    return ObjectStoreConfig::custom(url, trimmedRegion, trimmedBucket, trimmedKey, prefix);
}

void ObjectStoreForm::fill(const ObjectStoreConfig& config)
{
    provider = config.provider;
    region = config.region;
    bucket = config.bucket;
    accessKeyID = config.accessKeyID;
    startPrefix = config.startPrefix;
    endpoint = config.provider == ObjectStoreConfig::Provider::Custom ? config.endpoint.toString() : QString();
    // The account ID is not a field of its own in the configuration; it is what stands before
    // r2HostSuffix in the endpoint's host.
    const QString host = config.endpoint.host();
    if (config.provider == ObjectStoreConfig::Provider::CloudflareR2 && host.endsWith(ObjectStoreConfig::r2HostSuffix))
        accountID = host.chopped(ObjectStoreConfig::r2HostSuffix.size());
    secret.clear();
    remember = true;
}
