#include "SFTPListing.h"

#include "ListedNames.h"

#include <QHash>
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

bool isOctalDigit(QChar c)
{
    return c >= u'0' && c <= u'7';
}

// sftp prints a byte that is not UTF-8, and a character that does not print
// (tab aside), as "\" and three octal digits, and a backslash as itself. So a
// name showing such a sequence for a byte sftp escapes could be that byte or
// those four characters: it cannot be read back exactly.
bool printedExactly(QStringView name)
{
    for (qsizetype i = name.indexOf(u'\\'); i >= 0 && i + 3 < name.size(); i = name.indexOf(u'\\', i + 1)) {
        if (!isOctalDigit(name[i + 1]) || !isOctalDigit(name[i + 2]) || !isOctalDigit(name[i + 3]))
            continue;
        const int byte = (name[i + 1].unicode() - u'0') * 64 + (name[i + 2].unicode() - u'0') * 8
            + (name[i + 3].unicode() - u'0');
        const bool escaped = (byte < 0x20 && byte != '\t') || byte >= 0x7f;
        if (escaped && byte <= 0xff)
            return false;
    }
    return true;
}

// How a link's name is read: as printed (sftp), or cut before the target
// the listing shows after it (FTP servers print "name -> target").
enum class LinkName { asPrinted, beforeTarget };

std::optional<RemoteEntry> lineEntry(QStringView line, LinkName linkName)
{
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
        if (linkName == LinkName::beforeTarget)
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

// Every listing line's entry. A name holding a line break ends its line
// early and goes on in a line that is no entry: the entry before such a line
// names another item than the one listed (or none), so it is left out.
QList<RemoteEntry> lineEntries(QStringView in, LinkName linkName, qsizetype& cut)
{
    QList<RemoteEntry> out;
    bool afterEntry = false;
    for (QStringView line : in.tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (std::optional<RemoteEntry> parsed = lineEntry(line, linkName)) {
            out.append(std::move(*parsed));
            afterEntry = true;
            continue;
        }
        if (afterEntry && !line.trimmed().isEmpty() && !line.startsWith(u"sftp>")) {
            out.removeLast();
            ++cut;
        }
        afterEntry = false;
    }
    return out;
}

// Leaves out the entries of a name that more than one entry shows: first
// the links among them (a server that prints a link's target after its name
// lists it under a longer name, which may be a neighbour's), then, should a
// name still be shared, every entry of it. Returns how many went.
qsizetype dropSharedNames(QList<RemoteEntry>& out)
{
    const auto counted = [&out] {
        QHash<QString, int> count;
        for (const RemoteEntry& e : out)
            ++count[e.name];
        return count;
    };
    QHash<QString, int> count = counted();
    qsizetype dropped = out.removeIf(
        [&](const RemoteEntry& e) { return e.kind == RemoteEntry::Kind::link && count.value(e.name) > 1; });
    count = counted();
    dropped += out.removeIf([&](const RemoteEntry& e) { return count.value(e.name) > 1; });
    return dropped;
}

QList<RemoteEntry> withoutDotsAndUnplain(QList<RemoteEntry> out, const char* listing)
{
    out.removeIf([](const RemoteEntry& e) { return isDotName(e.name); });
    ListedNames::dropUnplain(out, listing);
    return out;
}

} // namespace

std::optional<RemoteEntry> entry(QStringView fromLine)
{
    return lineEntry(fromLine, LinkName::asPrinted);
}

QList<RemoteEntry> allEntries(QStringView in)
{
    qsizetype dropped = 0;
    QList<RemoteEntry> out = lineEntries(in, LinkName::asPrinted, dropped);
    dropped += out.removeIf([](const RemoteEntry& e) { return !printedExactly(e.name); });
    dropped += dropSharedNames(out);
    if (dropped > 0)
        ListedNames::noteDropped("sftp", dropped);
    return out;
}

QList<RemoteEntry> entries(QStringView in)
{
    return withoutDotsAndUnplain(allEntries(in), "sftp");
}

QList<RemoteEntry> rawEntries(QStringView in)
{
    qsizetype cut = 0;
    QList<RemoteEntry> out = lineEntries(in, LinkName::beforeTarget, cut);
    if (cut > 0)
        ListedNames::noteDropped("ftp", cut);
    return withoutDotsAndUnplain(std::move(out), "ftp");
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
