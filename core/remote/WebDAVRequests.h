#pragma once
// The requests a WebDAV client sends: item URLs under a site's base URL and
// the six requests (PROPFIND, MKCOL, MOVE, DELETE, GET, PUT) with their
// method, headers, body and idle time-out. Pure; any thread. The client
// sends them with QNetworkAccessManager::sendCustomRequest(request, method,
// body) and adds the credentials and, for PUT, the file.

#include "WebDAVServer.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

struct WebDAVRequest {
    QNetworkRequest request; // URL, headers and transfer time-out
    QByteArray method;
    QByteArray body;         // empty except for PROPFIND
};

namespace WebDAVRequests {

// The PROPFIND body: the XML declaration, a line feed and one propfind
// element asking for resourcetype, getcontentlength and getlastmodified.
QByteArray propfindBody();

// The base URL's path followed by each non-empty piece of `path`,
// percent-encoded so that "/", "?", "#" and ";" inside a name stay part of
// it; a folder (or an empty path) ends with "/". Nothing without a base URL.
std::optional<QUrl> url(const WebDAVServer& server, const QString& path, bool isFolder);

// Depth 1, 30 s.
std::optional<WebDAVRequest> propfind(const WebDAVServer& server, const QString& folder);
// Depth 0 of one file: its own properties only; 30 s.
std::optional<WebDAVRequest> propfindItem(const WebDAVServer& server, const QString& file);
// 30 s.
std::optional<WebDAVRequest> mkcol(const WebDAVServer& server, const QString& folder);
// "Destination" the new URL, "Overwrite" "F" (a taken name gives 412); 60 s.
std::optional<WebDAVRequest> move(const WebDAVServer& server, const QString& from, const QString& to, bool isFolder);
// DELETE ("delete" is taken by the language); 60 s.
std::optional<WebDAVRequest> remove(const WebDAVServer& server, const QString& path, bool isFolder);
// 60 s.
std::optional<WebDAVRequest> get(const WebDAVServer& server, const QString& file);
// 60 s; the client attaches the file.
std::optional<WebDAVRequest> put(const WebDAVServer& server, const QString& file);
// A request without headers or body; `timeout` in seconds of idle time.
std::optional<WebDAVRequest> make(const WebDAVServer& server, const QString& path, bool isFolder,
                                  const QByteArray& method, int timeout);

} // namespace WebDAVRequests
