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
    const QList<QByteArray> lines = listingLines(listing);
    // Each line read as an entry, its name as the bytes the server sent
    // (Latin-1 keeps one character a byte); a link's name ends before the
    // target the server prints after it.
    QList<std::optional<QByteArray>> lineNames;
    lineNames.reserve(lines.size());
    for (const QByteArray& line : lines) {
        const std::optional<RemoteEntry> entry = SFTPListing::entry(QString::fromLatin1(line));
        if (!entry) {
            lineNames.append(std::nullopt);
            continue;
        }
        QString name = entry->name;
        if (entry->kind == RemoteEntry::Kind::link)
            if (const qsizetype arrow = name.indexOf(u" -> "); arrow >= 0)
                name.truncate(arrow);
        lineNames.append(name.toLatin1());
    }

    // The bare names, each with how often it stands there, and, for the
    // lines of the listing that are bare names whole, whether each may be a
    // line of a name with a line break: only while the bare names hold that
    // text more often than entries name it, and at least as often as the
    // listing holds that line. A line the listing holds more often than that
    // is also a real item's line: it stays an entry, and the name it shows
    // twice is left out below.
    QHash<QByteArray, qsizetype> nameCounts;
    if (names)
        for (QByteArray& line : listingLines(*names))
            if (!line.isEmpty())
                ++nameCounts[std::move(line)];
    QSet<QByteArray> nameLinesOnly;
    if (names) {
        QHash<QByteArray, qsizetype> named;
        QHash<QByteArray, qsizetype> listed;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            if (lineNames[index] && nameCounts.contains(*lineNames[index]))
                ++named[*lineNames[index]];
            if (lineNames[index] && nameCounts.contains(lines[index]))
                ++listed[lines[index]];
        }
        for (const auto& [line, count] : listed.asKeyValueRange())
            if (const qsizetype pieces = nameCounts.value(line) - named.value(line); pieces > 0 && pieces >= count)
                nameLinesOnly.insert(line);
    }

    Listing out;
    // The lines that stand for items, and the entry under way: its line,
    // its name so far, whether its bytes are UTF-8, whether it is a link
    // and whether lines of its name or target followed.
    QByteArray kept;
    struct Named {
        QByteArray line;
        QString name;
        bool exact = true;
        bool link = false;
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
    qsizetype unlisted = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray& line = lines[index];
        const QString text = QString::fromUtf8(line);
        bool entry = lineNames[index].has_value();
        // With the bare names, a line is an item's entry only when the name
        // it shows is one of them. A line of a name goes on the item before
        // it, and so does any other line after a link, whose target may
        // hold a line break; elsewhere such a line names nothing there.
        if (entry && names) {
            const QByteArray& name = *lineNames[index];
            if (nameLinesOnly.contains(line)) {
                entry = false;
            } else if (name == "." || name == "..") {
                endLast();
                continue;
            } else if (!nameCounts.contains(name)) {
                if (!last || !last->link) {
                    endLast();
                    ++unlisted;
                    continue;
                }
                entry = false;
            }
        }
        if (!entry) {
            if (last && !text.trimmed().isEmpty()) {
                last->name += u'↵' + text;
                last->broken = true;
            } else if (!last && !lineNames[index]) {
                // Lines before the first entry: a "total", or a DOS listing.
                kept += line + '\n';
            }
            continue;
        }
        endLast();
        const std::optional<RemoteEntry> shown = SFTPListing::entry(text);
        last = Named{line, shown ? shown->name : text, ListedNames::isExactUTF8(line),
                     line.startsWith('l')};
    }
    endLast();
    if (unlisted > 0)
        ListedNames::noteDropped("ftp", unlisted);
    out.entries = parse(QByteArrayView(kept));

    // A name listed twice: which entry is the item's own cannot be told.
    QHash<QString, qsizetype> counts;
    for (const RemoteEntry& entry : std::as_const(out.entries))
        ++counts[entry.name];
    for (const RemoteEntry& entry : std::as_const(out.entries))
        if (counts.value(entry.name) > 1 && !out.shownTwice.contains(entry.name))
            out.shownTwice.append(entry.name);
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
