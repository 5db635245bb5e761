#pragma once
// One command of the command table: its identifier, the title and subtitle
// shown (English; looked up where shown), the other names it is matched by,
// what it takes after its name with the usage line offered when that is
// missing or not allowed, whether it acts on selected items, and how much it
// changes. Plain value; identified by `id`.

#include "core/commands/CommandArgument.h"
#include "core/commands/CommandID.h"
#include "core/commands/DangerLevel.h"

#include <QString>
#include <QStringList>

#include <optional>

struct CommandDescriptor {
    CommandID id;
    QString title;
    QString subtitle{};
    QStringList aliases{};
    CommandArgument argument{};
    std::optional<QString> usage{};
    bool requiresSelection = false;
    DangerLevel dangerLevel = DangerLevel::none;

    bool operator==(const CommandDescriptor&) const = default;
};
