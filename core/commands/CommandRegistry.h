#pragma once
// A command table and what can be asked of it: the descriptor of an
// identifier, the matches of typed command text (what follows ">" in the
// quick bar), best first, and what a chosen match still needs before it can
// run. The list order breaks ties between equal matches and decides lookup.
// Immutable value; safe on any thread.

#include "core/commands/CommandDescriptor.h"
#include "core/commands/CommandMatch.h"
#include "core/commands/CommandResolution.h"

#include <QList>
#include <QString>

#include <optional>

struct CommandRegistry {
    QList<CommandDescriptor> commands;

    // Kept as given: no sorting, duplicates allowed.
    explicit CommandRegistry(QList<CommandDescriptor> commands) : commands(std::move(commands)) {}

    // The first descriptor with that identifier.
    std::optional<CommandDescriptor> descriptor(const CommandID& id) const;

    // Blank text lists every command with score 0, in list order. Otherwise
    // each command's names (aliases, then title) are compared lower-cased
    // with the lower-cased text: the whole name 100; the name, a blank and an
    // argument 90 (commands that take one); the start of a name 70; a part
    // of a name 40. A command keeps its earliest best name. Best first, ties
    // in list order.
    QList<CommandMatch> match(const QString& query) const;

    CommandResolution resolve(const CommandMatch& match, bool hasSelection) const;
};
