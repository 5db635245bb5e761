#include "SFTPListing.h"

#include "ListedNames.h"
#include "RemotePath.h"
#include "SFTPCommands.h"

#include "core/filemodel/ShownName.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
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

// Whether a line that is no entry, read right after an entry, is the rest
// of that entry's name. sftp prints nothing between the entries of a folder
// but its own echo: any other line, an empty one too, goes on with a name
// that holds a line break ("x\n" prints as "x" and an empty line). An FTP
// server's listing may hold blank lines of its own.
bool endsANameCutShort(QStringView line, LinkName linkName)
{
    if (line.startsWith(u"sftp>"))
        return false;
    return linkName == LinkName::asPrinted || !line.trimmed().isEmpty();
}

// The lines of a text whose every line ends in a line feed: the empty text
// after the last one is no line.
auto linesOf(QStringView text)
{
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.tokenize(u'\n');
}

// Reads a listing line by line. A name holding a line break ends its line
// early and goes on in a line that is no entry: the entry before such a line
// names another item than the one listed (or none), so it is left out.
class LineEntries {
public:
    explicit LineEntries(LinkName linkName) : linkName_(linkName) {}

    void add(QStringView line)
    {
        if (line.isEmpty() && linkName_ != LinkName::asPrinted)
            return;
        if (std::optional<RemoteEntry> parsed = lineEntry(line, linkName_, repeated_)) {
            out_.append(std::move(*parsed));
            firstLineCuts_ = firstLineCuts_.value_or(false);
            afterEntry_ = true;
            return;
        }
        const bool cuts = endsANameCutShort(line, linkName_);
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
        for (QStringView line : linesOf(in))
            add(line);
    }

