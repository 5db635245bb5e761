#pragma once
// The keys every file list handles the same way, acting on the pane's
// selection or moving through its history:
//
//   Ctrl+Alt+V             paste moving
//   Space                  Quick Look
//   Ctrl+Backspace/Delete  move to the Trash
//   Ctrl+Alt+Backspace     delete permanently
//   Delete                 move to the Trash
//   Shift+Delete           delete permanently (after the confirmation)
//   Ctrl+C, Ctrl+X         copy or cut the items to the clipboard
//   Ctrl+V                 paste the clipboard's items into the folder
//   Ctrl+A                 select every item
//   Return, keypad Enter   open the selected items
//   Ctrl+Down              open the selected items
//   Backspace              go back (it never deletes)
//   Ctrl+[                 go back
//   Ctrl+]                 go forward
//   Ctrl+Up                go to the enclosing folder
//
// Shift+F10 and the Menu key open the context menu of the item the keyboard
// is on; each list finds that item and sends itself the menu event there.
//
// Only Shift, Ctrl, Alt and Meta count, and a key matches only with exactly
// the listed ones held; the keypad flag is ignored. Commands go to the
// perform callback with the pane's selected items (also when there are
// none); opening and the history go to the pane itself.

#include "app/menus/FileMenuAction.h"

#include "core/filemodel/FileItem.h"

#include <QList>

#include <functional>

class PaneModel;
class QKeyEvent;
class QPoint;
class QWidget;

using PerformMenu = std::function<void(const FileMenuAction&, const QList<FileItem>&)>;

// Answers true when the key was one of the table's.
bool handleFileListKey(const QKeyEvent& event, PaneModel& pane, const PerformMenu& perform);

// Shift+F10 or the Menu key, with nothing else held.
bool isContextMenuKey(const QKeyEvent& event);
// Sends `target` a keyboard context-menu event at `point` (target's coordinates).
void openKeyboardContextMenu(QWidget* target, QPoint point);

// Selects every item the pane lists.
void selectAllFileListItems(PaneModel& pane);

// Opens items the way a list opens its selection: one item as the pane
// opens it; of several, folders are skipped and the rest opened.
void openFileListItems(PaneModel& pane, const QList<FileItem>& items);
