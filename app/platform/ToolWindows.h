#pragma once
// The application's auxiliary windows (organize rules, folder sync, About,
// activity, workspaces, compares, Add Server ...). Each is one top-level
// window known by a string identifier, and there is never more than one per
// identifier: asking for a tool that is open brings its window forward with
// its view and model as they are.
//
// A tool window opens centred at the content size it is given; it is hidden,
// not destroyed, when it closes, and its entries leave the registry on a
// later turn of the event loop, after which the identifier makes a fresh
// window (centred again, with a newly built view). Nothing is restored at the
// next start.
//
// A close guard, when given, answers the window's close request (the title
// bar button, Ctrl+W); close(id) closes without asking it.
//
// The sheet form is a window-modal dialog on the active window, or the plain
// tool window when no window of the application is active.
//
// Main thread only.

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QWidget;

namespace ToolWindows {

// Closes the tool window (or ends the sheet) the view was built for.
using CloseAction = std::function<void()>;
// Builds the hosted view; called only when a new window is made.
using ContentBuilder = std::function<QWidget*(const CloseAction& close)>;
// Answers whether the window may close.
using CloseGuard = std::function<bool()>;

void present(const QString& id, const QString& title, QSize size, const CloseGuard& shouldClose,
             const ContentBuilder& content);
// Closes the registered window without consulting its guard; an identifier
// that is not registered does nothing.
void close(const QString& id);
// Closes every tool window and ends every sheet, without consulting guards;
// their identifiers are free at once (the next request makes a fresh window).
void closeAll();

void presentSheet(const QString& id, const QString& title, QSize size, const ContentBuilder& content);
// Ends the sheet registered under the identifier, if any.
void dismiss(const QString& id);

// The application's menu actions: every tool window carries them, so their
// shortcuts (Ctrl+W among them) work there. Without them a tool window
// closes on Ctrl+W by itself.
void setSharedActions(const QList<QAction*>& actions);
QList<QAction*> sharedActions();

// The registered tool window or sheet of an identifier; null when none.
QWidget* window(const QString& id);
QWidget* sheet(const QString& id);

// Identifiers of the tools that exist once per subject. The two paths are
// joined with a NUL, the one character a path cannot hold, so that no two
// pairs share a window.
QString textCompareId(const QUrl& left, const QUrl& right);
QString compareId(const QUrl& left, const QUrl& right);
QString duplicatesId(const QUrl& folder);

} // namespace ToolWindows
