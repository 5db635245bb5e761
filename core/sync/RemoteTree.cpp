/*
 * Turns what a server tells about a folder into a FolderComparer::Tree, which maps relative paths
 * to kind, size and time. There are two ways in: parse reads the NUL-ended records that the shell
 * command of listCommand prints, while tree joins folder listings already read and works out their
 * textual dates with parseListingDate. Both ways put a path in the tree only if isTreePath accepts
 * it, so no key climbs out of the listed folder. A record or entry that fails a check is left out
 * without an error. The first record of listCommand, or the sole one of identityCommand, names the
 * folder itself and is read by folderOf.
 */
#include "RemoteTree.h"

#include "core/platform/BytePath.h"
#include "core/remote/ShellQuote.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// QChar::isDigit also accepts digits of other scripts, for which subtracting u'0' would give a
// wrong value; the digit-by-digit readers below need this narrower test.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The time as find prints it, "[-]seconds.fraction" with at most 12 digits of
// seconds, read digit by digit; nothing for any other text.
std::optional<qint64> plainFindTimeMilliseconds(QStringView text)
{
    // "1700000000.1234" gives seconds 1700000000, milliseconds 123 and a remainder, which a time
    // after 1970 drops: 1700000000123.
    constexpr qsizetype maxSecondsDigits = 12; // below 10^12, the range findTimeMilliseconds allows
    qsizetype at = 0;
    const bool negative = !text.isEmpty() && text.front() == u'-';
    if (negative)
        ++at;
    qint64 seconds = 0;
    const qsizetype wholeStart = at;
    for (; at < text.size() && isAsciiDigit(text[at]); ++at) {
        // Tested before the digit is added, so twelve digits pass and a thirteenth gives the text
        // up to the slower reading in findTimeMilliseconds.
        if (at - wholeStart == maxSecondsDigits)
            return std::nullopt;
        seconds = seconds * 10 + (text[at].unicode() - u'0');
    }
    if (at == wholeStart)
        return std::nullopt;
    qint64 milliseconds = 0;
    bool beyondMilliseconds = false;
    if (at < text.size()) {
        if (text[at] != u'.' || at + 1 == text.size())
            return std::nullopt;
        qsizetype digits = 0;
        for (++at; at < text.size(); ++at, ++digits) {
            if (!isAsciiDigit(text[at]))
                return std::nullopt;
            // Just three digits enter the value; of the later ones it matters only whether one is
            // not zero, for rounding a negative time down.
            if (digits < 3)
                milliseconds = milliseconds * 10 + (text[at].unicode() - u'0');
            else if (text[at] != u'0')
                beyondMilliseconds = true;
        }
        // A short fraction is padded: ".5" is read as 5 and becomes 500.
        for (; digits < 3; ++digits)
            milliseconds *= 10;
    }
    // The sign is kept apart from the number because "-0.5" has whole seconds of 0, which cannot
    // carry it. "-1.0001" gives -1000 - 0 - 1 = -1001.
    if (!negative)
        return seconds * 1000 + milliseconds;
    // -1.5 is 1500 ms before 1970; rounded down, a remainder goes one further.
    return -seconds * 1000 - milliseconds - (beyondMilliseconds ? 1 : 0);
}

