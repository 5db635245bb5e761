/*
 * Builds the item lists and sentences of a job's note. keptWhileMoving adds one sentence for each
 * list that is not empty and names its items through shown, so the full count stands beside at
 * most eight names.
 */
#include "ItemNameList.h"

#include "core/filemodel/ShownName.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

namespace ItemNameList {

QString shown(const QStringList& paths, const QString& base)
{
    constexpr qsizetype shownCount = 8;
    QStringList names;
    // The slash at the end keeps /a/bc from counting as below /a/b; with base /a/b, the path
    // /a/b/c.txt becomes c.txt.
    const QString below = base + u'/';
    for (const QString& path : paths.mid(0, shownCount))
        names.append(ShownName::of(!base.isEmpty() && path.startsWith(below) ? path.mid(below.size()) : path));
    // Nine paths give eight names and the mark; exactly eight give no mark.
    if (paths.size() > shownCount)
        names.append(u"…"_s);
    return names.join(u", "_s);
}

QString keptWhileMoving(const QStringList& added, const QStringList& changed, const QString& base,
                        const QStringList& beingWritten)
{
    QStringList stays;
    if (!added.isEmpty())
        stays.append(localizedFormat(u"%ld items were added while the move ran and stay where they are: %@"_s,
                                     {qlonglong(added.size()), shown(added, base)}));
    if (!changed.isEmpty())
        stays.append(localizedFormat(u"%ld items changed while the move ran and stay where they are: %@"_s,
                                     {qlonglong(changed.size()), shown(changed, base)}));
    if (!beingWritten.isEmpty())
        stays.append(localizedFormat(
            u"%ld items are open for writing in another program, so they stay where they are: %@"_s,
            {qlonglong(beingWritten.size()), shown(beingWritten, base)}));
    return joinSentences(stays);
}

} // namespace ItemNameList
