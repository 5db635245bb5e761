#pragma once
// The index settings of the application, read from and written to the user
// defaults. Reads never fail: a key that holds no value of the right type
// gives the default. Defaults on Linux: the root is the home folder; the
// excludes are the cache folder (~/.cache) and the Trash (~/.local/share/Trash).

#include <QList>
#include <QUrl>

#include <optional>

class UserDefaults;

namespace AppSettings {

inline constexpr const char* indexRootKey = "index.root";
inline constexpr const char* indexExcludesKey = "index.excludes";
inline constexpr const char* indexIncludesICloudDriveKey = "index.includesICloudDrive";

// The folder stored under "index.root", or the home folder.
QUrl indexRoot(UserDefaults& defaults);
QUrl indexRoot();
void setIndexRoot(const QUrl& root, UserDefaults& defaults);

// The folders stored under "index.excludes" in stored order (a stored empty
// list stays empty), or the cache folder and the Trash.
QList<QUrl> indexExcludes(UserDefaults& defaults);
QList<QUrl> indexExcludes();
void setIndexExcludes(const QList<QUrl>& excludes, UserDefaults& defaults);

// The Boolean stored under "index.includesICloudDrive"; true when absent or
// of another type.
bool indexIncludesICloudDrive(UserDefaults& defaults);

// The cloud drive folder ("Library/Mobile Documents/com~apple~CloudDocs" in
// the home folder) when something is at that path, else none.
std::optional<QUrl> iCloudDriveFolder();

// Empty unless the cloud drive is included and its folder exists.
QList<QUrl> indexIncludes(UserDefaults& defaults);
QList<QUrl> indexIncludes();

} // namespace AppSettings
