#include "StandardizedURL.h"

#include <QDir>

namespace StandardizedURL {

QString path(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QString cleaned = QDir::cleanPath(url.toLocalFile());
    // cleanPath keeps ".." that climb above the root; the root has no parent.
    while (cleaned.startsWith(QLatin1String("/..")) && (cleaned.size() == 3 || cleaned.at(3) == u'/'))
        cleaned = cleaned.size() == 3 ? QStringLiteral("/") : cleaned.mid(3);
    return cleaned;
}

QUrl url(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    return QUrl::fromLocalFile(path(url));
}

} // namespace StandardizedURL
