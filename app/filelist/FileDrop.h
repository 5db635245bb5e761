#pragma once
// What every file list does with files dropped on it: read the local file
// URLs the drop carries, choose whether the drop copies or moves, and refuse
// destinations the dropped items cannot go to. Changes no files; the list
// hands the URLs, the destination folder and the kind on to the file
// operations.
//
// The drag habit is the desktop's: Ctrl forces a copy (and wins), Shift forces
// a move, and otherwise a drop moves when every item lies on the
// destination's volume and copies when any does not. Items of a backup
// snapshot are always copied, and nothing goes into one. GUI thread; the kind
// rule and the destination check read the file system (a few status queries
// per item).

#include "core/transfer/TransferKind.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;

namespace FileDrop {

// The local file URLs of a drop or paste (Pasteboard::localFileURLs),
// handed to the completion exactly once, in a later turn of the GUI thread
// (the drop's data may be gone by then; it is read now).
void collectURLs(const QMimeData* from, std::function<void(QList<QUrl>)> completion);

// Copy or move, by the modifiers held now.
TransferKind transferKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove);
// The same with the given modifiers: Ctrl, or a drag source that permits no
// move, gives a copy; else Shift gives a move; else the same-volume rule.
TransferKind transferKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove,
                          Qt::KeyboardModifiers modifiers);

// Whether the items may be dropped into the folder: never a folder into
// itself or below itself, judged by standardized paths and by identity (a
// destination reached through a symbolic link into a dropped folder is
// refused too); a move is refused when every item is already in the folder.
bool canDrop(const QList<QUrl>& sources, const QUrl& into, bool move);

// The transfer a drop of these items into the folder makes (transferKind by
// the modifiers held now), or none when canDrop refuses it.
std::optional<TransferKind> acceptedKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove);

} // namespace FileDrop
