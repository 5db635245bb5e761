#include "SFTPTreeWalk.h"

#include "SFTPRun.h"

#include "core/localization/Localizer.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"

#include <QSet>

#include <cerrno>
#include <functional>

using namespace Qt::StringLiterals;

namespace SFTPTreeWalk {

namespace {

// Lists `folders` and the folders below them one level per sftp run; hands
// each entry to `found` with its folder, and enters a folder whose entry it
// takes. Fails once more than `limit` entries were taken.
std::expected<void, SFTPError> walk(QStringList level, const SFTPServer& server, const CancelToken& cancel,
                                    qsizetype limit,
                                    const std::function<bool(const QString& in, const RemoteEntry& entry)>& found)
{
    qsizetype taken = 0;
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
                if (!found(level[i], entry))
                    continue;
                ++taken;
                if (entry.kind == RemoteEntry::Kind::folder)
                    next << RemotePath::join(level[i], entry.name);
            }
        }
        if (taken > limit)
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"Over 20,000 items; nothing was changed."_s)));
        level = next;
    }
    return {};
}

} // namespace

std::expected<SFTPTreeWalkResult, SFTPError> list(const QStringList& folders, const SFTPServer& server,
                                                  const CancelToken& cancel)
{
    SFTPTreeWalkResult found;
    const auto walked = walk(folders, server, cancel, itemLimit, [&found](const QString& in, const RemoteEntry& entry) {
        const QString path = RemotePath::join(in, entry.name);
        switch (entry.kind) {
        case RemoteEntry::Kind::file: found.files << path; break;
        case RemoteEntry::Kind::link: found.links << path; break;
        case RemoteEntry::Kind::folder: found.folders << path; break;
        }
        return true;
    });
    if (!walked)
        return std::unexpected(walked.error());
    return found;
}

std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel, qsizetype limit)
{
    SFTPListedTree tree;
    const QSet<QString> chosen(names.cbegin(), names.cend());
    const QString below = folder.endsWith(u'/') ? folder : folder + u'/';
    const auto walked = walk({folder}, server, cancel, limit, [&](const QString& in, const RemoteEntry& entry) {
        const bool top = in == folder;
        if (top && !chosen.contains(entry.name))
            return false;
        tree.insert(top ? entry.name : in.mid(below.size()) + u'/' + entry.name, entry);
        return true;
    });
    if (!walked)
        return std::unexpected(walked.error());
    return tree;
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
