#pragma once
// The query language of the search service, parsed from the text a client
// sends. Tokens are separated by blanks (space, tab, line break); a double
// quote groups blanks into a token and is itself dropped (in:"/a b/c").
//
//   word           the name contains word (substring)
//   a*b?c          the whole name matches the pattern (* any run, ? one character)
//   a|b            the name matches a or b (each a word or a pattern)
//   !word          the name does not match word (or pattern, or a|b)
//   /x/y, a/b      a word holding "/" is matched against the whole path
//   in:PATH        only entries below the folder PATH (at the very start only;
//   parent:PATH    directly in it; a quoted PATH takes \" and \\ for a quote
//                  and a backslash, see SearchScope::queryPath)
//   ext:a;b        the name ends in ".a" or ".b"
//   size:>=Nkb     size:<=Nkb, also > < =, units b kb mb gb (files only)
//   dm:>=yyyy/MM/dd, dm:<=yyyy/MM/dd   modified on or after the start (on or
//                  before the end) of that local day
//   content:"text" the file's contents hold text (plain files up to a size cap)
//   tag:NAME       the entry carries the tag NAME
//   sort:modified  newest modification first instead of relevance order
// Every condition must hold. Matching ignores case unless asked otherwise.
// A token "key:value" with another key is an ordinary word.
//
// The index's search and the walk of a folder it does not cover test a name
// with the same functions (termsMatch, hasExtension, fileContains), so both
// find the same entries.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstring>
#include <string_view>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

struct NamePattern {
    QByteArray text;      // folded when the search ignores case
    bool isGlob = false;  // holds * or ?
    bool matchesPath = false; // holds "/": tested against the whole path

    bool operator==(const NamePattern&) const = default;
};

struct NameTerm {
    QList<NamePattern> alternatives; // any one matching is enough
    bool negated = false;

    bool operator==(const NameTerm&) const = default;
};

struct SearchQuery {
    enum class Scope { All, Below, DirectlyIn };

    Scope scope = Scope::All;
    QByteArray scopePath;
    QList<NameTerm> terms;
    QList<QByteArray> extensions; // folded when ignoring case, without the dot
    std::optional<uint64_t> minimumBytes;
    std::optional<uint64_t> maximumBytes;
    std::optional<int64_t> modifiedFrom; // seconds since 1970, inclusive
    std::optional<int64_t> modifiedTo;   // inclusive
    QByteArray content;
    QList<QByteArray> tags; // folded
    bool newestFirst = false;
    bool caseInsensitive = true;

    bool operator==(const SearchQuery&) const = default;

    // Parses a query text; the error is an English sentence naming the bad
    // token. isIndexedFolder, when given, settles where a quoted scope path
    // that itself holds quotes ends.
    static std::expected<SearchQuery, QString> parse(const QByteArray& text, bool caseInsensitive,
                                                     const std::function<bool(const QByteArray&)>& isIndexedFolder = {});

    // Files larger than this are not searched for contents.
    static constexpr uint64_t ContentSizeCap = 64ull * 1024 * 1024;

    // Whether the name passes every name term. `name` is folded when the
    // search ignores case; `pathOf()` gives the entry's whole path, folded
    // alike, and is called only for a pattern that holds "/".
    template <typename PathOf>
    bool termsMatch(std::string_view name, PathOf&& pathOf) const
    {
        QByteArray path;
        bool hasPath = false;
        for (const NameTerm& term : terms) {
            bool any = false;
            for (const NamePattern& p : term.alternatives) {
                std::string_view subject = name;
                if (p.matchesPath) {
                    if (!hasPath) {
                        path = pathOf();
                        hasPath = true;
                    }
                    subject = std::string_view(path.constData(), size_t(path.size()));
                }
                const std::string_view text(p.text.constData(), size_t(p.text.size()));
                if (p.isGlob ? globMatches(text, subject) : contains(subject, text)) {
                    any = true;
                    break;
                }
            }
            if (any == term.negated)
                return false;
        }
        return true;
    }

    // Whether the (folded) name ends in one of the extensions; true when the
    // query names none.
    bool hasExtension(std::string_view name) const;

    // Glob over a folded name: * any run, ? one UTF-8 character.
    static bool globMatches(std::string_view pattern, std::string_view name);

    // Whether the regular file at `path` (never a link) of at most
    // ContentSizeCap bytes holds the text (folded when the query ignores
    // case); the flag is asked between chunks.
    static bool fileContains(const QByteArray& path, const QByteArray& text, bool caseInsensitive,
                             const std::atomic<bool>& cancel);

private:
    static bool contains(std::string_view hay, std::string_view needle)
    {
        return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
    }
};
