#pragma once
// Window-manager hints that Qt has no words for, on the application's own
// X connection: a window on every desktop (sticky) and out of the task bar
// and pager, a window kept above. Does nothing when the application does not run on X11
// (XWayland counts as X11).
//
// A window manager reads these from the window's properties when the window
// is mapped, so call this after the native window exists and before it is
// mapped, on every show (the manager drops the state when the window is
// withdrawn): a widget's showEvent is the place. The atoms already in the
// window's state are kept.

class QString;
class QWidget;

namespace X11WindowHints {
void stickAndSkipTaskbar(QWidget* window);
// Above the windows that are not (a window that stays on top, as
// Qt::WindowStaysOnTopHint asks, without making the native window anew).
void keepAbove(QWidget* window);

// Qt gives every window a colormap of its own, even on the screen's own
// visual. Programs that read windows back colormap by colormap (xwd and the
// screenshot tools built on it) then see a window of ours that lies inside
// another one as black. On the screen's visual the screen's default colormap
// gives the very same colours, so the window takes that one. Creates the
// native window (of the window only: the widgets beside it in its parent
// stay without one); call it before the window is shown.
void useScreenColormap(QWidget* window);

// The width a window needs for the window manager to show its whole `title`
// in the frame rather than shortened: the title as the frame gets it (Qt adds
// " — " and the application's display name), in the application's font made
// bold as title bars draw it, beside the frame's icon and buttons. A narrow
// dialog (a short message) takes at least this width.
int titleRoom(const QString& title);
}
