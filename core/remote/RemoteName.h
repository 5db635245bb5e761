#pragma once
// The check of a name the user typed for a new server item or a rename,
// before any command is built from it.

#include <QString>

#include <optional>

namespace RemoteName {

// The name with spaces and tabs trimmed from both ends (line breaks are not
// trimmed); nothing when the result is empty, "." or "..", or holds "/", NUL
// (which would cut the name short in a command) or a line break.
std::optional<QString> validated(const QString& name);

} // namespace RemoteName
