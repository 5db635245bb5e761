#pragma once
// The one error of the object-store stack. It carries no user text: the
// object-store browser words each kind. The invalidConfiguration payloads
// ("endpoint", "region", "key", "secretAccessKey", "prefix", "expires", ...)
// are part of that contract, character for character.
//
// Besides the store's own answers, a request can fail in transport (no
// connection, a time-out, a broken TLS session: `network`, with Qt's text
// and the reply's QNetworkReply::NetworkError code in `networkCode`, 0 when
// there is none) and a download can fail on the local disk (`file`).

#include "core/platform/PlatformError.h"

#include <QString>

#include <optional>

struct ObjectStoreError {
    enum class Kind {
        InvalidConfiguration, // `text` names the field or states the rule
        Server,               // `status`, `code`, `message` from the error body
        Unauthorized,
        NotFound,
        InvalidResponse, // `text`, when set, names the key the answer got wrong
        Cancelled,
        Network, // `text` is the transport's own description
        File,    // `file` says what failed on the local disk
    };

    Kind kind = Kind::InvalidResponse;
    QString text;
    int status = 0;
    std::optional<QString> code;
    std::optional<QString> message;
    int networkCode = 0;
    PlatformError file;

    bool operator==(const ObjectStoreError&) const = default;

    static ObjectStoreError of(Kind kind)
    {
        ObjectStoreError error;
        error.kind = kind;
        return error;
    }
    static ObjectStoreError invalidConfiguration(const QString& text)
    {
        ObjectStoreError error = of(Kind::InvalidConfiguration);
        error.text = text;
        return error;
    }
    static ObjectStoreError server(int status, std::optional<QString> code = {}, std::optional<QString> message = {})
    {
        ObjectStoreError error = of(Kind::Server);
        error.status = status;
        error.code = std::move(code);
        error.message = std::move(message);
        return error;
    }
    static ObjectStoreError unauthorized() { return of(Kind::Unauthorized); }
    static ObjectStoreError notFound() { return of(Kind::NotFound); }
    static ObjectStoreError invalidResponse() { return of(Kind::InvalidResponse); }
    static ObjectStoreError invalidResponse(const QString& key)
    {
        ObjectStoreError error = of(Kind::InvalidResponse);
        error.text = key;
        return error;
    }
    static ObjectStoreError cancelled() { return of(Kind::Cancelled); }
    static ObjectStoreError network(const QString& text, int networkCode = 0)
    {
        ObjectStoreError error = of(Kind::Network);
        error.text = text;
        error.networkCode = networkCode;
        return error;
    }
    static ObjectStoreError fileError(const PlatformError& failure)
    {
        ObjectStoreError error = of(Kind::File);
        error.file = failure;
        return error;
    }
};
