// Server addresses as a user types them (or a saved-site file holds them),
// made into base URLs and item URLs. The input's first line is the address,
// the rest an item path.
#include "core/remote/WebDAVRequests.h"
#include "core/remote/WebDAVServer.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf(u'\n');
    const WebDAVServer server{lineEnd < 0 ? input : input.left(lineEnd), QStringLiteral("u"), {}, false};
    const QString path = lineEnd < 0 ? QString() : input.mid(lineEnd + 1);

    const std::optional<QUrl> base = server.baseURL();
    if (!base) {
        if (WebDAVRequests::url(server, path, false) || server.displayName() != server.address)
            __builtin_trap();
        return 0;
    }
    if (!base->isValid() || base->host().isEmpty() || (base->scheme() != u"http" && base->scheme() != u"https")
        || !base->userInfo().isEmpty() || base->hasQuery() || base->hasFragment())
        __builtin_trap();
    (void)server.displayName();
    if (const std::optional<QUrl> item = WebDAVRequests::url(server, path, true)) {
        QString basePath = base->path(QUrl::FullyEncoded);
        if (basePath.endsWith(u'/'))
            basePath.chop(1);
        if (item->host() != base->host() || !item->path(QUrl::FullyEncoded).startsWith(basePath)
            || !item->path(QUrl::FullyEncoded).endsWith(u'/') || item->hasQuery() || item->hasFragment())
            __builtin_trap();
    }
    return 0;
}
