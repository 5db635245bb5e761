#pragma once
// The change count of the application's clipboard and the count of the last
// Cut. The count is the number of QClipboard::dataChanged signals of the
// clipboard (not the selection) seen since first use; it stands for the
// pasteboard change count that tells whether the clipboard still holds what
// a Cut put there. Nothing is persisted. Main thread only.
//
// Files go to other programs, on the clipboard or in a drag, as a
// "text/uri-list" of their URIs (`fileURLData`), and come back from it, ours
// or another program's, as local URLs (`localFileURLs`).

#include <QList>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>

class QMimeData;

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

// New data that carries the URLs as "text/uri-list": each one as
// LocalURL::uri gives it (a local file by its path's bytes, so a name that is
// not UTF-8 reaches another program as it is), CR LF after each.
QMimeData* fileURLData(const QList<QUrl>& urls);

// The local files such data holds, in order, each as LocalURL::fromPath
// gives its bytes (a URI of raw bytes percent-encoded reaches the file of
// those bytes); other URLs are left out. Empty for no data.
QList<QUrl> localFileURLs(const QMimeData* data);
// The same for the clipboard.
QList<QUrl> localFileURLs();

} // namespace Pasteboard
