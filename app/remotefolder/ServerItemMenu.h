#pragma once
// The context menu of an item in every server pane's list (SFTP, FTP and
// WebDAV): Open, Edit in Text Editor and Open Terminal Here where offered,
// then Rename… and Permissions and Group…, then Delete…. An unset action is
// not offered; Rename… and Delete… are shown disabled when they cannot be
// used. Main thread only.

#include <QMenu>

#include <functional>

namespace ServerItemMenu {

struct Items {
    std::function<void()> open{};
    std::function<void()> edit{};             // unset: not offered
    std::function<void()> openTerminalHere{}; // unset: not offered
    std::function<void()> rename{};
    bool canRename = true;
    std::function<void()> permissions{};      // unset: not offered
    std::function<void()> deleteSelection{};
    bool canDelete = true;
};

// Adds the items to `menu`, which the caller has emptied.
void fill(QMenu& menu, const Items& items);

} // namespace ServerItemMenu
