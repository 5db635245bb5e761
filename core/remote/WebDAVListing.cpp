#include "WebDAVListing.h"

#include "HTTPDate.h"
#include "ListedNames.h"
#include "RemoteText.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString hrefPath(const QString& href)
{
    const QUrl url(href, QUrl::StrictMode);
    if (url.isValid())
        return withoutTrailingSlashes(url.path(QUrl::FullyDecoded));
    const QString decoded = QUrl::fromPercentEncoding(href.toUtf8());
    return withoutTrailingSlashes(decoded.isEmpty() ? href : decoded);
}

} // namespace

namespace WebDAVListing {

std::optional<QList<Response>> responses(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(true);
    QList<Response> list;
    std::optional<Response> open;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            text.clear();
            if (xml.name() == u"response")
                open = Response{};
            else if (xml.name() == u"collection" && open)
                open->isCollection = true;
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QString value = RemoteText::trimmedBlanksAndLineBreaks(text).toString();
            text.clear();
            if (!open)
                break;
            if (xml.name() == u"href") {
                if (!open->href)
                    open->href = value;
            } else if (xml.name() == u"getcontentlength") {
                if (!value.isEmpty()) {
                    bool ok = false;
                    const qint64 length = value.toLongLong(&ok);
                    open->length = ok ? length : 0;
                }
            } else if (xml.name() == u"getlastmodified") {
                if (!value.isEmpty())
                    open->modified = value;
            } else if (xml.name() == u"response") {
                list << *open;
                open.reset();
            }
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return list;
}

QList<RemoteEntry> parse(const QByteArray& body, const QUrl& base)
{
    const std::optional<QList<Response>> read = responses(body);
    if (!read)
        return {};
    const QString folder = withoutTrailingSlashes(base.path(QUrl::FullyDecoded));
    QList<RemoteEntry> entries;
    for (const Response& response : *read) {
        if (!response.href)
            continue;
        const QString path = hrefPath(*response.href);
        if (path == folder)
            continue;
        RemoteEntry entry;
        entry.name = path.mid(path.lastIndexOf(u'/') + 1);
        entry.kind = response.isCollection ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
        entry.size = response.isCollection ? 0 : response.length;
        entry.modified = response.modified ? displayDate(*response.modified) : QString();
        entries << std::move(entry);
    }
    ListedNames::dropUnplain(entries, "webdav");
    return entries;
}

QString displayDate(const QString& modified)
{
    const std::optional<QDateTime> date = HTTPDate::parse(modified);
    if (!date)
        return modified;
    return date->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

} // namespace WebDAVListing
