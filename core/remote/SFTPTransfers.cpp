#include "SFTPTransfers.h"

#include "RemotePath.h"
#include "RemoteReplace.h"
#include "SFTPCommands.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace SFTPTransfers {

QString newUUIDToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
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
    const QString replacedFolder = RemoteReplace::replacedPath(into, stamp);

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
        const QString staging = RemotePath::join(into, uploadStagingPrefix + token() + u'-' + item.name);
        if (!fitsBatchLine(staging))
            return std::nullopt;
        const QString target = RemotePath::join(into, item.name);
        lines.append(u"put "_s + (item.isFolder ? u"-r "_s : QString()) + u"-p "_s + quotedDotted(item.localPath)
                     + u' ' + quoted(staging));
        if (exists) {
            if (!replacedFolderMade) {
                lines.append(u"-mkdir "_s + quoted(RemotePath::join(into, replacedItemsFolderName)));
                lines.append(u"-mkdir "_s + quoted(replacedFolder));
                replacedFolderMade = true;
            }
            lines.append(u"rename "_s + quoted(target) + u' ' + quoted(RemotePath::join(replacedFolder, item.name)));
        }
        lines.append(u"rename "_s + quoted(staging) + u' ' + quoted(target));
    }
    return lines;
}

} // namespace SFTPTransfers
