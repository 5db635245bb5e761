#pragma once
// Makes the views of the "compare" tool window (two folders side by side)
// and of the "duplicates" tool window (identical files below a folder). The
// shell installs them at launch and says how folder sync is opened on a new
// task of two folders. Main thread only.

#include <QUrl>

#include <functional>

namespace FolderToolViews {

using ShowFolderSync = std::function<void(const QUrl& source, const QUrl& target)>;

void installMakers(ShowFolderSync showFolderSync);

} // namespace FolderToolViews
