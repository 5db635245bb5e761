/*
 * Reads a backup request's query into a task and builds the URLs that go the other way. queryItems
 * splits and decodes the query, and parse picks the task's fields from those items, leaving out or
 * replacing what cannot be used. A task gets its hand-off record only if callbackURL accepts the
 * callback, and replyURL applies the same test again before it adds the outcome. Outgoing values
 * are percent-encoded before they are joined, so the finished query is set in strict mode and not
 * encoded a second time.
 */
#include "VorelHandoff.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"

#include <QTextBoundaryFinder>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace VorelHandoff {

namespace {

constexpr qsizetype nameLimit = 80;
constexpr qsizetype reasonLimit = 200;

// Everything but the unreserved characters and "/" is escaped, so no value
// can end an item or start another.
QByteArray encodeQueryPart(const QString& text)
{
    return QUrl::toPercentEncoding(text, "/");
}

QByteArray encodeItem(const QString& name, const QString& value)
{
    return encodeQueryPart(name) + '=' + encodeQueryPart(value);
}

// A path from a request, "~" expanded and standardized; none unless absolute.
std::optional<QString> usablePath(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString expanded = PathExpander::expand(text, AppPaths::home());
    // A relative path such as "docs" is refused here, as a request has no folder it could be
    // relative to.
    if (!expanded.startsWith(u'/'))
        return std::nullopt;
    return StandardizedURL::path(QUrl::fromLocalFile(expanded));
}

} // namespace

QList<QueryItem> queryItems(const QUrl& url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    // The split works on the encoded form: a "%26" inside a value is still encoded then and cannot
    // be taken for a separator. Decoding first would cut such a value in two.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c".
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) {
            items.append({QUrl::fromPercentEncoding(part), std::nullopt});
            continue;
        }
        items.append({QUrl::fromPercentEncoding(part.left(equals)), QUrl::fromPercentEncoding(part.mid(equals + 1))});
    }
    return items;
}

// Entries must be lower-case, because callbackURL lowers a scheme before it looks it up here.
const QSet<QString>& callbackSchemes()
{
    static const QSet<QString> schemes{u"dunmore"_s, u"quorvane"_s};
    return schemes;
}

std::optional<QString> value(const QString& name, const QList<QueryItem>& in)
{
    for (const QueryItem& item : in) {
        if (item.name != name)
            continue;
        // The first item with the name decides, even without a value: "name&name=x" gives none,
        // not "x".
        if (!item.value)
            return std::nullopt;
        return item.value->trimmed();
    }
    return std::nullopt;
}

std::optional<QString> destinationPath(const QString& text)
{
    return usablePath(text);
}

std::optional<QUrl> callbackURL(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !callbackSchemes().contains(url.scheme().toLower()))
        return std::nullopt;
    return url;
}

QString leadingCharacters(const QString& text, qsizetype count)
{
    // A character takes at least one UTF-16 unit, so a text with no more units than `count` cannot
    // have too many characters and needs no walk.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // The text ended before `count` characters were taken: it has more units than characters,
        // as with "e" followed by a combining accent, which is two units but one character.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

BackupTask parse(const QList<QueryItem>& items, const QString& defaultName)
{
    BackupTask task;
    task.id = QUuid::createUuid();

    for (const QueryItem& item : items) {
        // Read from the items directly because a request may name several sources and value()
        // stops at the first. Unlike there, blanks around the text are kept.
        if (item.name != u"source" || !item.value)
            continue;
        const std::optional<QString> path = usablePath(*item.value);
        // Compared after standardizing, so two spellings that come out as the same path give one
        // source; the order of the request is kept.
        if (path && !task.sources.contains(*path))
            task.sources.append(*path);
    }

    const std::optional<QString> name = value(u"name"_s, items);
    // A name of blanks is empty once trimmed and also gives way to the default, which is not
    // shortened.
    task.name = name && !name->isEmpty() ? leadingCharacters(*name, nameLimit) : defaultName;

    const std::optional<QString> destination = value(u"destination"_s, items);
    task.destinationPath = destination ? destinationPath(*destination).value_or(QString()) : QString();

    // The callback is kept as written: URLs here keep the letter case of
    // their scheme.
    const std::optional<QString> callbackText = value(u"callback"_s, items);
    // An absent callback is refused here too, so the text can be dereferenced below.
    if (!callbackURL(callbackText))
        return task;
    BackupTask::Handoff handoff;
    if (const std::optional<QString> from = value(u"from"_s, items))
        handoff.app = *from;
    else
        handoff.app = callbackText->left(callbackText->indexOf(u':'));
    handoff.request = value(u"request"_s, items).value_or(QString());
    handoff.callback = *callbackText;
    task.handoff = handoff;
    return task;
}

std::optional<QUrl> replyURL(const BackupTask::Handoff& handoff, bool succeeded,
                             const std::optional<QString>& snapshot, qint64 files, bool verified,
                             const std::optional<QString>& reason)
{
    const std::optional<QUrl> callback = callbackURL(handoff.callback);
    if (!callback)
        return std::nullopt;

    QList<QByteArray> parts;
    // setQuery below replaces the whole query, so the callback's own part is carried over first:
    // "id=7" becomes "id=7&request=r1&status=ok&files=12&verified=1" when there is no snapshot. An
    // empty query is left out, as it would put a stray "&" in front.
    if (callback->hasQuery() && !callback->query(QUrl::FullyEncoded).isEmpty())
        parts.append(callback->query(QUrl::FullyEncoded).toLatin1());
    parts.append(encodeItem(u"request"_s, handoff.request));
    parts.append(encodeItem(u"status"_s, succeeded ? u"ok"_s : u"failed"_s));
    if (succeeded) {
        if (snapshot)
            parts.append(encodeItem(u"snapshot"_s, *snapshot));
        parts.append(encodeItem(u"files"_s, QString::number(files)));
        parts.append(encodeItem(u"verified"_s, verified ? u"1"_s : u"0"_s));
    } else {
        // The item is present on every failure, with an empty value when no reason is given. It is
        // shortened before encoding, so no escape is cut apart.
        parts.append(encodeItem(u"reason"_s, leadingCharacters(reason.value_or(QString()), reasonLimit)));
    }

    QUrl reply = *callback;
    reply.setQuery(QString::fromLatin1(parts.join('&')), QUrl::StrictMode);
    if (!reply.isValid())
        return std::nullopt;
    return reply;
}

std::optional<QUrl> diskAnalyserURL(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    QUrl url;
    url.setScheme(u"dunmore"_s);
    url.setHost(u"analyze"_s);
    // The path's own bytes, percent-encoded: a folder whose name is not UTF-8
    // reaches the analyser as it is on disk.
    const QByteArray path = FileOps::encodePath(StandardizedURL::path(folder));
    // A folder "/data/a b" gives "path=/data/a%20b&from=vorelexplorer"; a "&" in its name becomes
    // "%26" and does not end the item.
    const QByteArray query =
        "path=" + path.toPercentEncoding("/") + '&' + encodeItem(u"from"_s, u"vorelexplorer"_s);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace VorelHandoff
