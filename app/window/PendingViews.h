#pragma once
// Stand-ins for views the window places but that are not written yet: a
// server's browser and a terminal's panel. Each shows
// what it stands for in a quiet line of text.

#include <QWidget>

#include <memory>

class RemoteConnection;
class TerminalSession;

namespace PendingViews {
QWidget* remoteBrowser(const RemoteConnection& connection, const QString& title, QWidget* parent);
// Follows the session's title.
QWidget* terminalPanel(const std::shared_ptr<TerminalSession>& session, QWidget* parent);
} // namespace PendingViews
