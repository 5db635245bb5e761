#pragma once
// Stand-ins for views the window places but that are not written yet: a
// server's browser. It shows what it stands for in a quiet line of text.

#include <QWidget>

#include <memory>

class RemoteConnection;

namespace PendingViews {
QWidget* remoteBrowser(const RemoteConnection& connection, const QString& title, QWidget* parent);
} // namespace PendingViews
