#pragma once
// The one folder listing of panes, the column browser and organize rules.
//
// contents() reads a folder once (one status query per entry, relative to the
// open folder), leaves out hidden entries (a leading "." or a name listed in
// the folder's ".hidden" file) unless asked for them, lists a cloud placeholder
// ".name.icloud" as the cloud-only item "name" (hidden or not; a local item of
// that name wins), and returns the items folders first, then by name in the
// standard order (NameOrder). Names are kept as bytes until they become URLs,
// so names that are not UTF-8 list, and their URLs lead back to them.
// Synchronous; run it off the interface thread. Large folders are built on
// several threads.

#include "FileItem.h"
#include "core/platform/PlatformError.h"

#include <QList>
#include <QUrl>

#include <expected>

namespace DirectoryListing {

// The folder's items, or the system's error (POSIX domain, errno and the
// folder's path) when it cannot be read: missing, not a folder, no
// permission. Nothing is partially returned.
std::expected<QList<FileItem>, PlatformError> contents(const QUrl& of, bool includeHidden, bool readTags);

// The order of listings: true when a comes before b.
bool listingOrder(const FileItem& a, const FileItem& b);

} // namespace DirectoryListing
