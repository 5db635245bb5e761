/*
 * Turns the XML answers of an S3-compatible store into values and builds the request body of a
 * multi-object delete. Each reader checks the size of the document first, then makes one pass with
 * its own stream reader, set up by s3xmlPrepareReader. listPage and errorFields gather characters
 * in a buffer that is emptied at each tag and read at the closing tag, so a value is taken only
 * from the text right before its closing tag. The date and size helpers serve listPage alone, and
 * deleteBody sends its keys through escape.
 */
#include "S3XML.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int s3xmlEntityExpansionLimit = 1024;

void s3xmlPrepareReader(QXmlStreamReader& reader)
{
    // A default xmlns on the top element then changes nothing, but a prefixed name such as
    // "s3:Key" does not match "Key".
    reader.setNamespaceProcessing(false);
    // An entity that expands beyond the limit is a parse error, so listPage and isCopyResult then
    // reject the whole document.
    reader.setEntityExpansionLimit(s3xmlEntityExpansionLimit);
}

// A decimal whole number with an optional sign that fits 64 bits, else 0.
qint64 s3xmlReadSize(const QString& text)
{
    static const QRegularExpression pattern(u"^[+-]?[0-9]+$"_s);
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    // "9223372036854775808" passes the pattern but is one too large for qint64, so it reads as 0.
    return ok ? value : 0;
}

// An internet date and time: "2024-01-02T03:04:05.678Z" or without the
// fraction, with "Z" or a "+hh:mm"/"-hh:mm" offset. Anything else gives nothing.
std::optional<QDateTime> s3xmlReadInternetDate(const QString& text)
{
    static const QRegularExpression pattern(
        u"^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?(Z|[+-][0-9]{2}:[0-9]{2})$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // Padding with two zeros and cutting to three digits scales any length to milliseconds: "5"
    // becomes "500", and "67891" becomes "678", cut rather than rounded.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        milliseconds = QString(fraction + u"00"_s).left(3).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks only the count of digits; February 30 or second 60 is caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (const QString zone = match.captured(8); zone != u"Z"_s) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "-02:30" gives (2 * 60 + 30) * 60 * -1 = -9000 seconds. The sign comes from the text, as
        // the hours of "-00:30" could not carry it.
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

} // namespace

namespace S3XML {

std::expected<ListPage, ObjectStoreError> listPage(const QByteArray& data, const std::optional<QString>& excluding)
{
    if (data.size() > maxDocumentSize)
        return std::unexpected(ObjectStoreError::invalidResponse());

    QXmlStreamReader reader(data);
    s3xmlPrepareReader(reader);

    ListPage page;
    bool sawResult = false;
    QString text;
    // These two flags tell apart names used in several places: a listing also has a "Prefix"
    // outside "CommonPrefixes", the one that was asked for, which is no folder.
    bool inContents = false;
    bool inCommonPrefixes = false;
    QString key;
    qint64 size = 0;
    std::optional<QDateTime> modified;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            text.clear();
            const QStringView name = reader.qualifiedName();
            if (name == u"ListBucketResult") {
                sawResult = true;
            } else if (name == u"Contents") {
                inContents = true;
                // Without this reset, an object lacking a size or date would take over those of
                // the object before it.
                key.clear();
                size = 0;
                modified.reset();
            } else if (name == u"CommonPrefixes") {
                inCommonPrefixes = true;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // The text of one element may arrive in several pieces, so it is appended, not
            // assigned.
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == u"IsTruncated") {
                page.isTruncated = text.trimmed() == u"true"_s;
            } else if (name == u"NextContinuationToken") {
                // Not trimmed, unlike the flag above: the token is opaque and has to go back to
                // the store unchanged.
                page.nextToken = text;
            } else if (name == u"Key" && inContents) {
                key = text;
            } else if (name == u"Size" && inContents) {
                size = s3xmlReadSize(text);
            } else if (name == u"LastModified" && inContents) {
                modified = s3xmlReadInternetDate(text);
            } else if (name == u"Prefix" && inCommonPrefixes) {
                if (!text.isEmpty())
                    page.entries.append(ObjectStoreEntry(text, 0, std::nullopt));
            } else if (name == u"Contents") {
                inContents = false;
                // The entry is made at the closing tag, so the order of the fields inside
                // "Contents" does not matter. An object without a key is skipped, and with no
                // `excluding` given the comparison leaves nothing out.
                if (!key.isEmpty() && key != excluding)
                    page.entries.append(ObjectStoreEntry(key, size, modified));
            } else if (name == u"CommonPrefixes") {
                inCommonPrefixes = false;
            }
            text.clear();
            break;
        }
        default:
            break;
        }
    }
    // Entries collected before an error are dropped with the page, so a listing cut in transit
    // never passes for a complete, shorter one.
    if (reader.hasError() || !sawResult)
        return std::unexpected(ObjectStoreError::invalidResponse());
    return page;
}

// Unlike listPage, this does not look at the reader's error after the loop: an answer cut inside
// "Message" still gives its "Code", with no message. Neither the top element nor the depth of the
// two fields is checked.
std::optional<std::pair<QString, std::optional<QString>>> errorFields(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxDocumentSize)
        return std::nullopt;

    QXmlStreamReader reader(data);
    s3xmlPrepareReader(reader);

    std::optional<QString> code;
    std::optional<QString> message;
    QString text;
    while (!reader.atEnd() && !reader.hasError()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == u"Code" && !code)
                code = text;
            else if (name == u"Message" && !message)
                message = text;
            text.clear();
            break;
        }
        default:
            break;
        }
    }
    if (!code || code->isEmpty())
        return std::nullopt;
    return std::pair{*code, message};
}

// S3 can answer a copy with status 200 and still send an error as the body, so the top element is
// what tells success.
bool isCopyResult(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxDocumentSize)
        return false;
    QXmlStreamReader reader(data);
    s3xmlPrepareReader(reader);
    bool topIsCopyResult = false;
    bool sawTop = false;
    // Reading goes on after the top element is known, because only the end of the document shows
    // that it was not cut.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !sawTop) {
            sawTop = true;
            topIsCopyResult = reader.qualifiedName() == u"CopyObjectResult";
        }
    }
    return sawTop && topIsCopyResult && !reader.hasError();
}

// One pass over the characters keeps the ampersand of an inserted entity from being escaped again,
// as replacing one character after another could do.
QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\'':
            out += u"&apos;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Quiet mode makes the store report only the keys it failed to delete. The number of keys is not
// checked here; S3Client::deleteBatchSize is the limit for one request.
QByteArray deleteBody(const QStringList& keys)
{
    QString body = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet>"_s;
    for (const QString& key : keys)
        body += u"<Object><Key>"_s + escape(key) + u"</Key></Object>"_s;
    body += u"</Delete>"_s;
    return body.toUtf8();
}

} // namespace S3XML
