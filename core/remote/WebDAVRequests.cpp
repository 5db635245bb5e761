/*
 * Builds requests as plain values and sends nothing. A path first becomes an item URL in url(),
 * make() joins it to a method and an idle time-out, and the functions named after a request add
 * headers or a body where needed. When the server's address gives no base URL, each step returns
 * nothing, so the caller sees a single kind of failure. No state is kept between calls.
 */
#include "WebDAVRequests.h"

#include "core/platform/FileOps.h"

using namespace Qt::StringLiterals;

namespace WebDAVRequests {

QByteArray propfindBody()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
           "</d:prop></d:propfind>"_ba;
}

std::optional<QUrl> url(const WebDAVServer& server, const QString& path, bool isFolder)
{
    std::optional<QUrl> item = server.baseURL();
    if (!item)
        return std::nullopt;
    QString encoded = item->path(QUrl::FullyEncoded);
    // Each piece below brings its own leading slash, so one left here would double it.
    if (encoded.endsWith(u'/'))
        encoded.chop(1);
    // Encoding piece by piece keeps the separators apart from the names: with base path "/dav",
    // "/a b//50%" becomes "/dav/a%20b/50%25", the empty piece being skipped.
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts))
        // A local name that is not UTF-8 (see FileOps::decodePath) goes as its own bytes.
        encoded += u'/' + QString::fromLatin1(FileOps::encodePath(piece).toPercentEncoding("!$&'()*+,=:@"));
    if (isFolder || encoded.isEmpty())
        encoded += u'/';
    // The path is already encoded, and this mode keeps its escapes; decoded mode would turn "%20"
    // into "%2520".
    item->setPath(encoded, QUrl::TolerantMode);
    if (!item->isValid())
        return std::nullopt;
    return item;
}

std::optional<WebDAVRequest> make(const WebDAVServer& server, const QString& path, bool isFolder,
                                  const QByteArray& method, int timeout)
{
    const std::optional<QUrl> item = url(server, path, isFolder);
    if (!item)
        return std::nullopt;
    WebDAVRequest request{QNetworkRequest(*item), method, {}};
    // Qt counts in milliseconds, so 30 becomes 30000.
    request.request.setTransferTimeout(timeout * 1000);
    return request;
}

namespace {

std::optional<WebDAVRequest> propfindOf(const WebDAVServer& server, const QString& path, bool isFolder,
                                        const QByteArray& depth)
{
    std::optional<WebDAVRequest> request = WebDAVRequests::make(server, path, isFolder, "PROPFIND"_ba, 30);
    if (!request)
        return std::nullopt;
    request->request.setRawHeader("Depth"_ba, depth);
    request->request.setRawHeader("Content-Type"_ba, "application/xml; charset=utf-8"_ba);
    request->body = WebDAVRequests::propfindBody();
    return request;
}

} // namespace

// The answer to depth 1 describes the folder as well as its children; WebDAVListing drops the
// folder's own response by comparing paths.
std::optional<WebDAVRequest> propfind(const WebDAVServer& server, const QString& folder)
{
    return propfindOf(server, folder, true, "1"_ba);
}

std::optional<WebDAVRequest> propfindItem(const WebDAVServer& server, const QString& file)
{
    return propfindOf(server, file, false, "0"_ba);
}

std::optional<WebDAVRequest> mkcol(const WebDAVServer& server, const QString& folder)
{
    return make(server, folder, true, "MKCOL"_ba, 30);
}

std::optional<WebDAVRequest> move(const WebDAVServer& server, const QString& from, const QString& to, bool isFolder)
{
    // Both URLs get the same `isFolder`, so they agree on the trailing slash.
    const std::optional<QUrl> destination = url(server, to, isFolder);
    std::optional<WebDAVRequest> request = make(server, from, isFolder, "MOVE"_ba, 60);
    if (!request || !destination)
        return std::nullopt;
    request->request.setRawHeader("Destination"_ba, destination->toEncoded());
    request->request.setRawHeader("Overwrite"_ba, "F"_ba);
    return request;
}

std::optional<WebDAVRequest> remove(const WebDAVServer& server, const QString& path, bool isFolder)
{
    return make(server, path, isFolder, "DELETE"_ba, 60);
}

std::optional<WebDAVRequest> get(const WebDAVServer& server, const QString& file)
{
    return make(server, file, false, "GET"_ba, 60);
}

std::optional<WebDAVRequest> put(const WebDAVServer& server, const QString& file)
{
    return make(server, file, false, "PUT"_ba, 60);
}

} // namespace WebDAVRequests
