#pragma once
// The built-in command table of the quick bar, and the commands it suggests
// on its home list and offers for selected search results. Each list is
// built once, on first use (safe when two threads reach it first at once),
// and never changes.

#include "core/commands/CommandDescriptor.h"

#include <QList>

namespace BuiltinCommands {

// Every built-in command, in table order.
const QList<CommandDescriptor>& all();
// The commands suggested on the quick bar's home list.
const QList<CommandID>& quickBarDefaultCommands();
// The commands offered for selected search results.
const QList<CommandID>& selectionActionCommands();

} // namespace BuiltinCommands
