#pragma once
// The name prompt of Save Workspace: "Save Workspace", what it saves, a
// 280 by 24 name field holding the proposed name with the keyboard focus,
// "Save" (default) and "Cancel". Tests replace the prompt. Main thread only.

#include <QString>

#include <functional>
#include <optional>

// The field's text as typed when "Save" was chosen; none for "Cancel".
using WorkspaceNamePrompt = std::function<std::optional<QString>(const QString& proposedName)>;

std::optional<QString> askWorkspaceNameModally(const QString& proposedName);

// The name to save under: spaces and tabs trimmed from both ends (line
// breaks are kept).
QString trimmedWorkspaceName(const QString& typed);
