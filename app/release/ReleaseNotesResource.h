#pragma once
// The release notes shipped inside the application (":/ReleaseNotes.json"),
// what the launch found waiting to be shown, and the interface languages the
// notes are chosen in. Main thread only.

#include "core/release/ReleaseNotes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ReleaseNotesResource {

inline constexpr auto lastSeenVersionKey = u"whatsNew.lastSeenVersion";

// The shipped file's bytes; none when it cannot be read.
std::optional<QByteArray> load();
// Tests stand in other notes; an empty loader puts the shipped file back.
void setLoader(std::function<std::optional<QByteArray>()> loader);

// The notes, parsed; none when missing or unreadable.
std::optional<ReleaseNotes> notes();

// The interface language in use, then English.
QStringList preferredLanguages();

} // namespace ReleaseNotesResource
