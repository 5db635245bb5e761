#pragma once
// The XML an S3-compatible store exchanges with the client: one page of a
// version 2 bucket listing read into entries, the code and message of an
// error answer, and the body of a multi-object delete. Element names are
// compared as written (no namespace processing), exactly and case-sensitively.
//
// Hostile answers: reading is a streaming pass with no recursion; entity
// expansion is capped and documents above maxDocumentSize are refused unread,
// so an answer costs at most linear time and memory in its size. Pure
// functions; each call has its own reader; any thread.

#include "core/remote/ObjectStoreEntry.h"
#include "core/remote/ObjectStoreError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>

namespace S3XML {

// Listing pages of 1000 keys of 1024 bytes fit many times over.
inline constexpr qsizetype maxDocumentSize = 64 * 1024 * 1024;

struct ListPage {
    QList<ObjectStoreEntry> entries; // document order: objects, then folders
    bool isTruncated = false;
    std::optional<QString> nextToken;

    bool operator==(const ListPage&) const = default;
};

// invalidResponse for malformed XML or a document without "ListBucketResult".
// An object whose key equals `excluding` is left out (a folder's own marker).
std::expected<ListPage, ObjectStoreError> listPage(const QByteArray& data,
                                                   const std::optional<QString>& excluding = std::nullopt);

// The first non-empty "Code" with the first "Message", if any; values read
// before a parse error count.
std::optional<std::pair<QString, std::optional<QString>>> errorFields(const QByteArray& data);

// Whether the whole document reads and its top element is "CopyObjectResult":
// the answer of a copy that finished. A cut or empty body is not one.
bool isCopyResult(const QByteArray& data);

// One line: declaration, <Delete><Quiet>true</Quiet>, one Object per key, </Delete>.
QByteArray deleteBody(const QStringList& keys);

// & < > " ' as entities; every other character unchanged.
QString escape(const QString& text);

} // namespace S3XML
