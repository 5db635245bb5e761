#pragma once
// The change count of the application's clipboard and the count of the last
// Cut. The count is the number of QClipboard::dataChanged signals of the
// clipboard (not the selection) seen since first use; it stands for the
// pasteboard change count that tells whether the clipboard still holds what
// a Cut put there. Nothing is persisted. Main thread only.

#include <QList>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace Pasteboard {

// Starts counting on first use.
qint64 changeCount();

// The change count right after the last Cut; none at start.
std::optional<qint64> cutChangeCount();
void setCutChangeCount(std::optional<qint64> count);

// Runs `write` (which puts the cut items on the clipboard) and records the
// change count once the clipboard's own change has arrived: at once when it
// came during `write`, else at the next change if that comes within a
// second (a later one belongs to another program, and the cut is forgotten).
void recordCut(const std::function<void()>& write);

// The local files the clipboard holds as URLs, in order; others are left out.
QList<QUrl> localFileURLs();

} // namespace Pasteboard
