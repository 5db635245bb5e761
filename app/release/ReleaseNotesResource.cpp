/*
 * Loads the release notes through a replaceable loader, by default from the built-in resource, and
 * parses them anew on each call.
 */
#include "app/release/ReleaseNotesResource.h"

#include "app/localization/Localization.h"

#include <QFile>

namespace {

std::function<std::optional<QByteArray>()>& releaseNotesLoader()
{
    static std::function<std::optional<QByteArray>()> loader;
    return loader;
}

} // namespace

// Outside any namespace, as the resource's registration function is.
static void initReleaseResource()
{
    Q_INIT_RESOURCE(release);
}

namespace {

std::optional<QByteArray> readShippedReleaseNotes()
{
    // Must come before the file is opened: a resource not yet registered cannot be found under its
    // path.
    initReleaseResource();
    QFile file(QStringLiteral(":/ReleaseNotes.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

namespace ReleaseNotesResource {

std::optional<QByteArray> load()
{
    // A loader that returns none is taken at its word; the shipped file is not tried after it.
    if (const auto& loader = releaseNotesLoader())
        return loader();
    return readShippedReleaseNotes();
}

void setLoader(std::function<std::optional<QByteArray>()> loader)
{
    releaseNotesLoader() = std::move(loader);
}

std::optional<ReleaseNotes> notes()
{
    const std::optional<QByteArray> bytes = load();
    if (!bytes)
        return std::nullopt;
    return ReleaseNotes::parse(*bytes);
}

// Ordered by preference. With English in use the list holds it twice.
QStringList preferredLanguages()
{
    return {Localization::currentCode(), QStringView(Localization::englishCode).toString()};
}

} // namespace ReleaseNotesResource
