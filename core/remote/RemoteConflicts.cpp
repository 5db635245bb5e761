/*
 * Filters the names by set lookup, so the list's order and repeats survive.
 */
#include "RemoteConflicts.h"

namespace RemoteConflicts {

QStringList existing(const QStringList& names, const QSet<QString>& in)
{
    QStringList out;
    for (const QString& name : names)
        if (in.contains(name))
            out.append(name);
    return out;
}

} // namespace RemoteConflicts
