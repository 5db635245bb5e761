#pragma once
// How a job's note names a list of items: the ones left out of a transfer,
// and those a move left where they were because another program added or
// changed them while it ran, or holds them open for writing.

#include <QString>
#include <QStringList>

namespace ItemNameList {

// The items of `paths` as a job's note names them: each path below `base`
// by its path from there, the first eight joined by ", ", then "…"; each
// as the program shows names (ShownName: a byte that is not UTF-8 as "�").
QString shown(const QStringList& paths, const QString& base = {});

// The sentences saying which items were added or changed while a move ran,
// or are open for writing in another program (`beingWritten`: unchanged as
// far as can be seen, but another program may write them any moment), and
// stay where they are, named from `base`; empty when there are none.
QString keptWhileMoving(const QStringList& added, const QStringList& changed, const QString& base,
                        const QStringList& beingWritten = {});

} // namespace ItemNameList
