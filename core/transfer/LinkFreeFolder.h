#pragma once
// The folders a job enters or writes into, reached from its side's folder (a
// path without links, resolved when the job's check began) one name at a
// time without following a link. Where the check saw a folder, a link that
// another program put there since leads out of the tree: the job does not
// go there, and its items fail, naming that link ("“sub” is a link now;
// nothing was written through it.").

#include "TransferItem.h"

#include "core/platform/UniqueFd.h"

#include <QByteArray>

#include <expected>
#include <memory>

namespace LinkFreeFolder {

// The folder at `relative` ("/"-separated bytes; empty: the root itself)
// below `root`, opened without following a link
// (FileOps::openFolderWithoutLinks); with `makes`, a folder missing on the
// way is made. Errors are errno values; ELOOP: a link stands on the way.
std::expected<UniqueFd, int> enter(const QByteArray& root, const QByteArray& relative, bool makes = false);

// The path of the link that stands on the way to the folder at `relative`
// below `root` (the first of its path from "/", `root` itself included),
// for naming it once enter() met one; the folder's own path where none is
// found (put back since).
QByteArray linkOnTheWay(const QByteArray& root, const QByteArray& relative);

// The test of the items that go into that folder (TransferItem::entersOnlyIf):
// fails, with the path of the link, only while a link stands on the way. A
// folder that is missing or cannot be entered for another reason is left
// for the copy to report.
std::shared_ptr<const TransferItem::StillEnterable> entersOnlyIf(const QByteArray& root, const QByteArray& relative);

} // namespace LinkFreeFolder
