#pragma once
// The running version: the project's version ("0.1.0") and the build number
// the build was made with (its date, or what the build was given as
// VOREL_BUILD_NUMBER). Tests may stand in another version.

#include <QString>

#include <optional>

// The running version; empty when the build has none.
QString currentShortVersion();
// The running version, "0" when the build has none (the update check).
QString appShortVersion();
// The build number; "?" when the build has none.
QString appBuildNumber();

namespace AppVersion {
// Replaces the build's short version until called with none.
void overrideShortVersion(const std::optional<QString>& version);
} // namespace AppVersion
