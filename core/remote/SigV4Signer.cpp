/*
 * Computes AWS Signature Version 4 for two results, a set of headers and a presigned query. Both
 * paths fix one time stamp, build the canonical request and pass it to signature, which derives a
 * key bound to day, region and service. That one stamp must feed the date field, the scope and the
 * signature, or they would contradict each other.
 */
#include "SigV4Signer.h"

#include "core/platform/Digest.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString sigV4Algorithm = u"AWS4-HMAC-SHA256"_s;

// Leading and trailing blanks, tabs and other space separators go; line
// breaks and inner runs of blanks stay.
QString sigV4TrimBlanks(const QString& value)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = value.size();
    // A value of nothing but blanks ends with begin equal to end, which skips the second loop and
    // gives an empty text.
    while (begin < end && isBlank(value.at(begin)))
        ++begin;
    while (end > begin && isBlank(value.at(end - 1)))
        --end;
    return value.mid(begin, end - begin);
}

QString sigV4Scope(const QString& amzDate, const QString& region, const QString& service)
{
    // The first eight characters are the yyyyMMdd part, so the stamp must have the form that
    // amzDate gives.
    return amzDate.left(8) + u'/' + region + u'/' + service + u"/aws4_request"_s;
}

} // namespace

const QString SigV4Signer::unsignedPayload = u"UNSIGNED-PAYLOAD"_s;

const QString& SigV4Signer::emptyPayloadHash()
{
    // Computed on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString hash = sha256Hex({});
    return hash;
}

QString SigV4Signer::sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(Digest::hex(Digest::sha256(bytes)));
}

QString SigV4Signer::amzDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    // Day and time come from the same UTC value, so they agree around midnight.
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d%02d%02dT%02d%02d%02dZ", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second());
}

