/*
 * Looks up commands in a table, scores typed text against their names and decides what a chosen
 * match still lacks. Matching folds both sides to lower case and composed form, then tests whole
 * characters with QueryText; a typed argument travels inside the match. Resolving finds the
 * descriptor again by the match's identifier and checks the argument before the selection.
 */
#include "CommandRegistry.h"

#include "core/commands/QueryText.h"

#include <algorithm>

std::optional<CommandDescriptor> CommandRegistry::descriptor(const CommandID& id) const
{
    for (const CommandDescriptor& command : commands)
        if (command.id == id)
            return command;
    return std::nullopt;
}

namespace {

struct ScoredName {
    int score = 0;
    std::optional<QString> argument;
};

// The argument after a name of `nameLength` characters: cut from the text
// as typed when lower-casing kept its character count, else from the
// lower-cased text.
QString commandArgument(const QString& trimmed, const QString& lowered, qsizetype nameLength)
{
    // The name's length is counted in characters because the compared name is in composed form and
    // this text may not be: an e with a separate accent is two code units here and one there, but
    // one character in both. If lower-casing changed the count, that length could cut the typed
    // text at the wrong place.
    const QString& source =
        QueryText::characterCount(lowered) == QueryText::characterCount(trimmed) ? trimmed : lowered;
    return QueryText::trimBlanks(QStringView(source).sliced(QueryText::offsetAfterCharacters(source, nameLength)));
}

} // namespace

QList<CommandMatch> CommandRegistry::match(const QString& query) const
{
    const QString trimmed = QueryText::trimBlanks(query);
    QList<CommandMatch> matches;
    if (trimmed.isEmpty()) {
        matches.reserve(commands.size());
        for (const CommandDescriptor& command : commands)
            matches.append({command.id, std::nullopt, 0});
        return matches;
    }
    const QString lowered = trimmed.toLower();
    const QString q = lowered.normalized(QString::NormalizationForm_C);

    for (const CommandDescriptor& command : commands) {
        ScoredName best;
        const auto consider = [&](const QString& name) {
            const QString n = name.toLower().normalized(QString::NormalizationForm_C);
            ScoredName scored;
            if (q == n) {
                scored.score = 100;
            } else if (QueryText::startsWith(q, QString(n + u' '))) {
                // Text longer than the name can't match as its start or a part of it either, so
                // this name is dropped; another name of the command may still match.
                if (command.argument.kind == CommandArgument::Kind::none)
                    return;
                scored = {90, commandArgument(trimmed, lowered, QueryText::characterCount(n))};
            } else if (QueryText::startsWith(n, q)) {
                scored.score = 70;
            } else if (QueryText::contains(n, q)) {
                scored.score = 40;
            } else {
                return;
            }
            // Strictly greater, so the earlier of two equal names wins: with the aliases "open"
            // and "open with" in that order, "open with x" keeps 90 and the argument "with x".
            if (scored.score > best.score)
                best = std::move(scored);
        };
        for (const QString& alias : command.aliases)
            consider(alias);
        consider(command.title);
        if (best.score > 0)
            matches.append({command.id, std::move(best.argument), best.score});
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const CommandMatch& a, const CommandMatch& b) { return a.score > b.score; });
    return matches;
}

CommandResolution CommandRegistry::resolve(const CommandMatch& match, bool hasSelection) const
{
    const std::optional<CommandDescriptor> command = descriptor(match.commandID);
    if (!command)
        return CommandResolution::needsArgument(QString());
    const bool hasArgument = match.argument && !match.argument->isEmpty();
    const QString usage = command->usage.value_or(
        QStringLiteral("> ") + (command->aliases.isEmpty() ? command->title : command->aliases.first()));
    switch (command->argument.kind) {
    case CommandArgument::Kind::none:
        if (hasArgument)
            return CommandResolution::unexpectedArgument(usage);
        break;
    case CommandArgument::Kind::path:
    case CommandArgument::Kind::text:
        if (command->argument.required && !hasArgument)
            return CommandResolution::needsArgument(usage);
        break;
    }
    // Checked last, so a command lacking both its required argument and a selection reports the
    // argument first.
    if (command->requiresSelection && !hasSelection)
        return CommandResolution::needsSelection();
    return CommandResolution::ready(hasArgument ? match.argument : std::nullopt);
}
