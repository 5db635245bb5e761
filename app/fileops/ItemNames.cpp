#include "ItemNames.h"

using namespace Qt::StringLiterals;

namespace ItemNames {

QStringList of(const QList<FileItem>& items)
{
    QStringList names;
    names.reserve(items.size());
    for (const FileItem& item : items)
        names.append(item.name);
    return names;
}

QStringList of(const QList<QUrl>& urls)
{
    QStringList names;
    names.reserve(urls.size());
    for (const QUrl& url : urls)
        names.append(url.adjusted(QUrl::StripTrailingSlash).fileName());
    return names;
}

QString shortened(const QString& name)
{
    if (name.size() <= longestName)
        return name;
    const qsizetype kept = longestName - 1;
    const qsizetype head = (kept + 1) / 2;
    return name.left(head) + u'…' + name.right(kept - head);
}

QString firstNames(const QStringList& names, qsizetype count)
{
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < count; ++i)
        shown.append(shortened(names[i]));
    if (names.size() > count)
        shown.append(u"…"_s);
    return shown.join(u", "_s);
}

} // namespace ItemNames
