#pragma once
// The keys every server pane's list answers the same way (SFTP, FTP, WebDAV
// and object store), so that a pane behaves alike whatever its server:
//
//   Return, keypad Enter, Ctrl+Down   open the item the keys are on
//   Backspace, Ctrl+Up, Alt+Up        the enclosing folder
//   F2                                rename (one item selected)
//   Delete, Ctrl+Backspace            delete the selection (the model asks first)
//   Ctrl+C, Ctrl+X                    copy or cut the selection to the clipboard
//   Ctrl+V                            paste (local files go up; server items
//                                     cannot go from one server to another)
//
// Only Shift, Ctrl, Alt and Meta count, and a key matches only with exactly
// the listed ones held. An unset action leaves its key to the list. The
// window's menu binds some of these keys for the local file lists; while a
// server list has the focus, `claimsShortcut` keeps them for the list.
// Main thread only.

#include <QKeyEvent>

#include <functional>

namespace ServerListKeys {

struct Actions {
    // Opens the item the keys are on; false when there is none (the key is
    // then the list's own).
    std::function<bool()> open{};
    std::function<void()> up{};
    std::function<void()> rename{};
    std::function<void()> deleteSelection{};
    std::function<void(bool cut)> copy{};
    std::function<void()> paste{};
};

// True when the key was one of the table above and its action is set.
bool handle(const QKeyEvent& event, const Actions& actions);

// True for the keys above that the window's menu may bind too.
bool claimsShortcut(const QKeyEvent& event);

} // namespace ServerListKeys
