// The commands a pane carries out itself: opening several items and making
// new folders and text files.
#include "PaneModel.h"
#include "app/explorer/SnapshotGuard.h"

#include "app/fileops/ArchiveExtractor.h"
#include "app/fileops/FileUndo.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/PlatformError.h"
#include "core/platform/UniqueFd.h"
#include "app/quickbar/DefaultPrograms.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QUrl paneChild(const QUrl& folder, const QString& name)
{
    return LocalURL::child(LocalURL::path(folder), FileOps::encodePath(name));
}

// Something is at the URL, a final link followed (a dangling link is not).
bool existsFollowingLinks(const QUrl& url)
{
    return FileStat::of(LocalURL::path(url), true).has_value();
}

} // namespace

// A single item is left to openItem, so a lone folder is entered, while folders among several
// items are skipped. Archives are dealt with one by one inside the loop, and the remaining URLs
// are collected so that one call opens them together.
void PaneModel::open(const QList<FileItem>& items)
{
    if (items.size() == 1) {
        openItem(items.first());
        return;
    }
    QList<QUrl> others;
    for (const FileItem& item : items) {
        if (item.kind == ItemKind::folder)
            continue;
        if (ArchiveExtractor::canExtract(item.url)) {
            // A protected archive only sets the pane's read-only reason; the loop goes on, so the
            // other items still open.
            if (SnapshotGuard::protects(item.url))
                setReadOnlyReason(SnapshotGuard::reason());
            else
                ArchiveExtractor::extractInTask(item.url);
        } else {
            others.append(item.url);
        }
    }
    DefaultPrograms::open(others);
}

std::optional<QString> PaneModel::createNewFolder(const std::optional<QString>& named)
{
    // The lock is tested before the name, so in a locked folder even a bad name gets the lock's
    // reason, which is both kept on the pane and returned.
    if (SnapshotGuard::locksContents(url_)) {
        setReadOnlyReason(SnapshotGuard::reason());
        return SnapshotGuard::reason();
    }
    const QString name = named && !named->isEmpty() ? *named : localized(u"untitled folder"_s);
    if (name.contains(u'/'))
        return localized(u"Folder names cannot contain “/”."_s);

    QUrl candidate = paneChild(url_, name);
    // A dangling link does not count as taken here, so mkdir meets it and fails with EEXIST, which
    // is reported like other failures.
    if (existsFollowingLinks(candidate))
        candidate = paneChild(url_, UniqueName::make(name, url_, false, existsFollowingLinks));
    const QByteArray path = LocalURL::path(candidate);
    if (::mkdir(path.constData(), 0777) != 0) {
        // errno has to be read before another call can change it.
        const QString message = PlatformError::changingEntry(errno, path, true).localizedDescription();
        setErrorMessage(message);
        return message;
    }
    notifyFolderContentsChanged({url_}, {candidate});
    const QString actionName = localized(u"New Folder"_s);
    // The step runs after this method has returned, so it captures the final, possibly numbered
    // URL by value.
    FileUndo::shared().registerStep(actionName, [candidate, actionName] {
        return FileUndo::shared().trash({candidate}, actionName);
    });
    return std::nullopt;
}

std::optional<QString> PaneModel::createNewTextFile(const std::optional<QString>& named)
{
    if (SnapshotGuard::locksContents(url_)) {
        setReadOnlyReason(SnapshotGuard::reason());
        return SnapshotGuard::reason();
    }
    QString name = named && !named->isEmpty() ? *named : localized(u"untitled"_s);
    if (name.contains(u'/'))
        return localized(u"Names cannot contain “/”."_s);
    // The extension is added before the lookup below, so the name tested is the one that will be
    // created: "notes" is looked up as "notes.txt".
    if (FileMetadata::pathExtension(name).isEmpty())
        name += u".txt"_s;

    QUrl candidate = paneChild(url_, name);
    if (FileMetadata::exists(candidate))
        candidate = paneChild(url_, UniqueName::make(name, url_, true, FileMetadata::exists));
    const QByteArray path = LocalURL::path(candidate);
    // O_EXCL makes the open fail if something took the name after the check above, so an existing
    // file is neither reused nor emptied. The mode 0666 is narrowed by the process's umask.
    const UniqueFd file(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file.isOpen()) {
        const QString message = PlatformError::changingEntry(errno, path, true).localizedDescription();
        setErrorMessage(message);
        return message;
    }
    notifyFolderContentsChanged({url_}, {candidate});
    const QString actionName = localized(u"New Text File"_s);
    FileUndo::shared().registerStep(actionName, [candidate, actionName] {
        return FileUndo::shared().trash({candidate}, actionName);
    });
    return std::nullopt;
}
