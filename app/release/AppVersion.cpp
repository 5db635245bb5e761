/*
 * Answers version questions from the build's macros, with an optional override that replaces the
 * short version but not the build number.
 */
#include "app/release/AppVersion.h"

#include "BuildVersion.h"

namespace {

std::optional<QString>& shortVersionOverride()
{
    static std::optional<QString> version;
    return version;
}

} // namespace

QString currentShortVersion()
{
    // An override holding an empty string still counts as given; appShortVersion then turns it
    // into "0".
    if (const std::optional<QString>& given = shortVersionOverride())
        return *given;
    return QStringLiteral(VOREL_SHORT_VERSION);
}

QString appShortVersion()
{
    const QString version = currentShortVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QString appBuildNumber()
{
    const QString build = QStringLiteral(VOREL_BUILD_NUMBER);
    return build.isEmpty() ? QStringLiteral("?") : build;
}

namespace AppVersion {

void overrideShortVersion(const std::optional<QString>& version)
{
    shortVersionOverride() = version;
}

} // namespace AppVersion
