#include "SFTPTreeWalk.h"

#include "SFTPRun.h"

#include "core/localization/Localizer.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace SFTPTreeWalk {

std::expected<SFTPTreeWalkResult, SFTPError> list(const QStringList& folders, const SFTPServer& server,
                                                  const CancelToken& cancel)
{
    SFTPTreeWalkResult found;
    QStringList level = folders;
    while (!level.isEmpty()) {
        QStringList lines;
        for (const QString& folder : level)
            lines << u"cd "_s + SFTPCommands::quoted(folder) << u"ls -la"_s;
        const std::expected<QString, SFTPError> output = run(server, lines, cancel);
        if (!output)
            return std::unexpected(output.error());
        if (cancel.isCancelled())
            return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
        const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(*output);
        if (listings.size() != level.size())
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"Could not list every folder; nothing was changed."_s)));
        QStringList next;
        for (qsizetype i = 0; i < level.size(); ++i) {
            for (const RemoteEntry& entry : listings[i]) {
                const QString path = RemotePath::join(level[i], entry.name);
                switch (entry.kind) {
                case RemoteEntry::Kind::file: found.files << path; break;
                case RemoteEntry::Kind::link: found.links << path; break;
                case RemoteEntry::Kind::folder: next << path; break;
                }
            }
        }
        found.folders << next;
        if (found.files.size() + found.links.size() + found.folders.size() > itemLimit)
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"Over 20,000 items; nothing was changed."_s)));
        level = next;
    }
    return found;
}

std::expected<void, SFTPError> deleteRecursively(const QList<RemoteEntry>& entries, const QString& in,
                                                 const SFTPServer& server, const CancelToken& cancel)
{
    QStringList files;
    QStringList folders;
    for (const RemoteEntry& entry : entries)
        (entry.kind == RemoteEntry::Kind::folder ? folders : files) << RemotePath::join(in, entry.name);
    const std::expected<SFTPTreeWalkResult, SFTPError> walked = list(folders, server, cancel);
    if (!walked)
        return std::unexpected(walked.error());
    const std::optional<QStringList> lines =
        SFTPCommands::deleteBatch(files + walked->files + walked->links, folders + walked->folders);
    if (!lines)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s)));
    const std::expected<QString, SFTPError> deleted = run(server, *lines, cancel);
    if (!deleted)
        return std::unexpected(deleted.error());
    return {};
}

} // namespace SFTPTreeWalk
