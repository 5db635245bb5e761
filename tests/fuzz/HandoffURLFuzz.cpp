// Backup requests and replies from other applications. A request never
// fails; a task takes only absolute, standardized sources; a reply is made
// only for an accepted scheme and hands the receiver back exactly the request
// id and reason it was given, after the callback's own items.
#include "core/handoff/VorelHandoff.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QUrl request(QStringLiteral("vorelexplorer://backup/new?") + text);
    const BackupTask task = VorelHandoff::parse(VorelHandoff::queryItems(request), QStringLiteral("Backup"));
    for (const QString& source : task.sources)
        if (!source.startsWith(u'/') || source.contains(QStringLiteral("/../")) || source.endsWith(QStringLiteral("/..")))
            __builtin_trap();
    if (task.name.size() > 80 * 8)
        __builtin_trap();
    if (!task.handoff)
        return 0;
    const qsizetype half = text.size() / 2;
    const QString request_id = text.left(half);
    const QString reason = text.mid(half);
    for (const bool succeeded : {true, false}) {
        BackupTask::Handoff handoff = *task.handoff;
        handoff.request = request_id;
        const std::optional<QUrl> reply =
            VorelHandoff::replyURL(handoff, succeeded, reason, 7, true, reason);
        if (!reply)
            continue;
        if (!VorelHandoff::callbackSchemes().contains(reply->scheme().toLower()))
            __builtin_trap();
        const QList<VorelHandoff::QueryItem> own = VorelHandoff::queryItems(QUrl(handoff.callback));
        const QList<VorelHandoff::QueryItem> items = VorelHandoff::queryItems(*reply);
        if (items.size() < own.size() + 2 || items.mid(0, own.size()) != own)
            __builtin_trap();
        const VorelHandoff::QueryItem& id = items[own.size()];
        if (id.name != QStringLiteral("request") || id.value != request_id)
            __builtin_trap();
        if (!succeeded && items.last().value != VorelHandoff::leadingCharacters(reason, 200))
            __builtin_trap();
    }
    return 0;
}
