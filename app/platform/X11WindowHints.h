#pragma once
// Window-manager hints that Qt has no words for, on the application's own
// X connection: a window on every desktop (sticky) and out of the task bar
// and pager. Does nothing when the application does not run on X11
// (XWayland counts as X11).
//
// A window manager reads these from the window's properties when the window
// is mapped, so call this after the native window exists and before it is
// mapped, on every show (the manager drops the state when the window is
// withdrawn): a widget's showEvent is the place. The atoms already in the
// window's state are kept.

class QWidget;

namespace X11WindowHints {
void stickAndSkipTaskbar(QWidget* window);
}
