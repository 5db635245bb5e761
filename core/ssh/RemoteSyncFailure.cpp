#include "RemoteSyncFailure.h"

#include "SSHFailure.h"

#include "core/localization/TextFormat.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemoteName.h"
#include "core/remote/SFTPEcho.h"

using namespace Qt::StringLiterals;

namespace RemoteSyncFailure {

Stop stopOf(const SFTPRunError& error, const RemoteSyncPlanner::BatchScript& script, const QString& source)
{
    const auto* failure = std::get_if<SFTPRunFailure>(&error);
    if (!failure || SSHFailure::isConnectionLoss(error))
        return Stop{QString(), SSHFailure::lostOrMessage(error)};
    const QStringList echoed = SFTPEcho::commands(failure->output);
    const QString line = echoed.isEmpty() ? QString() : echoed.last();
    const QString item = script.owners.value(line);
    if (item.isEmpty())
        return Stop{QString(), SSHFailure::lostOrMessage(error)};
    // A file that cannot be read here: the sentence names it and says why.
    if (line.startsWith(u"put "_s))
        if (const std::optional<QString> unread = RemoteMerge::unopenable(source + u'/' + item, item))
            return Stop{item, *unread};
    // The plain rename refuses a name that is taken, and sftp says only
    // "Failure": another program made an item of that name since the plan.
    const bool taken = SFTPEcho::refusedRename(failure->output, failure->message).has_value();
    return Stop{item, localizedFormat(u"“%@” could not be uploaded: %@"_s,
                                      {item, taken ? RemoteName::takenOnServer() : SSHFailure::message(*failure)})};
}

QStringList failureLines(const Stop& stop, const QStringList& failed)
{
    if (failed.isEmpty())
        return {stop.sentence};
    const bool blamed = !stop.item.isEmpty() && failed.contains(stop.item);
    QStringList lines;
    if (blamed)
        lines.append(stop.sentence);
    for (const QString& path : failed)
        if (!blamed || path != stop.item)
            lines.append(path + u": "_s + stop.sentence);
    return lines;
}

} // namespace RemoteSyncFailure
