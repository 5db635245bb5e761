#include "SFTPTransfers.h"

#include "RemotePath.h"
#include "RemoteReplace.h"
#include "SFTPCommands.h"

#include "core/platform/FileOps.h"
#include "core/platform/NameLimit.h"

#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The longest name most servers' file systems take, in bytes.
constexpr qsizetype sftpMaxNameBytes = 255;
// The part of a token that tells this run's replaced-items folder from others
// made in the same second.
constexpr qsizetype sftpRunSuffixLength = 8;

} // namespace

namespace SFTPTransfers {

QString newUUIDToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stagingName(const QString& token, const QString& name)
{
    const QString head = uploadStagingPrefix + token + u'-';
    const qsizetype room = sftpMaxNameBytes - head.toUtf8().size();
    return head + FileOps::decodePath(NameLimit::cut(FileOps::encodePath(name), std::max<qsizetype>(room, 1)));
}

std::optional<QStringList> uploadBatch(const QList<UploadItem>& items, const QString& into,
                                       const QSet<QString>& replacing, const QString& stamp,
                                       const TokenGenerator& token)
{
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quoted;
    using SFTPCommands::quotedDotted;

    if (!fitsBatchLine(into) || !fitsBatchLine(stamp))
        return std::nullopt;
    QString replacedFolder;

    QStringList lines{u"cd "_s + quotedDotted(into)};
    bool replacedFolderMade = false;
    for (const UploadItem& item : items) {
        if (!fitsBatchLine(item.localPath) || !fitsBatchLine(item.name))
            return std::nullopt;
        const bool exists = replacing.contains(item.name);
        if (item.isFolder && exists) {
            lines.append(u"put -r -p "_s + quotedDotted(item.localPath));
            continue;
        }
        const QString staging = RemotePath::join(into, stagingName(token(), item.name));
        if (!fitsBatchLine(staging))
            return std::nullopt;
        const QString target = RemotePath::join(into, item.name);
        lines.append(u"put "_s + (item.isFolder ? u"-r "_s : QString()) + u"-p "_s + quotedDotted(item.localPath)
                     + u' ' + quoted(staging));
        // "rename -l" asks for the plain rename, which refuses a taken name
        // (sftp's default replaces it): neither a kept original nor a file
        // that appeared after the listing is ever overwritten.
        if (exists) {
            if (!replacedFolderMade) {
                const QString run = stamp + u' ' + token().left(sftpRunSuffixLength);
                if (!fitsBatchLine(run))
                    return std::nullopt;
                replacedFolder = RemoteReplace::replacedPath(into, run);
                lines.append(u"-mkdir "_s + quoted(RemotePath::join(into, replacedItemsFolderName)));
                lines.append(u"mkdir "_s + quoted(replacedFolder));
                replacedFolderMade = true;
            }
            lines.append(u"rename -l "_s + quoted(target) + u' '
                         + quoted(RemotePath::join(replacedFolder, item.name)));
        }
        lines.append(u"rename -l "_s + quoted(staging) + u' ' + quoted(target));
    }
    return lines;
}

} // namespace SFTPTransfers
