#include "UndoOutcome.h"

#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QMap<QUrl, QList<TransferRecord>> groupByParentFolder(const QList<TransferRecord>& records)
{
    QMap<QUrl, QList<TransferRecord>> groups;
    for (const TransferRecord& record : records)
        groups[record.destination.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)].append(record);
    return groups;
}

QString undoResultText(const UndoOutcome& outcome)
{
    QStringList lines;
    if (outcome.putBack > 0 || outcome.removed == 0)
        lines.append(localizedFormat(u"%ld items were put back."_s, {outcome.putBack}));
    if (outcome.removed > 0)
        lines.append(localizedFormat(u"%ld copies were removed."_s, {outcome.removed}));
    if (outcome.queued > 0)
        lines.append(localizedFormat(u"%ld items on other disks are being moved back in the transfer window."_s,
                                     {outcome.queued}));
    if (outcome.leftAlone > 0)
        lines.append(localizedFormat(
            u"%ld items were left alone because they are gone, changed or something else is in their place."_s,
            {outcome.leftAlone}));
    if (!outcome.failures.isEmpty())
        lines.append(localizedFormat(u"%ld items failed: %@"_s, {outcome.failures.size(), outcome.failures.first()}));
    return lines.join(u'\n');
}
