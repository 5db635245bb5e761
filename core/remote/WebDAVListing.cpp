#include "WebDAVListing.h"

#include "HTTPDate.h"
#include "ListedNames.h"
#include "RemoteText.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <ctime>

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

// The last segment of an href as it was sent (still percent-encoded).
QString lastSegment(QString href)
{
    if (const qsizetype query = href.indexOf(u'?'); query >= 0)
        href.truncate(query);
    while (href.endsWith(u'/'))
        href.chop(1);
    return href.mid(href.lastIndexOf(u'/') + 1);
}

// The moment as local time "yyyy-MM-dd HH:mm" in the zone the C library read
// at the last tzset(). Qt's own conversion reads the zone again (a stat, often
// the zone file) for every date, which shows on folders of thousands.
QString listingLocalDate(const QDateTime& moment)
{
    const time_t seconds = time_t(moment.toSecsSinceEpoch());
    tm local{};
    if (!::localtime_r(&seconds, &local))
        return moment.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return QString::fromLatin1(text, std::clamp(length, 0, int(sizeof text) - 1));
}

// displayDate once the zone is read.
QString listingDisplayDate(const QString& modified)
{
    const std::optional<QDateTime> date = HTTPDate::parse(modified);
    return date ? listingLocalDate(*date) : modified;
}

} // namespace

namespace WebDAVListing {

std::optional<QList<Response>> responses(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(true);
    QList<Response> list;
    std::optional<Response> open;
    // The text of the element read now, kept only for the elements used.
    QString text;
    bool keepsText = false;
    const auto isKept = [](QStringView name) {
        return name == u"href" || name == u"getcontentlength" || name == u"getlastmodified";
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            text.clear();
            keepsText = open && isKept(xml.name());
            if (xml.name() == u"response")
                open = Response{};
            else if (xml.name() == u"collection" && open)
                open->isCollection = true;
            break;
        case QXmlStreamReader::Characters:
            if (keepsText)
                text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = xml.name();
            const QString value =
                open && isKept(name) ? RemoteText::trimmedBlanksAndLineBreaks(text).toString() : QString();
            text.clear();
            keepsText = false;
            if (!open)
                break;
            if (name == u"href") {
                if (!open->href)
                    open->href = value;
            } else if (name == u"getcontentlength") {
                if (!value.isEmpty()) {
                    bool ok = false;
                    const qint64 length = value.toLongLong(&ok);
                    open->length = ok ? length : 0;
                }
            } else if (name == u"getlastmodified") {
                if (!value.isEmpty())
                    open->modified = value;
            } else if (name == u"response") {
                list << std::move(*open);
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
    entries.reserve(read->size());
    ::tzset();
    qsizetype inexact = 0;
    for (const Response& response : *read) {
        if (!response.href)
            continue;
        const QString path = hrefPath(*response.href);
        if (path == folder)
            continue;
        // A name whose bytes are not UTF-8 decodes to another name, one no
        // request could reach again: left out.
        if (!ListedNames::isExactUTF8(QByteArray::fromPercentEncoding(lastSegment(*response.href).toUtf8()))) {
            ++inexact;
            continue;
        }
        RemoteEntry entry;
        entry.name = path.mid(path.lastIndexOf(u'/') + 1);
        entry.kind = response.isCollection ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
        entry.size = response.isCollection ? 0 : response.length;
        entry.modified = response.modified ? listingDisplayDate(*response.modified) : QString();
        entries << std::move(entry);
    }
    if (inexact > 0)
        ListedNames::noteDropped("webdav", inexact);
    ListedNames::dropUnplain(entries, "webdav");
    return entries;
}

QString displayDate(const QString& modified)
{
    ::tzset();
    return listingDisplayDate(modified);
}

} // namespace WebDAVListing
