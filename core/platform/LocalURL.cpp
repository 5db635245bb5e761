#include "LocalURL.h"

#include "FileOps.h"

#include <QFile>

namespace LocalURL {

QByteArray path(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString local = url.toLocalFile();
    if (!local.contains(QChar::ReplacementCharacter))
        return FileOps::encodePath(local);
    // Raw bytes percent-encoded by another program: take them as they are.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (const QString host = url.host(); !host.isEmpty())
        bytes.prepend("//" + QFile::encodeName(host));
    return bytes;
}

QUrl fromPath(const QByteArray& path)
{
    const QString decoded = FileOps::decodePath(path);
    // The same URL as QUrl::fromLocalFile gives, three times quicker (listings
    // make one per item): an absolute path without a host part, read
    // tolerantly, which changes nothing unless the path holds a "%".
    if (decoded.startsWith(u'/') && !decoded.startsWith(u"//") && !decoded.contains(u'%')) {
        thread_local const QUrl fileRoot = QUrl::fromLocalFile(QStringLiteral("/"));
        QUrl url = fileRoot;
        url.setPath(decoded, QUrl::TolerantMode);
        return url;
    }
    return QUrl::fromLocalFile(decoded);
}

QUrl child(const QByteArray& folderPath, const QByteArray& name)
{
    if (folderPath.endsWith('/'))
        return fromPath(folderPath + name);
    return fromPath(folderPath + '/' + name);
}

QByteArray uriOfPath(const QByteArray& path)
{
    return "file://" + path.toPercentEncoding("/!$&'()*+,;=:@");
}

QByteArray uri(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.toEncoded();
    return uriOfPath(path(url));
}

} // namespace LocalURL