// Milliseconds since 1970 of a find time ("1700000000.123456789"), rounded
// down; nothing for a text that is not a finite number within QDateTime's range.
std::optional<qint64> findTimeMilliseconds(QStringView text)
{
    if (const std::optional<qint64> plain = plainFindTimeMilliseconds(text))
        return plain;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The bound also keeps the product with 1000 well inside qint64.
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return std::nullopt;
    // The plain form is read digit by digit, so no rounding of the double
    // moves a time across a millisecond.
    const qsizetype dot = text.indexOf(u'.');
    const QStringView whole = dot < 0 ? text : text.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : text.mid(dot + 1);
    bool wholeOk = false;
    const qint64 wholeSeconds = whole.toLongLong(&wholeOk, 10);
    // Text such as "1e3" has no plain whole part, so it takes the double's value instead: 1000
    // seconds, 1000000 ms.
    bool digitsOnly = wholeOk && !whole.startsWith(u'+');
    for (QChar c : fraction)
        digitsOnly = digitsOnly && c.isDigit() && c.unicode() < 128;
    if (!digitsOnly)
        return qint64(std::floor(seconds * 1000.0));
    qint64 milliseconds = 0;
    bool beyondMilliseconds = false;
    for (qsizetype i = 0; i < fraction.size(); ++i) {
        if (i < 3)
            milliseconds = milliseconds * 10 + (fraction[i].unicode() - u'0');
        else if (fraction[i] != u'0')
            beyondMilliseconds = true;
    }
    for (qsizetype i = fraction.size(); i < 3; ++i)
        milliseconds *= 10;
    // wholeSeconds already carries its sign here, so the fraction is subtracted from it, not
    // added.
    const bool negative = whole.startsWith(u'-');
    if (!negative)
        return wholeSeconds * 1000 + milliseconds;
    // -1.5 is 1500 ms before 1970; rounded down, a remainder goes one further.
    return wholeSeconds * 1000 - milliseconds - ((beyondMilliseconds) ? 1 : 0);
}

