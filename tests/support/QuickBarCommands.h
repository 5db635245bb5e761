#pragma once
// Runs a built-in command of the quick bar as the quick bar runs it: by its
// descriptor, with the argument typed after it and the chosen results.

#include "app/shell/AppCoordinator.h"
#include "core/commands/BuiltinCommands.h"
#include "core/commands/CommandRegistry.h"
#include "core/search/SearchHit.h"

#include <gtest/gtest.h>

#include <optional>

inline std::optional<QString> runQuickBarCommand(AppCoordinator& coordinator, const CommandID& id,
                                                 const std::optional<QString>& argument = std::nullopt,
                                                 const QList<SearchHit>& selection = {})
{
    const std::optional<CommandDescriptor> descriptor = CommandRegistry(BuiltinCommands::all()).descriptor(id);
    if (!descriptor) {
        ADD_FAILURE() << "no command " << id.rawValue.toStdString();
        return std::nullopt;
    }
    return coordinator.runCommand(*descriptor, argument, selection);
}
