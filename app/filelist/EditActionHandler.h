#pragma once
// The Edit menu's Copy and Paste reach the widget with keyboard focus: the
// menu calls routeEditAction, which looks from the focus widget up through
// its parents for the first one that has a slot of that name ("copy()",
// "paste()", "cut()", "undo()", "redo()") and calls it. Widgets of the file
// lists implement those slots with invokeEditActionHandler: the owner's
// callback when it is set, otherwise nothing at all (no beep, and the
// command goes no further).

#include <QByteArray>

#include <functional>

class QWidget;

// Calls the handler when it is set; does nothing otherwise.
void invokeEditActionHandler(const std::function<void()>& handler);

// Sends an edit command ("copy", "paste", ...) to the focus widget or the
// nearest parent that has a slot of that name; answers whether one took it.
bool routeEditAction(const QByteArray& action, QWidget* focus = nullptr);
