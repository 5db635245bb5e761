#pragma once
// The connection form of the object-store browser: the fields with which a
// user describes one bucket, and their conversion into an ObjectStoreConfig
// (which never holds the secret). A plain value; any thread.

#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/ObjectStoreError.h"

#include <QString>

#include <expected>

struct ObjectStoreForm {
    ObjectStoreConfig::Provider provider = ObjectStoreConfig::Provider::AwsS3;
    QString accountID{};
    QString region = QStringLiteral("us-east-1");
    QString endpoint{};    // a custom endpoint as typed
    QString bucket{};
    QString accessKeyID{};
    QString secret{};      // as typed; never written to the defaults
    QString startPrefix{};
    bool remember = true;  // keep the secret in the keyring after a connect or a save

    bool operator==(const ObjectStoreForm&) const = default;

    // The configuration of the form's fields, trimmed. Only an unusable
    // custom endpoint is refused here (invalidConfiguration "endpoint");
    // callers run ObjectStoreConfig::validate() next.
    std::expected<ObjectStoreConfig, ObjectStoreError> makeConfig() const;

    // Copies a saved configuration into the form; the secret becomes empty
    // and `remember` true.
    void fill(const ObjectStoreConfig& config);

    // Trimmed, without leading slashes, and ending in "/" unless empty.
    static QString normalizedPrefix(const QString& prefix);
};
