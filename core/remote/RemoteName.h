#pragma once
// The check of a name the user typed for a new server item or a rename,
// before any command is built from it, and the refusal of a name the
// server holds.

#include <QString>

#include <optional>

namespace RemoteName {

// The name with spaces and tabs trimmed from both ends (line breaks are not
// trimmed); nothing when the result is empty, "." or "..", or holds "/", NUL
// (which would cut the name short in a command) or a line break.
std::optional<QString> validated(const QString& name);

// "An item with that name already exists on the server.": a rename or move
// on the server refused because something holds its new name (one the
// listing shown may not have had yet).
QString takenOnServer();

} // namespace RemoteName
