#include "SFTPListing.h"

#include "ListedNames.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace SFTPListing {

namespace {

constexpr int listingFieldCount = 8;

bool isListingTypeLetter(QChar c)
{
    switch (c.unicode()) {
    case u'-':
    case u'd':
    case u'l':
    case u'c':
    case u'b':
    case u'p':
    case u's':
        return true;
    default:
        return false;
    }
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

// The size field as a number. Plain digits are read here; any other text
// goes to toLongLong, which decides as it always has.
std::optional<qint64> sizeField(QStringView text)
{
    constexpr qsizetype safeDigits = 18; // no overflow below 10^18
    if (!text.isEmpty() && text.size() <= safeDigits) {
        qint64 value = 0;
        bool digits = true;
        for (const QChar c : text) {
            if (c.unicode() < u'0' || c.unicode() > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        if (digits)
            return value;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The texts the entries of one listing repeat line after line (mode, owner,
// group, date): an entry holds the same text as the one before shares it
// rather than holding a copy.
struct RepeatedTexts {
    QString permissions, owner, group, modified;

    static const QString& shared(QString& last, QStringView text)
    {
        if (last != text)
            last = text.toString();
        return last;
    }
};

// How a link's name is read: as printed (sftp), or cut before the target
// the listing shows after it (FTP servers print "name -> target").
enum class LinkName { asPrinted, beforeTarget };

std::optional<RemoteEntry> lineEntry(QStringView line, LinkName linkName, RepeatedTexts& repeated)
{
    if (line.isEmpty() || line.startsWith(u"sftp>") || !isListingTypeLetter(line.front()))
        return std::nullopt;

    QStringView fields[listingFieldCount];
    qsizetype at = 0;
    for (QStringView& field : fields) {
        while (at < line.size() && line[at] == u' ')
            ++at;
        if (at == line.size())
            return std::nullopt;
        const qsizetype start = at;
        while (at < line.size() && line[at] != u' ')
            ++at;
        field = line.sliced(start, at - start);
    }
    // The eighth field must be followed by one space and a name.
    if (at + 1 >= line.size())
        return std::nullopt;
    QStringView name = line.sliced(at + 1);

    const std::optional<qint64> size = sizeField(fields[4]);
    if (!size)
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

    // Month, day and time or year, one space between.
    QVarLengthArray<QChar, 32> date;
    for (int i = 5; i < listingFieldCount; ++i) {
        if (i > 5)
            date.append(u' ');
        date.append(fields[i].data(), fields[i].size());
    }
    return RemoteEntry{name.toString(),
                       kind,
                       *size,
                       RepeatedTexts::shared(repeated.modified, QStringView(date.data(), date.size())),
                       RepeatedTexts::shared(repeated.permissions, fields[0]),
                       RepeatedTexts::shared(repeated.owner, fields[2]),
                       RepeatedTexts::shared(repeated.group, fields[3])};
}

// Reads a listing line by line. A name holding a line break ends its line
// early and goes on in a line that is no entry: the entry before such a line
// names another item than the one listed (or none), so it is left out.
class LineEntries {
public:
    explicit LineEntries(LinkName linkName) : linkName_(linkName) {}

    void add(QStringView line)
    {
        if (line.isEmpty())
            return;
        if (std::optional<RemoteEntry> parsed = lineEntry(line, linkName_, repeated_)) {
            out_.append(std::move(*parsed));
            firstLineCuts_ = firstLineCuts_.value_or(false);
            afterEntry_ = true;
            return;
        }
        const bool cuts = !line.trimmed().isEmpty() && !line.startsWith(u"sftp>");
        firstLineCuts_ = firstLineCuts_.value_or(cuts);
        if (afterEntry_ && cuts) {
            out_.removeLast();
            ++cut_;
        }
        afterEntry_ = false;
    }

    // A large listing is read in pieces on several threads, then joined as
    // if read in one go.
    void addAll(QStringView in)
    {
        constexpr qsizetype pieceSize = 64 * 1024;
        if (in.size() < 2 * pieceSize) {
            addLines(in);
            return;
        }
        QList<QStringView> pieces; // each ends after a line feed, the last one at the end
        for (qsizetype start = 0; start < in.size();) {
            const qsizetype feed = start + pieceSize < in.size() ? in.indexOf(u'\n', start + pieceSize) : -1;
            const qsizetype end = feed < 0 ? in.size() : feed + 1;
            pieces.append(in.sliced(start, end - start));
            start = end;
        }
        std::vector<LineEntries> readers(size_t(pieces.size()), LineEntries(linkName_));
        std::vector<qsizetype> indexes(size_t(pieces.size()));
        std::iota(indexes.begin(), indexes.end(), qsizetype(0));
        QtConcurrent::blockingMap(indexes, [&](qsizetype i) { readers[size_t(i)].addLines(pieces[i]); });
        qsizetype total = out_.size();
        for (const LineEntries& reader : readers)
            total += reader.out_.size();
        out_.reserve(total);
        for (LineEntries& reader : readers)
            join(reader);
    }

    // The entries so far, and how many were cut; the reader starts over.
    QList<RemoteEntry> take(qsizetype& cut)
    {
        cut += cut_;
        cut_ = 0;
        afterEntry_ = false;
        firstLineCuts_.reset();
        return std::exchange(out_, {});
    }

private:
    void addLines(QStringView in)
    {
        out_.reserve(out_.size() + in.count(u'\n') + 1);
        for (QStringView line : in.tokenize(u'\n'))
            add(line);
    }

    // Takes the entries of the piece that follows what this one read: a
    // piece whose first line ends a name cut short drops the entry this one
    // ended with, as reading on would have.
    void join(LineEntries& next)
    {
        if (!next.firstLineCuts_)
            return; // nothing but empty lines
        if (*next.firstLineCuts_ && afterEntry_) {
            out_.removeLast();
            ++cut_;
        }
        for (RemoteEntry& entry : next.out_)
            out_.append(std::move(entry));
        cut_ += next.cut_;
        afterEntry_ = next.afterEntry_;
        firstLineCuts_ = firstLineCuts_.value_or(*next.firstLineCuts_);
    }

    LinkName linkName_;
    RepeatedTexts repeated_;
    QList<RemoteEntry> out_;
    qsizetype cut_ = 0;
    bool afterEntry_ = false;
    // Whether the first line that is not empty would drop an entry before it.
    std::optional<bool> firstLineCuts_;
};

// Leaves out the entries of a name that more than one entry shows: first
// the links among them (a server that prints a link's target after its name
// lists it under a longer name, which may be a neighbour's), then, should a
// name still be shared, every entry of it. Returns how many went.
qsizetype dropSharedNames(QList<RemoteEntry>& out)
{
    {
        QSet<QStringView> names;
        names.reserve(out.size());
        for (const RemoteEntry& e : std::as_const(out))
            names.insert(e.name);
        if (names.size() == out.size())
            return 0;
    }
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

// allEntries of what the reader took in.
QList<RemoteEntry> readableEntries(LineEntries& lines)
{
    qsizetype dropped = 0;
    QList<RemoteEntry> out = lines.take(dropped);
    dropped += out.removeIf([](const RemoteEntry& e) { return !printedExactly(e.name); });
    dropped += dropSharedNames(out);
    if (dropped > 0)
        ListedNames::noteDropped("sftp", dropped);
    return out;
}

} // namespace

std::optional<RemoteEntry> entry(QStringView fromLine)
{
    RepeatedTexts repeated;
    return lineEntry(fromLine, LinkName::asPrinted, repeated);
}

QList<RemoteEntry> allEntries(QStringView in)
{
    LineEntries lines(LinkName::asPrinted);
    lines.addAll(in);
    return readableEntries(lines);
}

QList<RemoteEntry> entries(QStringView in)
{
    return withoutDotsAndUnplain(allEntries(in), "sftp");
}

Folder folder(QStringView in)
{
    Folder out;
    QList<RemoteEntry> all = allEntries(in);
    for (const RemoteEntry& e : std::as_const(all))
        if (e.name == u"."_s) {
            out.self = e;
            break;
        }
    out.entries = withoutDotsAndUnplain(std::move(all), "sftp");
    return out;
}

QList<RemoteEntry> rawEntries(QStringView in)
{
    LineEntries lines(LinkName::beforeTarget);
    lines.addAll(in);
    qsizetype cut = 0;
    QList<RemoteEntry> out = lines.take(cut);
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
    LineEntries lines(LinkName::asPrinted);
    bool inBlock = false;
    const auto close = [&] {
        if (inBlock)
            out.append(withoutDotsAndUnplain(readableEntries(lines), "sftp"));
        inBlock = false;
    };
    for (QStringView line : output.tokenize(u'\n')) {
        if (line.startsWith(u"sftp> ls")) {
            close();
            inBlock = true;
        } else if (line.startsWith(u"sftp>")) {
            continue;
        } else if (inBlock) {
            lines.add(line);
        }
    }
    close();
    return out;
}

} // namespace SFTPListing
