#include "StandardizedURL.h"

#include <QDir>

namespace {

// An absolute path that standardizing would leave as it is: no empty, "." or
// ".." component and no trailing slash. Most paths are; they skip the copy.
bool isStandardAbsolutePath(const QString& path)
{
    const qsizetype size = path.size();
    if (size == 0 || path.at(0) != u'/')
        return false;
    if (size == 1)
        return true;
    const QChar* c = path.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (c[i] != u'/')
            continue;
        if (i + 1 == size || c[i + 1] == u'/')
            return false; // trailing or doubled slash
        if (c[i + 1] != u'.')
            continue;
        if (i + 2 == size || c[i + 2] == u'/')
            return false; // "."
        if (c[i + 2] == u'.' && (i + 3 == size || c[i + 3] == u'/'))
            return false; // ".."
    }
    return true;
}

} // namespace

namespace StandardizedURL {

QString path(const QUrl& url)
{
    // Empty for any URL that is not a local file.
    QString local = url.toLocalFile();
    if (local.isEmpty())
        return {};
    if (isStandardAbsolutePath(local))
        return local;
    QString cleaned = QDir::cleanPath(local);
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
