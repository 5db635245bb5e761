/*
 * Turns the text of a search into a SearchQuery and supplies the tests that names and file
 * contents are checked with. parse first takes an optional scope prefix off the front, then splits
 * the rest into tokens and sorts each by its key into a condition or, without a known key, into a
 * name term. One token that cannot be read fails the whole parse with a message naming it. With
 * caseInsensitive set, patterns, extensions and content are folded here once, so the names handed
 * to hasExtension and globMatches must already be folded the same way, as both compare bytes.
 */
#include "SearchQuery.h"

#include "core/search/NameFold.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include "core/platform/UniqueFd.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at blanks outside double quotes. The quotes themselves are dropped and may start or end
// inside a token: a "b c"d gives the tokens a and b cd. An unclosed quote runs to the end of the
// text.
QList<QByteArray> tokenize(const QByteArray& text)
{
    QList<QByteArray> tokens;
    QByteArray current;
    bool quoted = false;
    bool started = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // Marks a token even when nothing stands between the quotes, so "" yields an empty
            // token.
            started = true;
            continue;
        }
        if (!quoted && isBlank(c)) {
            if (started)
                tokens.append(current);
            current.clear();
            started = false;
            continue;
        }
        current.append(c);
        started = true;
    }
    if (started)
        tokens.append(current);
    return tokens;
}

QByteArray folded(const QByteArray& text, bool caseInsensitive)
{
    return caseInsensitive ? NameFold::fold(std::string_view(text.constData(), size_t(text.size()))) : text;
}