// The position in the list is the month counted from 0, so callers add 1 for QDate. The match is
// exact in case and expects English names.
const QStringList& listingMonths()
{
    static const QStringList months{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                    u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    return months;
}

// A size find printed: decimal digits (toLongLong decides anything else);
// nothing for an empty or unreadable text.
std::optional<qint64> decimalSize(QStringView text)
{
    constexpr qsizetype safeDigits = 18; // no overflow below 10^18
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() <= safeDigits && std::ranges::all_of(text, isAsciiDigit)) {
        qint64 value = 0;
        for (const QChar c : text)
            value = value * 10 + (c.unicode() - u'0');
        return value;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Unlike toInt alone, this refuses signs and spaces. An empty text passes the loop but fails in
// toInt, as does a number too large for int.
std::optional<int> decimalNumber(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The path is a view into the output being parsed, so it must be copied before that string goes
// away; parse does so with toString.
struct FindRecord {
    QStringView path;
    FolderComparer::TreeNode node;
};

// One record of find's output: four fields at its first three tabs (the
// path keeps further tabs and line feeds); nothing for a record parse leaves out.
std::optional<FindRecord> findRecord(QStringView record)
{
    QStringView fields[4];
    int count = 0;
    QStringView rest = record;
    // Splitting stops after three tabs: "f\t12\t1700000000.5\ta\tb" keeps "a\tb" as its path. The
    // record for the folder itself has only two tabs and drops out here.
    while (count < 3) {
        const qsizetype tab = rest.indexOf(u'\t');
        if (tab < 0)
            return std::nullopt;
        fields[count++] = rest.first(tab);
        rest = rest.sliced(tab + 1);
    }
    fields[3] = rest;
    const QStringView type = fields[0];
    const QStringView path = fields[3];
    // Links, sockets and other kinds are left out; only "d" and "f" go on.
    const bool isFolder = type.size() == 1 && type.front() == u'd';
    if (!isFolder && !(type.size() == 1 && type.front() == u'f'))
        return std::nullopt;
    const std::optional<qint64> size = decimalSize(fields[1]);
    const std::optional<qint64> time = findTimeMilliseconds(fields[2]);
    if (!size || !time || !RemoteTree::isTreePath(path))
        return std::nullopt;
    return FindRecord{path, FolderComparer::TreeNode{
                                isFolder, FileStamp{isFolder ? 0 : *size, QDateTime::fromMSecsSinceEpoch(*time, Qt::UTC)},
                                0}};
}

} // namespace

namespace RemoteTree {

// The folder's own record comes first, since find visits a folder before its contents; folderOf
// relies on that. Records end in NUL because a file name may hold a line feed but never a NUL. The
// path printed by %P is relative to the listed folder, as the tree's keys must be.
QString listCommand(const QString& path)
{
    // "--" keeps a path starting with "-" from being taken as an option, and "&&" keeps find from
    // listing some other folder when cd fails.
    return u"cd -P -- "_s + ShellQuote::quoted(path)
        + u" && find . -path . -printf '.\\t%D\\t%i\\0' -o -printf '%y\\t%s\\t%T@\\t%P\\0'"_s;
}

// Prints the same first record as listCommand without walking the contents, so folderOf can read
// either output and the two identities can be compared.
QString identityCommand(const QString& path)
{
    return u"cd -P -- "_s + ShellQuote::quoted(path) + u" && find . -maxdepth 0 -printf '.\\t%D\\t%i\\0'"_s;
}

std::optional<FolderIdentity> folderOf(const QString& output)
{
    const qsizetype end = output.indexOf(QChar(0));
    // Only the text before the first NUL counts, so a full listing works as well as a lone record.
    const QStringView record = QStringView(output).first(end < 0 ? output.size() : end);
    const QList<QStringView> fields = record.split(u'\t');
    // all_of is true for an empty field, hence the separate isEmpty tests.
    if (fields.size() != 3 || fields[0] != u"."_s || fields[1].isEmpty() || fields[2].isEmpty()
        || !std::ranges::all_of(fields[1], isAsciiDigit) || !std::ranges::all_of(fields[2], isAsciiDigit))
        return std::nullopt;
    // Digits alone may still exceed 64 bits; such a number yields no identity rather than a wrong
    // one.
    bool deviceRead = false;
    bool inodeRead = false;
    const quint64 device = fields[1].toULongLong(&deviceRead, 10);
    const quint64 inode = fields[2].toULongLong(&inodeRead, 10);
    if (!deviceRead || !inodeRead)
        return std::nullopt;
    return FolderIdentity{device, inode};
}

// If a path occurs twice, the later record wins, on the single-threaded way as on the threaded
// one.
FolderComparer::Tree parse(const QString& output)
{
    const QStringView all(output);
    FolderComparer::Tree tree;
    constexpr qsizetype pieceSize = 64 * 1024;
    if (all.size() < 2 * pieceSize) {
        // One more than the NULs, as the last record may lack its own; an upper bound, since some
        // records are left out.
        tree.reserve(all.count(QChar(0)) + 1);
        for (QStringView record : all.tokenize(QChar(0), Qt::SkipEmptyParts))
            if (const std::optional<FindRecord> read = findRecord(record))
                tree.insert(read->path.toString(), read->node);
        return tree;
    }
    // A large output is read in pieces on several threads (each ends after
    // a NUL), then put in the tree in record order.
    QList<QStringView> pieces;
    for (qsizetype start = 0; start < all.size();) {
        // The search for a NUL starts a full piece further on, so no record is cut in two. With
        // the next NUL at 65600, the first piece is 0 to 65600 and the second starts at 65601.
        // Without a further NUL the rest becomes the last piece.
        const qsizetype nul = start + pieceSize < all.size() ? all.indexOf(QChar(0), start + pieceSize) : -1;
        const qsizetype end = nul < 0 ? all.size() : nul + 1;
        pieces.append(all.sliced(start, end - start));
        start = end;
    }
    // Each piece has its own slot and the outer vector never changes size while the threads run,
    // so they need no lock.
    std::vector<std::vector<std::pair<QString, FolderComparer::TreeNode>>> read(size_t(pieces.size()));
    std::vector<qsizetype> indexes(size_t(pieces.size()));
    std::iota(indexes.begin(), indexes.end(), qsizetype(0));
    // Blocks until every piece is read, which keeps the captured references and the views into the
    // output valid.
    QtConcurrent::blockingMap(indexes, [&](qsizetype i) {
        for (QStringView record : pieces[i].tokenize(QChar(0), Qt::SkipEmptyParts))
            if (const std::optional<FindRecord> found = findRecord(record))
                read[size_t(i)].emplace_back(found->path.toString(), found->node);
    });
    qsizetype total = 0;
    for (const auto& piece : read)
        total += qsizetype(piece.size());
    tree.reserve(total);
    for (auto& piece : read)
        for (auto& [path, node] : piece)
            tree.insert(std::move(path), node);
    return tree;
}

// Refuses an empty component, and with it a leading, trailing or doubled "/", as well as "." and
// "..". "..." and ".git" pass. RemoteSyncPlanner::batchScript uses the same test before it joins
// an item's path to the server's root.
bool isTreePath(QStringView path)
{
    if (path.isEmpty())
        return false;
    for (QStringView component : path.tokenize(u'/')) {
        const bool dots = !component.isEmpty() && component.front() == u'.' && component.back() == u'.';
        if (component.isEmpty() || (dots && component.size() <= 2))
            return false;
    }
    return !path.contains(QChar(0));
}

// Reads "Nov 14 22:13" or "Nov 14 2023", taken as local to `zone`. The precision returned with the
// date is in seconds: 60 for a clock time, 86400 for a bare date.
std::optional<ListingDate> parseListingDate(const QString& text, const QDateTime& now, const QTimeZone& zone)
{
    const QList<QStringView> pieces = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    const std::optional<int> day = decimalNumber(pieces[1]);
    const qsizetype month = listingMonths().indexOf(pieces[0].toString());
    if (!day || month < 0)
        return std::nullopt;
    if (pieces[2].contains(u':')) {
        const QList<QStringView> clock = pieces[2].split(u':', Qt::SkipEmptyParts);
        if (clock.size() != 2)
            return std::nullopt;
        const std::optional<int> hour = decimalNumber(clock[0]);
        const std::optional<int> minute = decimalNumber(clock[1]);
        // A missing number becomes -1 and so an invalid time, refused below together with an
        // impossible date.
        const QTime time(hour.value_or(-1), minute.value_or(-1));
        const int year = now.toTimeZone(zone).date().year();
        const QDate date(year, int(month) + 1, *day);
        if (!hour || !minute || !time.isValid() || !date.isValid())
            return std::nullopt;
        QDateTime read(date, time, zone);
        // The clock form has no year, so this year is tried first. On 2 January 2025, "Dec 31
        // 10:00" would lie months ahead and becomes 2024. A time up to a day ahead stays, which
        // leaves room for clocks and zones that differ.
        if (read.secsTo(now) < -86400) {
            const QDate earlier(year - 1, int(month) + 1, *day);
            if (earlier.isValid())
                read = QDateTime(earlier, time, zone);
        }
        return ListingDate{read.toUTC(), 60};
    }
    const std::optional<int> year = decimalNumber(pieces[2]);
    const QDate date(year.value_or(0), int(month) + 1, *day);
    if (!year || *year < 1 || *year > 9999 || !date.isValid())
        return std::nullopt;
    return ListingDate{QDateTime(date, QTime(0, 0), zone).toUTC(), 86400};
}

// listings[i] holds the entries of folders[i], "" being the root; what either list has beyond the
// other's length is ignored.
FolderComparer::Tree tree(const QList<QList<RemoteEntry>>& listings, const QStringList& folders, const QDateTime& now)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    FolderComparer::Tree tree;
    const qsizetype pairs = std::min(listings.size(), folders.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        const QString& folder = folders[i];
        for (const RemoteEntry& entry : listings[i]) {
            if (entry.kind == RemoteEntry::Kind::link)
                continue;
            if (!BytePath::isPlainName(QStringView(entry.name)))
                continue;
            const QString path = folder.isEmpty() ? entry.name : folder + u'/' + entry.name;
            if (!isTreePath(path))
                continue;
            // An entry with an unreadable date stays in the tree with a time in the distant past;
            // leaving it out would make the comparison take it for missing on the server.
            const std::optional<ListingDate> read = parseListingDate(entry.modified, now, zone);
            const bool isFolder = entry.kind == RemoteEntry::Kind::folder;
            tree.insert(path, FolderComparer::TreeNode{
                                  isFolder,
                                  FileStamp{isFolder ? 0 : entry.size, read ? read->date : FileStamp::distantPast()},
                                  read ? read->precision : 86400.0});
        }
    }
    return tree;
}

} // namespace RemoteTree
