/*
 * Builds the dated names and the kept-items path for replaced or conflicting server items; the C
 * locale keeps the digits the same whatever the user's language settings.
 */
#include "RemoteReplace.h"

#include "RemotePath.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace RemoteReplace {

namespace {

QString posixLocalDate(const QDateTime& date, const QString& format)
{
    return QLocale::c().toString(date.toLocalTime(), format);
}

} // namespace

QString timestamp(const QDateTime& date)
{
    return posixLocalDate(date, u"yyyy-MM-dd HHmmss"_s);
}

QString conflictName(const QString& forName, const QDateTime& date)
{
    const QString stamp = u" (Vorel "_s + posixLocalDate(date, u"yyyy-MM-dd HHmm"_s) + u')';
    const qsizetype dot = forName.lastIndexOf(u'.');
    // ".profile" and "notes." get the stamp at the end, while "a.tar.gz" is split before ".gz"
    // only.
    if (dot <= 0 || dot == forName.size() - 1)
        return forName + stamp;
    return forName.left(dot) + stamp + forName.mid(dot);
}

QString replacedPath(const QString& in, const QString& name)
{
    return RemotePath::join(RemotePath::join(in, replacedItemsFolderName), name);
}

} // namespace RemoteReplace
