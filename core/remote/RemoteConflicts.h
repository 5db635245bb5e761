#pragma once
// Which of the names about to be transferred already exist in the target folder.

#include <QSet>
#include <QString>
#include <QStringList>

namespace RemoteConflicts {

// The names of the list that are in the set, in list order; a name listed
// twice is reported twice.
QStringList existing(const QStringList& names, const QSet<QString>& in);

} // namespace RemoteConflicts
