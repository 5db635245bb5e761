#pragma once
// Signs requests to an S3-compatible object store with AWS Signature Version 4
// ("AWS4-HMAC-SHA256"): either the headers of a request to send or the query
// of a presigned address. Paths are escaped once and never normalised; query
// items and headers are put in canonical form here. An immutable value with
// no input or output and no failure; safe on any thread.
//
// The secret access key only derives the signing key. The signer's one text
// form (description(), qDebug) shows the access key id and "<redacted>"; the
// "Authorization" header and presigned queries it builds must never be logged.

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

struct SigV4Signer {
    using QueryItem = std::pair<QString, QString>; // (name, value); no value is ""
    using QueryItems = QList<QueryItem>;
    using Headers = QMap<QString, QString>;

    struct Canonical {
        QString request;       // the six lines of the canonical request
        QString signedHeaders; // lower-case names joined with ";"
    };

    QString accessKeyID;
    QString secretAccessKey;
    QString region;
    QString service;

    // The payload hash of bodies that are not hashed (downloads, file uploads, presigned addresses).
    static const QString unsignedPayload;
    // SHA-256 of empty input, lower-case hex: the payload hash of requests without a body.
    static const QString& emptyPayloadHash();

    // The headers given plus "x-amz-date", "x-amz-content-sha256" and
    // "Authorization" (replacing entries of those names in any case).
    Headers sign(const QString& method, const QString& host, const QString& path, const QueryItems& query,
                 const Headers& headers, const QString& payloadHash, const QDateTime& date) const;

    // The whole query of a presigned address, without the leading "?".
    QString presignedQuery(const QString& method, const QString& host, const QString& path, const QueryItems& query,
                           qint64 expires, const QDateTime& date) const;

    Canonical canonicalRequest(const QString& method, const QString& host, const QString& path,
                               const QueryItems& query, const Headers& headers, const QString& payloadHash) const;

    // 64 lower-case hex digits.
    QString signature(const QString& canonicalRequest, const QString& amzDate) const;

    // "yyyyMMdd'T'HHmmss'Z'" in UTC.
    static QString amzDate(const QDateTime& date);
    // UTF-8 bytes; A-Z a-z 0-9 - . _ ~ kept, "/" kept when asked, every other byte as %XX.
    static QString uriEncode(const QString& text, bool keepingSlash);
    static QString canonicalQuery(const QueryItems& items);
    static QString sha256Hex(QByteArrayView bytes);

    QString description() const;

    bool operator==(const SigV4Signer&) const = default;
};

QDebug operator<<(QDebug debug, const SigV4Signer& signer);
