/*
 * Reads the tree below a server folder and later checks that the path still leads to the same
 * folder. list takes the answer of find, or that of load when find fails; only the first way can
 * give the folder's identity, which a caller hands to stillLeadsTo before it writes. find and
 * stillLeadsTo share runOnServer for their ssh run, while load goes through sftp batches.
 */
#include "RemoteTreeListing.h"

#include "SFTPRun.h"
#include "SSHFailure.h"
#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"
#include "core/sync/RemoteTree.h"

#include <QDateTime>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace RemoteTreeListing {

std::optional<QStringList> findArguments(const QStringList& common, const SFTPServer& server, const QString& path,
                                         const QString& command)
{
    // An empty user is allowed, an empty host is not.
    if (server.host.isEmpty() || !SFTPServer::isSafeLoginName(server.host)
        || (!server.user.isEmpty() && !SFTPServer::isSafeLoginName(server.user)))
        return std::nullopt;
    // BatchMode keeps ssh from waiting for a password that nobody can type here, and "--" ends the
    // options before the destination.
    return common
        + QStringList{u"-p"_s,           QString::number(server.port), u"-o"_s, u"BatchMode=yes"_s, u"-o"_s,
                      u"ConnectTimeout=10"_s, u"--"_s, server.destination(),
                      command.isEmpty() ? RemoteTree::listCommand(path) : command};
}

namespace {

// Runs `command` on the server over ssh (the listing of `path` when empty):
// its result, or why ssh could not be run.
std::expected<ProcessResult, SFTPError> runOnServer(const SFTPServer& server, const QString& path,
                                                    const QString& command, const CancelToken& cancel)
{
    const std::optional<QStringList> arguments = findArguments(SSHOptions::common(server), server, path, command);
    if (!arguments)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"This server address or user name cannot be used with ssh."_s)));
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = *arguments;
    spec.cancel = cancel;
    ProcessResult result = ProcessRunner::run(spec);
    // Only a failed start is an error here. A run that exits with another status than 0 is handed
    // back as a result, for each caller to judge in its own way.
    if (!result.started)
        return std::unexpected(
            SFTPError::failed(PlatformError::posix(result.startError, SSHPrograms::ssh).localizedDescription()));
    return result;
}

} // namespace

std::expected<QString, SFTPError> find(const SFTPServer& server, const QString& path, const CancelToken& cancel)
{
    // The empty command makes findArguments choose the listing of the path.
    const std::expected<ProcessResult, SFTPError> ran = runOnServer(server, path, {}, cancel);
    if (!ran)
        return std::unexpected(ran.error());
    const ProcessResult& result = *ran;
    // An output that was cut would read as a tree with items missing, so it counts as a failure
    // too.
    if (!result.succeeded() || result.outputTruncated)
        return std::unexpected(SFTPError::failed(u"find"_s));
    // Every name's bytes kept, so a name that is not UTF-8 names its item.
    return FileOps::decodePath(result.standardOutput);
}

