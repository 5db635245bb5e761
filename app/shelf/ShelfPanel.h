#pragma once
// The one file-drawer window: a small tool window that floats above the
// others, is shown without taking the focus, stays on every workspace and is
// never destroyed once made (closing only hides it). Main thread only.

#include "ShelfModel.h"

class QWidget;

namespace ShelfPanel {

// Makes the window on the first call, with a ShelfView of ShelfModel::shared()
// and `transfer` (which serves for the window's whole life; later closures
// are not used), placed near the screen's top right corner; then shows it in
// front without activating it.
void show(const ShelfModel::Transfer& transfer);

// Hides the window when it exists and is visible; otherwise show(transfer).
void toggle(const ShelfModel::Transfer& transfer);

// The window, or null before the first show.
QWidget* window();

} // namespace ShelfPanel
