#pragma once
// Window-manager hints that Qt has no words for, sent to the X server of the
// application's own connection: a window on every desktop (sticky) and out
// of the task bar and pager. Does nothing when the application does not run
// on X11 (XWayland counts as X11). Call after the window is shown: the
// hints go to the window manager as requests about a mapped window.

class QWidget;

namespace X11WindowHints {
void stickAndSkipTaskbar(QWidget* window);
}
