/*
 * Sorts trimmed quick bar text into a command, a jump, a search or nothing, testing for ">" before
 * "go:".
 */
#include "IntentResolver.h"

#include "core/commands/QueryText.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/AppPaths.h"

namespace IntentResolver {

QuickBarIntent resolve(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QuickBarIntent::empty();
    const QStringView first = QueryText::firstCharacter(trimmed);
    if (first == QStringView(commandPrefix))
        return QuickBarIntent::command(QueryText::trimBlanks(QStringView(trimmed).sliced(first.size())));
    const QStringView navigate(navigatePrefix);
    if (QueryText::startsWith(trimmed.toLower(), navigate)) {
        // The prefix is recognized in a lower-cased copy but cut from the typed text, so
        // "GO:~/Docs" passes on "~/Docs" with its capitals.
        const qsizetype prefixEnd = QueryText::offsetAfterCharacters(trimmed, QueryText::characterCount(navigate));
        const QString rest = QueryText::trimBlanks(QStringView(trimmed).sliced(prefixEnd));
        return QuickBarIntent::navigate(PathExpander::expand(rest, AppPaths::home()));
    }
    return QuickBarIntent::search(trimmed);
}

} // namespace IntentResolver