QString SigV4Signer::uriEncode(const QString& text, bool keepingSlash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be signed, and a negative value would index outside the digits. For "é"
        // the bytes are C3 and A9: C3 gives digits 12 and 3, and the result is "%C3%A9".
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved || (keepingSlash && byte == '/')) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(digits[byte >> 4]);
            out.append(digits[byte & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

QString SigV4Signer::canonicalQuery(const QueryItems& items)
{
    QList<std::pair<QString, QString>> escaped;
    escaped.reserve(items.size());
    // Escaping comes before sorting because it changes the order: "é" sorts after "z", but
    // "%C3%A9" sorts before it. Pairs compare by name, then by value, so repeated names are kept
    // in a fixed order.
    for (const auto& [name, value] : items)
        escaped.append({uriEncode(name, false), uriEncode(value, false)});
    // Escaped texts are ASCII, so QString's ordering is byte order here.
    std::sort(escaped.begin(), escaped.end());
    QStringList pairs;
    pairs.reserve(escaped.size());
    for (const auto& [name, value] : escaped)
        pairs.append(name + u'=' + value);
    return pairs.join(u'&');
}

SigV4Signer::Canonical SigV4Signer::canonicalRequest(const QString& method, const QString& host,
                                                     const QString& path, const QueryItems& query,
                                                     const Headers& headers, const QString& payloadHash) const
{
    Headers canonical; // QMap: names come out sorted
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        canonical.insert(it.key().toLower(), sigV4TrimBlanks(it.value()));
    // Set after the loop, so that the host argument replaces a Host entry among the headers.
    canonical.insert(u"host"_s, host);

    QString headerLines;
    QStringList names;
    for (auto it = canonical.cbegin(); it != canonical.cend(); ++it) {
        headerLines += it.key() + u':' + it.value() + u'\n';
        names.append(it.key());
    }
    const QString signedHeaders = names.join(u';');
    // The path must arrive unescaped, as "%20" would become "%2520". The header block already ends
    // in a line break, so the join leaves the empty line that the format wants before the signed
    // names.
    const QString request = QStringList{method, uriEncode(path, true), canonicalQuery(query), headerLines,
                                        signedHeaders, payloadHash}
                                .join(u'\n');
    return {request, signedHeaders};
}

QString SigV4Signer::signature(const QString& canonicalRequest, const QString& amzDate) const
{
    const QString credentialScope = sigV4Scope(amzDate, region, service);
    // The request enters only as its hash; one changed byte in it gives another signature.
    const QString stringToSign = QStringList{sigV4Algorithm, amzDate, credentialScope,
                                             sha256Hex(canonicalRequest.toUtf8())}
                                     .join(u'\n');
    // Each HMAC result is the key of the next round, so the order of date, region, service and
    // terminator is part of the key.
    QByteArray key = "AWS4" + secretAccessKey.toUtf8();
    for (const QString& part : {amzDate.left(8), region, service, u"aws4_request"_s})
        key = Digest::hmacSha256(key, part.toUtf8());
    return QString::fromLatin1(Digest::hex(Digest::hmacSha256(key, stringToSign.toUtf8())));
}

SigV4Signer::Headers SigV4Signer::sign(const QString& method, const QString& host, const QString& path,
                                       const QueryItems& query, const Headers& headers,
                                       const QString& payloadHash, const QDateTime& date) const
{
    const QString stamp = amzDate(date);
    Headers result;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QString lower = it.key().toLower();
        // The map tells case apart, so "X-Amz-Date" would otherwise stay beside the new
        // "x-amz-date", while canonicalRequest merges the two.
        if (lower != u"x-amz-date"_s && lower != u"x-amz-content-sha256"_s && lower != u"authorization"_s)
            result.insert(it.key(), it.value());
    }
    // Both entries must be in place before the canonical request is built, since they are signed
    // too. Authorization holds the signature and can only follow it.
    result.insert(u"x-amz-date"_s, stamp);
    result.insert(u"x-amz-content-sha256"_s, payloadHash);

    const Canonical canonical = canonicalRequest(method, host, path, query, result, payloadHash);
    result.insert(u"Authorization"_s,
                  sigV4Algorithm + u" Credential="_s + accessKeyID + u'/' + sigV4Scope(stamp, region, service)
                      + u",SignedHeaders="_s + canonical.signedHeaders + u",Signature="_s
                      + signature(canonical.request, stamp));
    return result;
}

QString SigV4Signer::presignedQuery(const QString& method, const QString& host, const QString& path,
                                    const QueryItems& query, qint64 expires, const QDateTime& date) const
{
    const QString stamp = amzDate(date);
    QueryItems items = query;
    // These items are part of the signed query, so they join the caller's before the canonical
    // request is built.
    items.append({u"X-Amz-Algorithm"_s, sigV4Algorithm});
    items.append({u"X-Amz-Credential"_s, accessKeyID + u'/' + sigV4Scope(stamp, region, service)});
    items.append({u"X-Amz-Date"_s, stamp});
    items.append({u"X-Amz-Expires"_s, QString::number(expires)});
    items.append({u"X-Amz-SignedHeaders"_s, u"host"_s});

    // No headers are passed, so canonicalRequest signs the host alone, which matches the
    // X-Amz-SignedHeaders item above.
    const Canonical canonical = canonicalRequest(method, host, path, items, {}, unsignedPayload);
    // The signature cannot cover itself, so it is appended after the sorted query; its hex digits
    // need no escaping.
    return canonicalQuery(items) + u"&X-Amz-Signature="_s + signature(canonical.request, stamp);
}

QString SigV4Signer::description() const
{
    return u"SigV4Signer(accessKeyID: "_s + accessKeyID + u", secret: <redacted>)"_s;
}

QDebug operator<<(QDebug debug, const SigV4Signer& signer)
{
    // Restores the stream's settings on return, so noquote does not reach what the caller prints
    // next.
    QDebugStateSaver saver(debug);
    debug.noquote() << signer.description();
    return debug;
}
