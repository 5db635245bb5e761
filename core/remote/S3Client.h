#pragma once
// The client of one bucket of an S3-compatible object store (Amazon S3, R2 or
// any endpoint), path-style, every request signed with SigV4Signer. A folder
// is a key prefix ending in "/"; a folder marker is an empty object whose key
// is that prefix.
//
// Threads: each operation is a blocking call for a worker thread (never the
// client's own network thread, and never from inside a progress callback).
// Requests run on the client's one QNetworkAccessManager, which lives on a
// thread of its own ("vorel.s3"); several operations may run at once from
// different threads. Progress callbacks run on that network thread. Every
// operation takes a CancelToken: a cancel aborts the running request and the
// operation ends with `cancelled`. A request fails after 60 s without data.
// There are no retries.
//
// Promises: any error of a reply fails the request, whatever status came
// before it. An upload streams from the file and never holds it in memory; a
// download streams into a part file beside the destination
// ("." + name + "." + UUID + ".vorel-part") which only a complete body
// replaces the destination with, so a failed or cancelled download leaves an
// existing destination byte for byte; no part file remains either way.
// Batch and folder operations stop at the first error and undo nothing.
// Nothing here logs a request; the secret never leaves the signer.

#include "core/platform/CancelToken.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/ObjectStoreEntry.h"
#include "core/remote/ObjectStoreError.h"
#include "core/remote/SigV4Signer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class S3Client {
public:
    template <typename T>
    using Result = std::expected<T, ObjectStoreError>;
    // Bytes written so far, and the total when the store announced one.
    using DownloadProgress = std::function<void(qint64 written, std::optional<qint64> expected)>;
    using UploadProgress = std::function<void(qint64 sent, qint64 expected)>;

    static constexpr qint64 maxUploadSize = 5368709120; // 5 GiB, single PUT
    static constexpr qsizetype deleteBatchSize = 1000;
    static constexpr qint64 maxPresignLifetime = 604800; // seconds, seven days

    // Never fails: an empty secret or a configuration that does not validate
    // is kept as configError() and returned by every request.
    S3Client(const ObjectStoreConfig& config, const QString& secretAccessKey);
    // Cancels every call still running (each ends with `cancelled`) and
    // waits until all have returned; never call it from a progress callback.
    ~S3Client();

    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    const ObjectStoreConfig& config() const { return config_; }
    const std::optional<ObjectStoreError>& configError() const { return configError_; }

    // A request that delivers no data for this long fails (tests shorten it).
    void setTransferTimeout(std::chrono::milliseconds timeout);

    // The folder's direct children: folders first, then by name in the
    // standard order. "photos" and "photos/" are the same folder; "" is the top.
    // A child whose name is not one item's name ("p/.." or "p//") is left out.
    Result<QList<ObjectStoreEntry>> list(const QString& prefix, const CancelToken& cancel = {}) const;
    // The same, with the keys of the children it left out, in the store's order.
    struct Listing {
        QList<ObjectStoreEntry> entries;
        QStringList leftOut{};

        bool operator==(const Listing&) const = default;
    };
    Result<Listing> listing(const QString& prefix, const CancelToken& cancel = {}) const;
    // Every object under the prefix, its marker included, in the store's order.
    Result<QList<ObjectStoreEntry>> listRecursively(const QString& prefix, const CancelToken& cancel = {}) const;
    Result<void> checkConnection(const CancelToken& cancel = {}) const;

    // The destination is replaced only by a body of the length the answer
    // announced and, when given, of `expectedSize` (the size the listing gave).
    Result<void> download(const QString& key, const QUrl& to, const DownloadProgress& progress = {},
                          const CancelToken& cancel = {}, std::optional<qint64> expectedSize = std::nullopt) const;
    Result<void> upload(const QUrl& file, const QString& key, const UploadProgress& progress = {},
                        const CancelToken& cancel = {}) const;

    // Succeeds for a key that does not exist too.
    Result<void> deleteObject(const QString& key, const CancelToken& cancel = {}) const;
    // Exactly these keys, in batches of 1000; a key that does not exist is
    // no failure.
    Result<void> deleteObjects(const QStringList& keys, const CancelToken& cancel = {}) const;
    // Every object under the folder, its marker included, in batches of 1000.
    // An empty folder key is refused ("prefix"): it would empty the bucket.
    // A listed key outside the folder stops it before anything is deleted
    // (invalidResponse naming the key); so it does a folder rename.
    Result<void> deleteFolder(const QString& prefix, const CancelToken& cancel = {}) const;
    Result<void> createFolder(const QString& key, const CancelToken& cancel = {}) const;
    // Succeeds only on a whole answer that reads as a copy result.
    Result<void> copy(const QString& from, const QString& to, const CancelToken& cancel = {}) const;
    Result<void> move(const QString& from, const QString& to, const CancelToken& cancel = {}) const;
    // Copies every object under the old folder to the new one, then deletes
    // the old keys; a failed copy leaves everything in place.
    Result<void> rename(const QString& from, const QString& to, const CancelToken& cancel = {}) const;

    // A GET address anyone can open for `expiresIn` seconds (1 to 604800).
    // No network. Never log it.
    Result<QUrl> presignedURL(const QString& key, qint64 expiresIn) const;

    // The "Host" value requests carry: host, and ":port" unless the port is
    // the scheme's default.
    QString hostValue() const;

private:
    struct Network;
    struct Exchange;
    struct Outcome;
    struct Pending;

    Result<QString> folderPrefix(const QString& key) const;
    Result<Exchange> makeRequest(const QByteArray& method, const std::optional<QString>& key,
                                 const SigV4Signer::QueryItems& query, const SigV4Signer::Headers& headers,
                                 const QString& payloadHash) const;
    Result<QByteArray> send(Exchange exchange, const CancelToken& cancel) const;
    Result<QList<ObjectStoreEntry>> listAll(const QString& prefix, const std::optional<QString>& delimiter,
                                            const std::optional<QString>& excluding, const CancelToken& cancel) const;
    Result<void> deleteKeys(const QStringList& keys, const CancelToken& cancel) const;

    ObjectStoreConfig config_;
    SigV4Signer signer_;
    std::optional<ObjectStoreError> configError_;
    std::unique_ptr<Network> network_;
};