// At most 19 digits are read: the largest such number, 9999999999999999999, still fits 64 unsigned
// bits, so the sum below cannot overflow. Signs, blanks and fractions are refused.
std::optional<uint64_t> parseCount(const QByteArray& digits)
{
    if (digits.isEmpty() || digits.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

enum class Comparison { AtLeast, AtMost, Above, Below, Equal };

// Splits ">=" "<=" ">" "<" "=" off the front of a value.
std::optional<Comparison> takeComparison(QByteArray& value)
{
    struct Op {
        const char* text;
        Comparison comparison;
    };
    // The two-character operators come first; otherwise >=10 would be taken as > and leave =10,
    // which is no number.
    static constexpr Op ops[] = {{">=", Comparison::AtLeast}, {"<=", Comparison::AtMost}, {">", Comparison::Above},
                                 {"<", Comparison::Below},    {"=", Comparison::Equal}};
    for (const Op& op : ops) {
        if (value.startsWith(op.text)) {
            value.remove(0, qsizetype(strlen(op.text)));
            return op.comparison;
        }
    }
    return std::nullopt;
}

// A product beyond 64 bits becomes the largest value, so a huge bound stays huge instead of
// wrapping round to a small one.
uint64_t saturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

// Sets inclusive byte bounds: >10kb becomes a minimum of 10241 and <10kb a maximum of 10239. An
// operator writes only its own bound, so size:>=1kb and size:<=2kb together make a range, and a
// later token replaces an earlier one for the same bound. A value without an operator is refused.
bool applySize(SearchQuery& query, QByteArray value)
{
    const std::optional<Comparison> comparison = takeComparison(value);
    if (!comparison)
        return false;
    value = value.toLower();
    struct Unit {
        const char* suffix;
        uint64_t factor;
    };
    // The bare b must stay last, since 10kb ends in it too and would be left as 10k.
    static constexpr Unit units[] = {{"kb", 1024}, {"mb", 1024 * 1024}, {"gb", 1024ull * 1024 * 1024}, {"b", 1}};
    uint64_t factor = 1;
    for (const Unit& unit : units) {
        if (value.endsWith(unit.suffix)) {
            factor = unit.factor;
            value.chop(qsizetype(strlen(unit.suffix)));
            break;
        }
    }
    const std::optional<uint64_t> number = parseCount(value);
    if (!number)
        return false;
    // Every operator compares the size with the number times its unit, so
    // exactly one of <, = and > holds for any file.
    const uint64_t bytes = saturatingMultiply(*number, factor);
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    switch (*comparison) {
    case Comparison::AtLeast:
        query.minimumBytes = bytes;
        break;
    case Comparison::AtMost:
        query.maximumBytes = bytes;
        break;
    case Comparison::Above:
        // Adding one to the largest value would wrap to 0 and let every size through.
        query.minimumBytes = bytes == largest ? largest : bytes + 1;
        break;
    case Comparison::Below:
        // No size is below zero, and 0 - 1 would wrap to the largest value.
        if (bytes == 0)
            return false;
        query.maximumBytes = bytes - 1;
        break;
    case Comparison::Equal:
        query.minimumBytes = bytes;
        query.maximumBytes = bytes;
        break;
    }
    return true;
}

std::optional<QDate> parseDay(const QByteArray& text)
{
    for (const char* format : {"yyyy/MM/dd", "yyyy-MM-dd"}) {
        const QDate date = QDate::fromString(QString::fromLatin1(text), QString::fromLatin1(format));
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

int64_t startOfLocalDay(QDate day)
{
    return day.startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

// Works in whole local days, given as seconds since the epoch: = covers the day from its first to
// its last second, > begins with the next day and < ends one second before the day.
bool applyModified(SearchQuery& query, QByteArray value)
{
    const std::optional<Comparison> comparison = takeComparison(value);
    if (!comparison)
        return false;
    const std::optional<QDate> day = parseDay(value);
    if (!day)
        return false;
    const int64_t start = startOfLocalDay(*day);
    // Taken from the start of the next day rather than by adding 86400 seconds, because a day on
    // which the clocks change is shorter or longer.
    const int64_t end = startOfLocalDay(day->addDays(1)) - 1;
    switch (*comparison) {
    case Comparison::AtLeast:
        query.modifiedFrom = start;
        break;
    case Comparison::AtMost:
        query.modifiedTo = end;
        break;
    case Comparison::Above:
        query.modifiedFrom = end + 1;
        break;
    case Comparison::Below:
        query.modifiedTo = start - 1;
        break;
    case Comparison::Equal:
        query.modifiedFrom = start;
        query.modifiedTo = end;
        break;
    }
    return true;
}

NamePattern makePattern(const QByteArray& text, bool caseInsensitive)
{
    NamePattern pattern;
    pattern.text = folded(text, caseInsensitive);
    pattern.isGlob = text.contains('*') || text.contains('?');
    pattern.matchesPath = text.contains('/');
    return pattern;
}

// Reads a leading ! as negation of the whole term and | as a choice between patterns: !a|b is one
// negated term with the alternatives a and b. A lone ! is an ordinary pattern.
NameTerm makeTerm(QByteArray token, bool caseInsensitive)
{
    NameTerm term;
    if (token.size() > 1 && token.startsWith('!')) {
        term.negated = true;
        token.remove(0, 1);
    }
    if (token.contains('|')) {
        for (const QByteArray& piece : token.split('|'))
            if (!piece.isEmpty())
                term.alternatives.append(makePattern(piece, caseInsensitive));
    }
    // Reached without a | and also when all pieces were empty, as for a lone |, which then stands
    // for itself. A term thus has at least one alternative.
    if (term.alternatives.isEmpty())
        term.alternatives.append(makePattern(token, caseInsensitive));
    return term;
}

QString badToken(const QByteArray& token)
{
    return QStringLiteral("The search term “%1” is not understood.").arg(QString::fromUtf8(token));
}

// Takes the scope prefix off the front of the text. A path with a blank,
// another control character or a double quote comes in double quotes, inside
// which \" and \\ stand for a quote and a backslash. An unescaped quote ends
// the path where a blank (or the end) follows; of several such ends (older
// clients did not escape) the first that names an indexed folder wins, else
// the first.
std::optional<QByteArray> takeScopePath(QByteArray& rest, const std::function<bool(const QByteArray&)>& isFolder)
{
    // An unquoted path runs to the first blank and has no escapes.
    if (!rest.startsWith('"')) {
        qsizetype end = 0;
        while (end < rest.size() && !isBlank(rest[end]))
            ++end;
        const QByteArray path = rest.left(end);
        rest.remove(0, end);
        return path;
    }
    struct End {
        qsizetype at; // the closing quote
        QByteArray path;
    };
    QList<End> ends;
    QByteArray decoded;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
            decoded += rest[++i];
            continue;
        }
        // Each candidate end keeps the path decoded so far, and the quote then joins the text in
        // case the path goes on. From "/a" b" x come the candidates /a and /a" b.
        if (c == '"' && (i + 1 == rest.size() || isBlank(rest[i + 1])))
            ends.append({i, decoded});
        decoded += c;
    }
    if (ends.isEmpty())
        return std::nullopt;
    const End* chosen = &ends.first();
    if (isFolder) {
        for (const End& end : ends) {
            if (isFolder(end.path)) {
                chosen = &end;
                break;
            }
        }
    }
    const QByteArray path = chosen->path;
    // The cut uses the position in the raw text, as the decoded path is shorter wherever an escape
    // was read.
    rest.remove(0, chosen->at + 1);
    return path;
}

} // namespace

std::expected<SearchQuery, QString> SearchQuery::parse(const QByteArray& text, bool caseInsensitive,
                                                       const std::function<bool(const QByteArray&)>& isIndexedFolder)
{
    SearchQuery query;
    query.caseInsensitive = caseInsensitive;
    QByteArray rest = text;
    // A scope counts only at the very start of the text, and only one is taken; further on, in: is
    // part of a name term.
    for (const char* prefix : {"in:", "parent:"}) {
        if (!rest.startsWith(prefix))
            continue;
        rest.remove(0, qsizetype(strlen(prefix)));
        const std::optional<QByteArray> path = takeScopePath(rest, isIndexedFolder);
        // Fails for a quoted path without a closing quote and for one that is not absolute.
        if (!path || !path->startsWith('/'))
            return std::unexpected(badToken(text.left(qsizetype(strlen(prefix))) + path.value_or(QByteArray())));
        query.scope = prefix[0] == 'i' ? Scope::Below : Scope::DirectlyIn;
        query.scopePath = *path;
        break;
    }
    const QList<QByteArray> tokens = tokenize(rest);
    for (const QByteArray& token : tokens) {
        // An empty pair of quotes adds no condition.
        if (token.isEmpty())
            continue;
        // Only the first colon splits, so content:a:b looks for a:b. A token that starts with a
        // colon has no key and becomes a name term, as does one with an unknown key, colon
        // included.
        const qsizetype colon = token.indexOf(':');
        const QByteArray key = colon > 0 ? token.left(colon) : QByteArray();
        const QByteArray value = colon > 0 ? token.mid(colon + 1) : QByteArray();
        if (key == "ext") {
            for (QByteArray piece : value.split(';')) {
                while (piece.startsWith('.'))
                    piece.remove(0, 1);
                // Extensions from several ext tokens add up in one list.
                if (!piece.isEmpty())
                    query.extensions.append(folded(piece, caseInsensitive));
            }
            if (query.extensions.isEmpty())
                return std::unexpected(badToken(token));
        } else if (key == "size") {
            if (!applySize(query, value))
                return std::unexpected(badToken(token));
        } else if (key == "dm") {
            if (!applyModified(query, value))
                return std::unexpected(badToken(token));
        } else if (key == "content") {
            if (!value.isEmpty())
                query.content = folded(value, caseInsensitive);
        } else if (key == "tag") {
            if (value.isEmpty())
                return std::unexpected(badToken(token));
            // Tags are folded whatever caseInsensitive says, unlike the other texts.
            query.tags.append(NameFold::fold(std::string_view(value.constData(), size_t(value.size()))));
        } else if (key == "sort") {
            if (value != "modified")
                return std::unexpected(badToken(token));
            query.newestFirst = true;
        } else {
            query.terms.append(makeTerm(token, caseInsensitive));
        }
    }
    return query;
}

// No extensions means no condition. Otherwise the name must end in a dot and one of them, so
// a.tar.gz passes for gz and for tar.gz, but a file named just gz does not.
bool SearchQuery::hasExtension(std::string_view name) const
{
    if (extensions.isEmpty())
        return true;
    for (const QByteArray& ext : extensions) {
        const size_t n = size_t(ext.size());
        if (name.size() > n && name[name.size() - n - 1] == '.'
            && std::memcmp(name.data() + name.size() - n, ext.constData(), n) == 0)
            return true;
    }
    return false;
}

// Matches the whole name without recursion, remembering only the latest star. On a mismatch that
// star takes in one more byte and matching resumes behind it: with a*b and axxb the star grows
// over both x before b fits. Going back to an earlier star could gain nothing.
bool SearchQuery::globMatches(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    auto charLength = [](unsigned char c) -> size_t {
        return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // A ? stands for one whole UTF-8 character, its length read from the first byte and
            // cut off at the end of the name.
            n += std::min(charLength(uint8_t(name[n])), name.size() - n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Searches a regular file in chunks. The text must not be empty, since its length less one is the
// overlap, and must already be folded when caseInsensitive is set. A file that cannot be opened,
// is not regular or exceeds the cap gives false, and so does a cancelled search, so the caller has
// to look at the flag to tell them apart.
bool SearchQuery::fileContains(const QByteArray& path, const QByteArray& text, bool caseInsensitive,
                                  const std::atomic<bool>& cancel)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the type check on the
    // open descriptor then refuses it. O_NOFOLLOW refuses a link at the end of the path.
    const UniqueFd file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        return false;
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > ContentSizeCap)
        return false;
    constexpr size_t Chunk = 1 << 20;
    // A match across two reads has at most this many bytes in the earlier part: for a text of 5
    // bytes, 4.
    const size_t keep = size_t(text.size()) - 1;
    std::vector<char> buffer(Chunk + keep);
    size_t carried = 0;
    bool found = false;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed))
            break;
        const ssize_t n = ::read(fd, buffer.data() + carried, Chunk);
        if (n <= 0)
            break;
        char* fresh = buffer.data() + carried;
        // Only the new bytes are folded; the carried ones were folded in the round before.
        if (caseInsensitive)
            NameFold::foldInto(std::string_view(fresh, size_t(n)), fresh);
        const size_t filled = carried + size_t(n);
        if (::memmem(buffer.data(), filled, text.constData(), size_t(text.size()))) {
            found = true;
            break;
        }
        // After a short read there may be fewer bytes than the overlap, and then all of them are
        // kept.
        carried = std::min(keep, filled);
        std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
    }
    return found;
}
