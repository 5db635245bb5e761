/*
 * Turns key presses in a file list into actions on a PaneModel. handleFileListKey reduces the
 * event's modifiers to four, looks for the keyTable() row with exactly that key and combination,
 * and then either hands a menu command to the caller's callback or calls the pane. Opening and
 * selecting go through functions a list can also call by itself. The context-menu keys stand apart
 * from the table: isContextMenuKey recognizes them, and the caller picks the point for
 * openKeyboardContextMenu.
 */
#include "FileListKeys.h"

#include "app/explorer/PaneModel.h"
#include "app/menus/KeyboardMenu.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

using Command = FileMenuAction::Kind;

enum class KeyEffect { perform, open, back, forward, up, selectAll };

// The command is read when the effect is perform; rows with another effect carry open there as a
// filler.
struct KeyRow {
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyEffect effect;
    Command command;
};

constexpr Qt::KeyboardModifiers noKeys = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrlKey = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shiftKey = Qt::ShiftModifier;
const Qt::KeyboardModifiers ctrlAltKeys = Qt::ControlModifier | Qt::AltModifier;

// Each pair of key and modifiers stands in one row, so the order of the rows does not matter to
// the search, which takes the first match.
const QList<KeyRow>& keyTable()
{
    static const QList<KeyRow> table{
        {Qt::Key_V, ctrlAltKeys, KeyEffect::perform, Command::pasteMoving},
        {Qt::Key_Space, noKeys, KeyEffect::perform, Command::quickLook},
        {Qt::Key_Backspace, ctrlKey, KeyEffect::perform, Command::moveToTrash},
        {Qt::Key_Delete, ctrlKey, KeyEffect::perform, Command::moveToTrash},
        {Qt::Key_Backspace, ctrlAltKeys, KeyEffect::perform, Command::deletePermanently},
        {Qt::Key_Delete, noKeys, KeyEffect::perform, Command::moveToTrash},
        {Qt::Key_Delete, shiftKey, KeyEffect::perform, Command::deletePermanently},
        {Qt::Key_C, ctrlKey, KeyEffect::perform, Command::copyToPasteboard},
        {Qt::Key_X, ctrlKey, KeyEffect::perform, Command::cutToPasteboard},
        {Qt::Key_V, ctrlKey, KeyEffect::perform, Command::paste},
        {Qt::Key_A, ctrlKey, KeyEffect::selectAll, Command::open},
        {Qt::Key_Return, noKeys, KeyEffect::open, Command::open},
        {Qt::Key_Enter, noKeys, KeyEffect::open, Command::open},
        {Qt::Key_Down, ctrlKey, KeyEffect::open, Command::open},
        {Qt::Key_Backspace, noKeys, KeyEffect::back, Command::open},
        {Qt::Key_BracketLeft, ctrlKey, KeyEffect::back, Command::open},
        {Qt::Key_BracketRight, ctrlKey, KeyEffect::forward, Command::open},
        {Qt::Key_Up, ctrlKey, KeyEffect::up, Command::open},
    };
    return table;
}

} // namespace

// A lone folder is opened, while a folder and two files open just the two files, and two folders
// or an empty list open nothing.
void openFileListItems(PaneModel& pane, const QList<FileItem>& items)
{
    if (items.size() == 1) {
        pane.openItem(items.first());
        return;
    }
    for (const FileItem& item : items)
        if (item.kind != ItemKind::folder)
            pane.openItem(item);
}

void selectAllFileListItems(PaneModel& pane)
{
    QSet<QUrl> all;
    for (const FileItem& item : pane.items())
        all.insert(item.url);
    pane.setSelection(all);
}

bool isContextMenuKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (event.key() == Qt::Key_F10 && held == Qt::ShiftModifier)
        || (event.key() == Qt::Key_Menu && held == Qt::NoModifier);
}

void openKeyboardContextMenu(QWidget* target, QPoint point)
{
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, point, target->mapToGlobal(point));
    // Lives until sendEvent returns; the event is delivered synchronously, so the target handles
    // it while the scope is in force.
    const KeyboardMenu::Scope keyboard;
    QCoreApplication::sendEvent(target, &menu);
}

bool handleFileListKey(const QKeyEvent& event, PaneModel& pane, const PerformMenu& perform)
{
    // Qt marks keypad keys with KeypadModifier; left in, it would keep keypad Enter from matching
    // its row, which asks for no modifiers.
    constexpr Qt::KeyboardModifiers counted =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers held = event.modifiers() & counted;
    const KeyRow* match = nullptr;
    for (const KeyRow& row : keyTable())
        if (row.key == event.key() && row.modifiers == held) {
            match = &row;
            break;
        }
    if (!match)
        return false;
    switch (match->effect) {
    case KeyEffect::perform:
        // Without a callback nothing is performed, yet the key still counts as handled, since the
        // match alone decides the answer.
        if (perform)
            perform(FileMenuAction(match->command), pane.selectedItems());
        break;
    case KeyEffect::open:
        openFileListItems(pane, pane.selectedItems());
        break;
    case KeyEffect::back:
        pane.goBack();
        break;
    case KeyEffect::forward:
        pane.goForward();
        break;
    case KeyEffect::up:
        pane.goUp();
        break;
    case KeyEffect::selectAll:
        selectAllFileListItems(pane);
        break;
    }
    return true;
}
