#pragma once
// The installed applications and the places the user visits, for the quick
// bar. For now it only takes note of folder visits; it records nothing yet.

#include <QUrl>

namespace AppCatalog {

// One visit of a folder ("/" and the home folder are not counted).
void recordFolderVisit(const QUrl& folder);

// One launch of an application (its desktop entry) from the quick bar.
void recordLaunch(const QUrl& application);

} // namespace AppCatalog
