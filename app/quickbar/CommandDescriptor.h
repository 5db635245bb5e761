#pragma once
// One entry of the quick bar's command table, as the action handler sees
// it: the identifier (compared by its text, "file.trash"), the title shown
// (English, looked up when shown) and how dangerous the command is. Plain
// value.

#include <QString>

enum class DangerLevel { none, reversible, destructive };

struct CommandDescriptor {
    QString id;
    QString title;
    DangerLevel dangerLevel = DangerLevel::none;

    bool operator==(const CommandDescriptor&) const = default;
};
