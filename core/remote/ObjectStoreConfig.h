#pragma once
// The saved-site record of an S3-compatible object store: provider, label,
// endpoint, signing region, bucket, access key id and the prefix opened
// first. It never holds the secret access key. JSON form: exactly the keys
// "provider", "displayName", "endpoint", "region", "bucket", "accessKeyID",
// "startPrefix", all required. Value type; pure functions; any thread.

#include "core/remote/ObjectStoreError.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

struct ObjectStoreConfig {
    enum class Provider { AwsS3, CloudflareR2, Custom };

    Provider provider = Provider::Custom;
    QString displayName;
    QUrl endpoint;
    QString region;
    QString bucket;
    QString accessKeyID;
    QString startPrefix;

    bool operator==(const ObjectStoreConfig&) const = default;

    // "awsS3", "cloudflareR2", "custom"; any other text gives nothing.
    static QString toString(Provider provider);
    static std::optional<Provider> providerFromString(const QString& text);

    // The regional endpoint host is "s3." + region + awsS3Domain; an R2
    // account endpoint host is the account id + r2HostSuffix. A built
    // endpoint that is no valid address becomes placeholderEndpoint(), whose
    // host never resolves and which validate() refuses.
    static const QString awsS3Domain;
    static const QString r2HostSuffix;
    static const QUrl& placeholderEndpoint();

    static ObjectStoreConfig awsS3(const QString& region, const QString& bucket, const QString& accessKeyID,
                                   const QString& startPrefix);
    static ObjectStoreConfig cloudflareR2(const QString& accountID, const QString& bucket,
                                          const QString& accessKeyID, const QString& startPrefix);
    static ObjectStoreConfig custom(const QUrl& endpoint, const QString& region, const QString& bucket,
                                    const QString& accessKeyID, const QString& startPrefix);

    // The first rule broken, as invalidConfiguration with its payload.
    std::expected<void, ObjectStoreError> validate() const;
    // Non-empty, no zero byte, at most 1024 UTF-8 bytes; else "key".
    static std::expected<void, ObjectStoreError> validateKey(const QString& key);

    QJsonObject toJson() const;
    // Nothing when a key is missing, a value has the wrong type, the
    // provider is unknown or the endpoint is no address.
    static std::optional<ObjectStoreConfig> fromJson(const QJsonObject& object);
};
