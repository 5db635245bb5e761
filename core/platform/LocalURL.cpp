#include "LocalURL.h"

#include <QFile>

namespace LocalURL {

namespace {

bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QByteArray path(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (const QString host = url.host(); !host.isEmpty())
        bytes.prepend("//" + QFile::encodeName(host));
    return bytes;
}

QUrl fromPath(const QByteArray& path)
{
    const QString decoded = QFile::decodeName(path);
    if (isAscii(path) || QFile::encodeName(decoded) == path)
        return QUrl::fromLocalFile(decoded);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

QUrl child(const QByteArray& folderPath, const QByteArray& name)
{
    if (folderPath.endsWith('/'))
        return fromPath(folderPath + name);
    return fromPath(folderPath + '/' + name);
}

} // namespace LocalURL