std::expected<FolderComparer::Tree, SFTPError> load(const SFTPServer& server, const QString& path,
                                                    const CancelToken& cancel)
{
    FolderComparer::Tree tree;
    // Paths relative to the folder, where the empty string is the folder itself. The levels may
    // run from {""} to {"a", "b"} and then {"a/x"}.
    QStringList level{QString()};
    while (!level.isEmpty()) {
        if (cancel.isCancelled())
            return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
        QStringList next;
        // With 450 folders the slices start at 0, 200 and 400, and mid cuts the last one to 50.
        for (qsizetype start = 0; start < level.size(); start += foldersPerRun) {
            const QStringList slice = level.mid(start, foldersPerRun);
            QStringList lines;
            for (const QString& relative : slice) {
                // "cd" and a bare "ls": given a path, sftp prints every name with the path in front.
                const QString absolute = relative.isEmpty() ? path : RemotePath::join(path, relative);
                lines << u"cd "_s + SFTPCommands::quoted(absolute) << u"ls -la"_s;
            }
            const std::expected<QString, SFTPError> output = run(server, lines, cancel);
            // The tree is empty and the slice holds just the empty path only in the first run, so
            // a folder missing deeper down keeps the error of its run.
            if (!output) {
                // sftp's "cd" into a folder that is not there: said in our words.
                if (tree.isEmpty() && slice == QStringList{QString()})
                    if (const std::optional<QString> missing = SSHFailure::missingFolder(output.error(), path))
                        return std::unexpected(SFTPError::failed(*missing, output.error().errorOutput));
                return std::unexpected(output.error());
            }
            const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(*output);
            // Listings are matched to folders by position alone. A different count would put
            // entries under the wrong folder and let listings[i] below run past the end.
            if (listings.size() != slice.size())
                return std::unexpected(
                    SFTPError::failed(Localizer::lookup(u"Could not list every folder on the server."_s)));
            const FolderComparer::Tree part = RemoteTree::tree(listings, slice, QDateTime::currentDateTimeUtc());
            for (auto entry = part.cbegin(); entry != part.cend(); ++entry)
                tree.insert(entry.key(), entry.value());
            // Listing order, so that the batches are the same from run to run.
            for (qsizetype i = 0; i < slice.size(); ++i)
                for (const RemoteEntry& entry : listings[i])
                    if (entry.kind == RemoteEntry::Kind::folder && !entry.name.startsWith(hiddenPrefix))
                        next << (slice[i].isEmpty() ? entry.name : slice[i] + u'/' + entry.name);
        }
        // One level deeper; the loop ends when a level holds no folder to enter.
        level = next;
    }
    return tree;
}

std::expected<Listed, SFTPError> list(const SFTPServer& server, const QString& path, const CancelToken& cancel)
{
    // The error of find is dropped, whatever it was. After a cancel load is still called, but it
    // sees the cancel before its first sftp run.
    if (const std::expected<QString, SFTPError> found = find(server, path, cancel))
        return Listed{RemoteTree::parse(*found), RemoteTree::folderOf(*found)};
    std::expected<FolderComparer::Tree, SFTPError> loaded = load(server, path, cancel);
    if (!loaded)
        return std::unexpected(loaded.error());
    return Listed{std::move(*loaded), std::nullopt};
}

std::expected<void, SFTPError> stillLeadsTo(const SFTPServer& server, const QString& path,
                                            const FolderIdentity& listed, const CancelToken& cancel)
{
    const std::expected<ProcessResult, SFTPError> ran =
        runOnServer(server, path, RemoteTree::identityCommand(path), cancel);
    if (!ran)
        return std::unexpected(ran.error());
    const ProcessResult& result = *ran;
    // Tested before the signal and the exit status, so that an ssh ended by the cancel is not
    // reported as a failed connection.
    if (result.cancelled)
        return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
    // 255 is ssh's own failure (no connection, a refused key); any other
    // status is the shell's: the path leads to no folder it can enter.
    if (result.signal != 0 || result.exitCode == 255) {
        // The last line is what the user reads, as ssh may print warnings before the reason; the
        // full text goes along as the error output.
        const QString said = QString::fromUtf8(result.standardError).trimmed();
        return std::unexpected(SFTPError{said.section(u'\n', -1), QString::fromUtf8(result.standardError), {}, true});
    }
    // A status such as 1 leaves this empty, and an empty optional never equals the listed
    // identity, so a folder that is gone fails in the same way as one that was swapped.
    const std::optional<FolderIdentity> now =
        result.exitCode == 0 ? RemoteTree::folderOf(FileOps::decodePath(result.standardOutput)) : std::nullopt;
    if (now == listed)
        return {};
    return std::unexpected(SFTPError::failed(localizedFormat(
        u"The server folder “%@” leads to another folder than when it was compared, so nothing was written."_s,
        {path})));
}

} // namespace RemoteTreeListing
