#include "WebDAVClient.h"

#include "core/localization/Localizer.h"

using namespace Qt::StringLiterals;

struct WebDAVClient::Network {};
struct WebDAVClient::Pending {};
struct WebDAVClient::Exchange {};

namespace {

WebDAVClient::Failure davNotYet()
{
    return {.message = u"Not available yet."_s, .status = 0, .cancelled = false, .fileError = std::nullopt};
}

} // namespace

QString WebDAVClient::addressHint()
{
    return Localizer::lookup(u"Enter a server address such as https://nas.example.com/dav."_s);
}

WebDAVClient::WebDAVClient(const WebDAVServer& server, const QString& password)
    : server_(server)
    , password_(password)
{
}

WebDAVClient::~WebDAVClient() = default;

void WebDAVClient::invalidate() {}

bool WebDAVClient::isInvalidated() const
{
    return false;
}

WebDAVClient::Result<QByteArray> WebDAVClient::perform(Exchange, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<QByteArray> WebDAVClient::send(const std::optional<WebDAVRequest>&, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::download(const std::optional<WebDAVRequest>&, const QUrl&, const Progress&,
                                                  const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::upload(const std::optional<WebDAVRequest>&, const QUrl&, const Progress&,
                                                const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<QList<RemoteEntry>> WebDAVClient::list(const QString&, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<QList<RemoteEntry>> WebDAVClient::probe(const CancelToken& cancel) const
{
    return list(server_.startPath, cancel);
}

WebDAVClient::Result<void> WebDAVClient::makeFolder(const QString&, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::move(const QString&, const QString&, bool, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::remove(const QString&, bool, const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::downloadFile(const QString&, const QUrl&, const Progress&,
                                                      const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Result<void> WebDAVClient::uploadFile(const QUrl&, const QString&, const Progress&,
                                                    const CancelToken&) const
{
    return std::unexpected(davNotYet());
}

WebDAVClient::Failure WebDAVClient::describe(QNetworkReply::NetworkError, const QString& errorText)
{
    return {.message = errorText, .status = 0, .cancelled = false, .fileError = std::nullopt};
}
