#include "FTPListing.h"

#include "ListedNames.h"
#include "SFTPListing.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression& dosListingLine()
{
    static const QRegularExpression pattern(
        uR"(^(\d{2}-\d{2}-\d{2,4})\s+(\d{1,2}:\d{2}\s*[AP]M)\s+(<DIR>|\d+)\s+(.+)$)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<RemoteEntry> dosEntry(QStringView line)
{
    const QRegularExpressionMatch match = dosListingLine().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    RemoteEntry entry;
    entry.name = match.captured(4);
    if (entry.name == u"." || entry.name == u"..")
        return std::nullopt;
    if (match.capturedView(3).compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        entry.kind = RemoteEntry::Kind::folder;
    } else {
        bool ok = false;
        const qint64 size = match.capturedView(3).toLongLong(&ok);
        entry.size = ok ? size : 0;
    }
    entry.modified = match.captured(1) + u' ' + match.captured(2);
    return entry;
}

// The lines of a listing as curl printed them, each line end (CR LF, LF or
// a lone CR) taken out.
QList<QByteArray> listingLines(QByteArrayView listing)
{
    QByteArray lines = listing.toByteArray();
    lines.replace("\r\n", "\n");
    lines.replace('\r', '\n');
    return lines.split('\n');
}

} // namespace

namespace FTPListing {

QList<RemoteEntry> parse(QStringView listing)
{
    QString text = listing.toString();
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');

    QList<RemoteEntry> unix = SFTPListing::rawEntries(text);
    if (!unix.isEmpty())
        return unix;

    QList<RemoteEntry> entries;
    for (QStringView line : QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts))
        if (std::optional<RemoteEntry> entry = dosEntry(line))
            entries << std::move(*entry);
    ListedNames::dropUnplain(entries, "ftp");
    return entries;
}

Listing read(QByteArrayView listing, std::optional<QByteArrayView> names)
{
    QSet<QByteArray> nameLines;
    if (names)
        for (QByteArray& line : listingLines(*names))
            if (!line.isEmpty())
                nameLines.insert(std::move(line));

    Listing out;
    // The lines that stand for items, and the entry under way: its line,
    // its name so far, whether its bytes are UTF-8 and whether lines of its
    // name followed.
    QByteArray kept;
    struct Named {
        QByteArray line;
        QString name;
        bool exact = true;
        bool broken = false;
    };
    std::optional<Named> last;
    const auto endLast = [&] {
        if (!last)
            return;
        if (last->broken || !last->exact)
            out.leftOut.append(last->name);
        else
            kept += last->line + '\n';
        last.reset();
    };
    for (const QByteArray& line : listingLines(listing)) {
        const QString text = QString::fromUtf8(line);
        const std::optional<RemoteEntry> entry = SFTPListing::entry(text);
        if (!entry || nameLines.contains(line)) {
            if (last && !text.trimmed().isEmpty()) {
                last->name += u'↵' + text;
                last->broken = true;
            } else if (!last && !entry) {
                // Lines before the first entry: a "total", or a DOS listing.
                kept += line + '\n';
            }
            continue;
        }
        endLast();
        last = Named{line, entry->name, ListedNames::isExactUTF8(line)};
    }
    endLast();
    out.entries = parse(QByteArrayView(kept));

    // A name listed twice: which entry is the item's own cannot be told.
    QHash<QString, qsizetype> counts;
    for (const RemoteEntry& entry : std::as_const(out.entries))
        ++counts[entry.name];
    for (const RemoteEntry& entry : std::as_const(out.entries))
        if (counts.value(entry.name) > 1 && !out.leftOut.contains(entry.name))
            out.leftOut.append(entry.name);
    if (const qsizetype twice =
            out.entries.removeIf([&counts](const RemoteEntry& entry) { return counts.value(entry.name) > 1; }))
        ListedNames::noteDropped("ftp", twice);
    return out;
}

QList<RemoteEntry> parse(QByteArrayView listing)
{
    QString text;
    qsizetype inexact = 0;
    for (const QByteArray& line : listing.toByteArray().split('\n')) {
        if (!ListedNames::isExactUTF8(line)) {
            ++inexact;
            continue;
        }
        text += QString::fromUtf8(line);
        text += u'\n';
    }
    if (inexact > 0)
        ListedNames::noteDropped("ftp", inexact);
    return parse(QStringView(text));
}

} // namespace FTPListing
