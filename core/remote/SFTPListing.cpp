#include "SFTPListing.h"

#include <QVarLengthArray>

using namespace Qt::StringLiterals;

namespace SFTPListing {

namespace {

constexpr int listingFieldCount = 8;

bool isListingTypeLetter(QChar c)
{
    return u"-dlcbps"_s.contains(c);
}

bool isDotName(const QString& name)
{
    return name == u"."_s || name == u".."_s;
}

} // namespace

std::optional<RemoteEntry> entry(QStringView fromLine)
{
    const QStringView line = fromLine;
    if (line.isEmpty() || line.startsWith(u"sftp>") || !isListingTypeLetter(line.front()))
        return std::nullopt;

    QVarLengthArray<QStringView, listingFieldCount> fields;
    qsizetype at = 0;
    while (fields.size() < listingFieldCount) {
        while (at < line.size() && line[at] == u' ')
            ++at;
        if (at == line.size())
            return std::nullopt;
        const qsizetype start = at;
        while (at < line.size() && line[at] != u' ')
            ++at;
        fields.append(line.mid(start, at - start));
    }
    // The eighth field must be followed by one space and a name.
    if (at + 1 >= line.size())
        return std::nullopt;
    QStringView name = line.mid(at + 1);

    bool sizeIsNumber = false;
    const qint64 size = fields[4].toLongLong(&sizeIsNumber);
    if (!sizeIsNumber)
        return std::nullopt;

    RemoteEntry::Kind kind = RemoteEntry::Kind::file;
    if (line.front() == u'd') {
        kind = RemoteEntry::Kind::folder;
    } else if (line.front() == u'l') {
        kind = RemoteEntry::Kind::link;
        if (const qsizetype arrow = name.indexOf(u" -> "); arrow >= 0)
            name = name.left(arrow);
        if (name.isEmpty())
            return std::nullopt;
    }

    return RemoteEntry{name.toString(),
                       kind,
                       size,
                       fields[5].toString() + u' ' + fields[6].toString() + u' ' + fields[7].toString(),
                       fields[0].toString(),
                       fields[2].toString(),
                       fields[3].toString()};
}

QList<RemoteEntry> allEntries(QStringView in)
{
    QList<RemoteEntry> out;
    for (QStringView line : in.tokenize(u'\n', Qt::SkipEmptyParts))
        if (std::optional<RemoteEntry> parsed = entry(line))
            out.append(std::move(*parsed));
    return out;
}

QList<RemoteEntry> entries(QStringView in)
{
    QList<RemoteEntry> out = allEntries(in);
    out.removeIf([](const RemoteEntry& e) { return isDotName(e.name); });
    return out;
}

std::optional<RemoteEntry> firstEntry(QStringView in)
{
    for (const RemoteEntry& e : allEntries(in))
        if (e.name == u"."_s)
            return e;
    return std::nullopt;
}

QList<QList<RemoteEntry>> parseBatchOutput(QStringView output)
{
    QList<QList<RemoteEntry>> out;
    std::optional<QString> block;
    const auto close = [&] {
        if (block)
            out.append(entries(*block));
        block.reset();
    };
    for (QStringView line : output.tokenize(u'\n')) {
        if (line.startsWith(u"sftp> ls")) {
            close();
            block.emplace();
        } else if (line.startsWith(u"sftp>")) {
            continue;
        } else if (block) {
            block->append(line);
            block->append(u'\n');
        }
    }
    close();
    return out;
}

} // namespace SFTPListing
