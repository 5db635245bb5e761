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
    return QUrl::fromLocalFile(FileOps::decodePath(path));
}

QUrl child(const QByteArray& folderPath, const QByteArray& name)
{
    if (folderPath.endsWith('/'))
        return fromPath(folderPath + name);
    return fromPath(folderPath + '/' + name);
}

} // namespace LocalURL
