#include "FTPListing.h"

#include "ListedNames.h"
#include "SFTPListing.h"

#include <QRegularExpression>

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

Listing read(QByteArrayView listing)
{
    Listing out{parse(listing)};
    // An entry's name, and whether lines that are no entries followed it:
    // then its name held a line break and went on there.
    struct Named {
        QString name;
        bool broken = false;
    };
    std::optional<Named> last;
    const auto endLast = [&] {
        if (last && last->broken)
            out.leftOut.append(last->name);
        last.reset();
    };
    QByteArray lines = listing.toByteArray();
    lines.replace("\r\n", "\n");
    lines.replace('\r', '\n');
    for (const QByteArray& line : lines.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const std::optional<RemoteEntry> entry = SFTPListing::entry(text);
        if (!entry) {
            if (last && !text.trimmed().isEmpty()) {
                last->name += u'↵' + text;
                last->broken = true;
            }
            continue;
        }
        endLast();
        if (ListedNames::isExactUTF8(line))
            last = Named{entry->name};
        else
            out.leftOut.append(entry->name);
    }
    endLast();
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
