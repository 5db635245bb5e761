/*
 * Tests relative paths against shell patterns with fnmatch and builds the pattern list for such
 * tests. excludePatterns() puts a task's trimmed patterns after the built-in ones;
 * matchesExclude() takes its list as given and returns at the first hit, so the order of patterns
 * changes no result. Paths and patterns are both compared as the bytes FileOps::encodePath()
 * gives.
 */
#include "SyncExcludes.h"

#include "core/platform/FileOps.h"

#include <QList>

#include <clocale>
#include <fnmatch.h>
#include <locale.h>

using namespace Qt::StringLiterals;

namespace {

locale_t matchingLocale()
{
    // Made once, on first use, and not freed, as any thread may have it installed. Under the
    // fallback "C" locale "?" matches one byte, not one character.
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
        return made ? made : ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    }();
    return locale;
}

// Switches the calling thread to the matching locale while it lives.
class MatchingLocaleScope {
public:
    // Should both newlocale() calls fail, uselocale() gets a null locale, which only queries: the
    // thread's locale then stays as it was.
    MatchingLocaleScope() : previous_(::uselocale(matchingLocale())) {}
    ~MatchingLocaleScope() { ::uselocale(previous_); }
    MatchingLocaleScope(const MatchingLocaleScope&) = delete;
    MatchingLocaleScope& operator=(const MatchingLocaleScope&) = delete;

private:
    locale_t previous_;
};

// Narrower than QString::trimmed(), which would also strip the carriage return that ends a name
// such as "Icon\r".
bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

bool matchesExclude(const QString& relativePath, const QStringList& patterns)
{
    if (patterns.isEmpty())
        return false;
    QByteArray path = FileOps::encodePath(relativePath);
    // With its trailing slash, "a/b/" would give an empty name below; cut to "a/b" it gives "b".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const MatchingLocaleScope scope;
    for (const QString& pattern : patterns) {
        const QByteArray bytes = FileOps::encodePath(pattern);
        // "*.o" matches "build/x.o" through its name "x.o"; against the path it fails, since
        // FNM_PATHNAME keeps "*" from crossing the slash. An fnmatch error is nonzero too and
        // counts as no match.
        if (::fnmatch(bytes.constData(), name.constData(), 0) == 0
            || ::fnmatch(bytes.constData(), path.constData(), FNM_PATHNAME) == 0)
            return true;
    }
    return false;
}

namespace SyncEngine {

const QStringList& builtinExcludes()
{
    static const QStringList patterns{u".DS_Store"_s,      u"._*"_s,           u".Spotlight-V100"_s,
                                      u".Trashes"_s,       u".fseventsd"_s,    u".TemporaryItems"_s,
                                      u"Icon\r"_s,         u".vorel-*"_s};
    return patterns;
}

QStringList excludePatterns(const QStringList& own)
{
    QStringList patterns = builtinExcludes();
    for (const QString& pattern : own) {
        qsizetype start = 0;
        qsizetype end = pattern.size();
        while (start < end && isSpaceOrTab(pattern.at(start)))
            ++start;
        while (end > start && isSpaceOrTab(pattern.at(end - 1)))
            --end;
        // A pattern of blanks alone ends with start == end and is dropped.
        if (end > start)
            patterns.append(pattern.mid(start, end - start));
    }
    return patterns;
}

} // namespace SyncEngine
