#pragma once
// One hit of matching typed text against the command table: the command,
// the argument typed after its name (only for a name followed by a blank)
// and how well it matched (100 the whole name, 90 name and argument, 70 the
// start of a name, 40 inside a name, 0 for the unfiltered list).

#include "core/commands/CommandID.h"

#include <QString>

#include <optional>

struct CommandMatch {
    CommandID commandID;
    std::optional<QString> argument;
    int score = 0;

    bool operator==(const CommandMatch&) const = default;
};