    // Takes the entries of the piece that follows what this one read: a
    // piece whose first line ends a name cut short drops the entry this one
    // ended with, as reading on would have.
    void join(LineEntries& next)
    {
        if (!next.firstLineCuts_)
            return; // nothing but lines passed over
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

// Compares two names as strcmp compares their UTF-8 bytes (code point
// order): a surrogate, part of a code point above U+FFFF, sorts after any
// code unit that is not one.
int codePointCompare(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const auto rank = [](QChar c) { return c.isSurrogate() ? c.unicode() + 0x10000 : c.unicode(); };
        return rank(a[i]) < rank(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether a listing's entries look as sftp prints a folder: each name once,
// in strcmp order of the names (names sftp escaped are passed over: their
// printed form sorts elsewhere).
bool looksPrintedBySftp(const QList<RemoteEntry>& entries)
{
    const RemoteEntry* before = nullptr;
    for (const RemoteEntry& e : entries) {
        if (!printedExactly(e.name))
            continue;
        if (before && codePointCompare(e.name, before->name) <= 0)
            return false;
        before = &e;
    }
    return true;
}

// Takes the entries whose names sftp escaped out of the list; their names as printed.
QStringList escapedNames(QList<RemoteEntry>& entries)
{
    QStringList names;
    entries.removeIf([&names](const RemoteEntry& e) {
        if (printedExactly(e.name))
            return false;
        names.append(e.name);
        return true;
    });
    return names;
}

// A listing that does not look as sftp prints one (a line that is no entry
// after an entry, a name out of order, a name twice) holds a name with a
// line break, and the lines after that name's first line may be text of the
// name rather than entries. From the entry before the first such sign on,
// no entry is proof of an item: their names are to be confirmed one by one.
Folder doubtedFolder(QStringView in)
{
    RepeatedTexts repeated;
    QList<RemoteEntry> all;
    qsizetype doubtFrom = -1;
    const auto doubt = [&doubtFrom](qsizetype from) {
        doubtFrom = doubtFrom < 0 ? from : std::min(doubtFrom, from);
    };
    qsizetype lastExact = -1;
    bool afterEntry = false;
    for (QStringView line : linesOf(in)) {
        std::optional<RemoteEntry> parsed = lineEntry(line, LinkName::asPrinted, repeated);
        if (!parsed) {
            if (afterEntry && endsANameCutShort(line, LinkName::asPrinted))
                doubt(all.size() - 1);
            afterEntry = false;
            continue;
        }
        afterEntry = true;
        const qsizetype at = all.size();
        if (printedExactly(parsed->name)) {
            if (lastExact >= 0 && codePointCompare(parsed->name, all[lastExact].name) <= 0)
                doubt(lastExact);
            lastExact = at;
        }
        all.append(std::move(*parsed));
    }
    Folder out;
    if (doubtFrom < 0)
        doubtFrom = all.size();
    QSet<QString> doubted;
    qsizetype dropped = 0;
    for (qsizetype at = doubtFrom; at < all.size(); ++at) {
        const QString& name = all[at].name;
        if (!printedExactly(name))
            out.leftOut.append(name);
        if (!printedExactly(name) || !BytePath::isPlainName(QStringView(name))) {
            ++dropped;
            continue;
        }
        if (!doubted.contains(name)) {
            doubted.insert(name);
            out.unconfirmed.append(name);
        }
    }
    // A name shown twice is out of order at its second entry: its first
    // entry, before the doubt, waits with it.
    QList<RemoteEntry> proven = all.first(doubtFrom);
    for (const RemoteEntry& e : std::as_const(proven))
        if (e.name == u"."_s) {
            out.self = e;
            break;
        }
    proven.removeIf([&doubted](const RemoteEntry& e) { return doubted.contains(e.name); });
    QStringList escaped = escapedNames(proven);
    dropped += escaped.size();
    out.leftOut = escaped + out.leftOut;
    if (dropped > 0)
        ListedNames::noteDropped("sftp", dropped);
    out.entries = withoutDotsAndUnplain(std::move(proven), "sftp");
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

Folder folder(QStringView in, bool confirmable)
{
    LineEntries lines(LinkName::asPrinted);
    lines.addAll(in);
    qsizetype cut = 0;
    QList<RemoteEntry> all = lines.take(cut);
    if (confirmable && (cut > 0 || !looksPrintedBySftp(all)))
        return doubtedFolder(in);
    if (!confirmable) {
        if (cut > 0)
            ListedNames::noteDropped("sftp", cut);
        if (const qsizetype shared = dropSharedNames(all))
            ListedNames::noteDropped("sftp", shared);
    }
    Folder out;
    out.leftOut = escapedNames(all);
    if (!out.leftOut.isEmpty())
        ListedNames::noteDropped("sftp", out.leftOut.size());
    for (const RemoteEntry& e : std::as_const(all))
        if (e.name == u"."_s) {
            out.self = e;
            break;
        }
    out.entries = withoutDotsAndUnplain(std::move(all), "sftp");
    return out;
}

QStringList confirmLines(const QString& folder, const QStringList& names)
{
    QStringList lines;
    for (const QString& name : names) {
        const QString path = RemotePath::join(folder, name);
        if (SFTPCommands::fitsBatchLine(path))
            lines.append(u"-ls -la "_s + SFTPCommands::quoted(path));
    }
    return lines;
}

QList<RemoteEntry> confirmed(QStringView output, const QString& folder, const QStringList& names)
{
    // Each line of confirmLines as sftp echoes it, and the name it asks for.
    QHash<QString, qsizetype> echoes;
    for (qsizetype at = 0; at < names.size(); ++at)
        echoes.insert(u"sftp> -ls -la "_s + SFTPCommands::quoted(RemotePath::join(folder, names[at])), at);
    struct Answer {
        std::optional<RemoteEntry> file;
        qsizetype files = 0;
        std::optional<RemoteEntry> folder;
    };
    QList<Answer> answers(names.size());
    RepeatedTexts repeated;
    qsizetype asking = -1;
    for (QStringView line : output.tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u"sftp>")) {
            asking = echoes.value(line.toString(), -1);
            continue;
        }
        if (asking < 0)
            continue;
        std::optional<RemoteEntry> parsed = lineEntry(line, LinkName::asPrinted, repeated);
        if (!parsed)
            continue;
        const QString path = RemotePath::join(folder, names[asking]);
        Answer& answer = answers[asking];
        if (parsed->name == path) {
            ++answer.files;
            answer.file = std::move(parsed);
        } else if (parsed->name == path + u"/."_s && !answer.folder) {
            // A folder answers with its contents, itself as "<path>/." among them.
            answer.folder = std::move(parsed);
        }
    }
    QList<RemoteEntry> out;
    for (qsizetype at = 0; at < names.size(); ++at) {
        Answer& answer = answers[at];
        // A folder's listing could hold a line that looks like its own name:
        // its "/." line tells a folder, and a file answers with one line.
        std::optional<RemoteEntry> found =
            answer.folder ? answer.folder : (answer.files == 1 ? answer.file : std::nullopt);
        if (!found)
            continue;
        found->name = names[at];
        out.append(std::move(*found));
    }
    return out;
}

QStringList unconfirmedWhole(QStringView listing, const QStringList& unconfirmed, const QList<RemoteEntry>& confirmed)
{
    QSet<QString> real;
    for (const RemoteEntry& e : confirmed)
        real.insert(e.name);
    QSet<QString> doubted;
    for (const QString& name : unconfirmed)
        if (!real.contains(name))
            doubted.insert(name);
    QStringList whole;
    std::optional<QString> current; // the name being read, its first line first
    QString start;                   // the text on its entry's line
    RepeatedTexts repeated;
    // Every line ends in a line feed; an empty line before it is text of a name.
    if (listing.endsWith(u'\n'))
        listing.chop(1);
    for (QStringView line : listing.tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const std::optional<RemoteEntry> parsed = lineEntry(line, LinkName::asPrinted, repeated);
        if (current) {
            const bool next = line.startsWith(u"sftp>")
                || (parsed && real.contains(parsed->name) && codePointCompare(parsed->name, start) > 0);
            if (!next) {
                *current += u'\n' + line.toString();
                continue;
            }
            whole.append(*std::exchange(current, std::nullopt));
        }
        if (parsed && doubted.contains(parsed->name)) {
            current = parsed->name;
            start = parsed->name;
        }
    }
    if (current)
        whole.append(*current);
    return whole;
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

QString shownName(QStringView printed)
{
    if (printed.indexOf(u'\\') < 0)
        return ShownName::of(printed.toString());
    QByteArray bytes;
    bytes.reserve(printed.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = printed.indexOf(u'\\'); i >= 0 && i + 3 < printed.size(); i = printed.indexOf(u'\\', i)) {
        if (!isOctalDigit(printed[i + 1]) || !isOctalDigit(printed[i + 2]) || !isOctalDigit(printed[i + 3])) {
            ++i;
            continue;
        }
        const int byte = (printed[i + 1].unicode() - u'0') * 64 + (printed[i + 2].unicode() - u'0') * 8
            + (printed[i + 3].unicode() - u'0');
        const bool escaped = (byte < 0x20 && byte != '\t') || byte >= 0x7f;
        if (!escaped || byte > 0xff) {
            ++i;
            continue;
        }
        bytes += printed.sliced(plainFrom, i - plainFrom).toUtf8();
        bytes += char(byte);
        i += 4;
        plainFrom = i;
    }
    bytes += printed.sliced(plainFrom).toUtf8();
    return ShownName::ofBytes(bytes);
}

bool shows(QStringView name)
{
    if (!name.isValidUtf16() || !printedExactly(name))
        return false;
    return std::ranges::none_of(name, [](QChar c) {
        return (c.unicode() < 0x20 && c != u'\t') || (c.unicode() >= 0x7f && c.unicode() < 0xa0);
    });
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
    for (QStringView line : linesOf(output)) {
        if (line.startsWith(u"sftp> ls")) {
            close();
            inBlock = true;
        } else if (line.startsWith(u"sftp>")) {
            // Another command's echo ends the listing: what it prints (the
            // folder "pwd" names) is no part of it.
            close();
        } else if (inBlock) {
            lines.add(line);
        }
    }
    close();
    return out;
}

} // namespace SFTPListing
