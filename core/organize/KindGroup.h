#pragma once
// The broad kinds of file an organize rule can test for and file into
// subfolders. Membership is decided by the name extension alone (through
// the MIME database by name, never by content) and, for screen captures, by
// the facts provider.

#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class RuleFacts;

namespace KindGroup {

enum class Group { image, video, audio, document, archive, installer, screenshot };

// Declaration order.
inline constexpr std::array<Group, 7> all{Group::image,   Group::video,     Group::audio,     Group::document,
                                          Group::archive, Group::installer, Group::screenshot};

// Disk images and installer packages: the installer group, never archives.
inline constexpr std::array<const char*, 3> installerExtensions{"dmg", "pkg", "mpkg"};

QString rawValue(Group group);
// Exact, case-sensitive raw value.
std::optional<Group> fromRawValue(const QString& raw);

// Whether the file at `url` belongs to `group` (not exclusive).
bool matches(Group group, const QUrl& url, const RuleFacts* facts);
// The first group the file belongs to, tested as screenshot, installer,
// archive, image, video, audio, document; none when it belongs to none.
std::optional<Group> of(const QUrl& url, const RuleFacts* facts);

} // namespace KindGroup
