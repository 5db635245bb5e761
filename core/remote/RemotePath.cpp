/*
 * Joins and splits slash-separated server paths as plain text, without normalizing them.
 */
#include "RemotePath.h"

using namespace Qt::StringLiterals;

namespace RemotePath {

QString join(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString parent(const QString& of)
{
    if (of == u"/"_s)
        return u"/"_s;
    QStringView path = of;
    // One trailing slash goes first, so "/a/b/" gives "/a" and not "/a/b".
    if (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return u"/"_s;
    return path.left(slash).toString();
}

} // namespace RemotePath
