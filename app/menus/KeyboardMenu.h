#pragma once
// Whether a context menu is being built because the keyboard asked for it
// (Shift+F10, the Menu key). The Shift held for Shift+F10 then does not count
// as the Shift that offers "Delete Permanently…" in place of "Move to Trash".
// Main thread only.

namespace KeyboardMenu {

bool isOpening();

// Marks the menu built while it lives as asked for from the keyboard.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace KeyboardMenu
