#pragma once
// The idle texts of every server pane's status line, so that each kind
// counts alike: "%ld items" for the listing, then "%ld selected" (with the
// selected files' bytes added up, "%ld selected, %@", when there are any),
// then the items the listing left out: those this client cannot send, then
// those whose names it showed more than once.

#include "app/localization/Localization.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/remote/RemoteFolderModel.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QString>
#include <QStringList>

namespace ServerListTexts {

inline QString selection(qint64 count, qint64 bytes)
{
    if (count < 1)
        return {};
    if (bytes < 1)
        return localizedFormat(QStringLiteral("%ld selected"), {count});
    return localizedFormat(QStringLiteral("%ld selected, %@"), {count, ByteCount::fileStyle(bytes)});
}

// The count of the listing, then the selection when there is one, then the
// items the listing left out, by name.
inline QStringList idle(qint64 items, qint64 selected, qint64 selectedBytes, const QStringList& leftOut = {},
                        const QStringList& shownTwice = {})
{
    QStringList texts{localizedFormat(QStringLiteral("%ld items"), {items})};
    if (const QString chosen = selection(selected, selectedBytes); !chosen.isEmpty())
        texts.append(chosen);
    if (!leftOut.isEmpty())
        texts.append(RemoteBrowserModel::leftOutText(leftOut));
    if (!shownTwice.isEmpty())
        texts.append(RemoteFolderModel::shownTwiceText(shownTwice));
    return texts;
}

} // namespace ServerListTexts
