#pragma once
// The names a folder's ".hidden" file lists, one a line: items the desktop's
// file managers hide as they hide dot-files. The file is read without
// following a link and without blocking; one larger than 1 MiB is not a list
// of names and is ignored, as is one that cannot be read.

#include <QByteArray>
#include <QSet>

namespace HiddenList {

// The names (bytes on disk) listed in the ".hidden" file of the open folder.
QSet<QByteArray> read(int folderFd);

} // namespace HiddenList
