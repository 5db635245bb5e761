#pragma once
// Reads a PROPFIND multistatus answer into the entries of the listed
// folder's children, in answer order. Pure; any thread.
//
// Elements are matched by their local names whatever their prefix or
// namespace. A body that is not well-formed XML gives an empty list, even
// when some responses were read before the fault. A response is skipped
// when it has no href, names the listed folder itself, or its last path
// component is empty, "." or "..". Unknown elements, missing properties and
// unreadable lengths or dates never fail a response: they give 0, "" or the
// server's own text.

#include "RemoteEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace WebDAVListing {

struct Response {
    std::optional<QString> href;      // the first href inside the response
    bool isCollection = false;        // a "collection" element occurred
    qint64 length = 0;                // getcontentlength; 0 when absent or unreadable
    std::optional<QString> modified;  // getlastmodified as sent

    bool operator==(const Response&) const = default;
};

// Every response of the answer, or nothing when the body is not well-formed.
std::optional<QList<Response>> responses(const QByteArray& body);

// The children of `base`, the URL that was listed.
QList<RemoteEntry> parse(const QByteArray& body, const QUrl& base);

// An HTTP date as local time "yyyy-MM-dd HH:mm"; a text that reads as no
// HTTP date comes back as the server sent it.
QString displayDate(const QString& modified);

} // namespace WebDAVListing
