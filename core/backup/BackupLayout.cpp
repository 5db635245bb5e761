/*
 * Works out where a task's snapshots lie and finds them again on disk. The task folder comes from
 * the destination and the task's name, and two checks tell whether that place collides with a
 * source or with another task. Snapshots are recognised by name: folderName writes the date, date
 * reads it back, and both snapshots and snapshot rely on that pair agreeing. Nothing is cached, so
 * each call that needs the disk reads it anew.
 */
#include "BackupLayout.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

// Used for writing and for reading names. It yields 17 characters, 10 for the day, a space and 6
// for the time, which is the length date tests for; change both together.
constexpr char16_t snapshotNameFormat[] = u"yyyy-MM-dd HHmmss";
// A manifest is small; anything beyond this is not one.
constexpr qint64 manifestLimit = qint64(16) << 20;

} // namespace

namespace BackupLayout {

QString taskFolderName(const QString& taskName)
{
    QString name = taskName;
    // "a/b" and "a:b" both become "a-b", so different task names can share a folder. That is why
    // sharedFolder compares the results of this function and not the names.
    name.replace(u'/', u'-').replace(u':', u'-');
    // "." and ".." would name the root folder or the destination itself: a
    // task proposed by another application must not write outside its folder.
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return QString::fromUtf16(fallbackTaskFolderName);
    return name;
}

QUrl taskFolder(const BackupTask& task)
{
    const QString destination = task.destinationPath;
    // "/mnt/disk" and "/mnt/disk/" have to give the same folder, so a slash is added only where
    // there is none.
    const QString root = destination.endsWith(u'/') ? QString(destination + QString::fromUtf16(rootName))
                                                    : QString(destination + u'/' + QString::fromUtf16(rootName));
    return QUrl::fromLocalFile(root + u'/' + taskFolderName(task.name));
}

std::optional<BackupProblem> problem(const BackupTask& task)
{
    using Kind = BackupProblem::Kind;
    if (task.sources.isEmpty())
        return BackupProblem::of(Kind::noSources);
    if (task.destinationPath.isEmpty())
        return BackupProblem::of(Kind::noDestination);
    const QUrl destination = task.destinationURL();
    const QUrl folder = taskFolder(task);
    for (const QString& source : task.sources) {
        const QUrl sourceURL = QUrl::fromLocalFile(source);
        // The source is held against the task folder, not the whole destination, so with the
        // destination "/mnt/d" a source "/mnt/d/photos" is not refused by the second test.
        if (FileMetadata::isInside(destination, sourceURL) || FileMetadata::isInside(sourceURL, folder))
            return BackupProblem::withPath(Kind::nested, source);
    }
    return std::nullopt;
}

std::optional<BackupProblem> sharedFolder(const BackupTask& task, const QList<BackupTask>& tasks)
{
    if (task.destinationPath.isEmpty())
        return std::nullopt;
    const QString name = taskFolderName(task.name);
    const QString destination = QDir::cleanPath(task.destinationPath);
    // The folder a link names is the folder: follow links.
    const auto here = FileStat::of(FileOps::encodePath(destination), true);
    for (const BackupTask& other : tasks) {
        // The task's own entry in the list has the same id and must not count as a rival.
        // Comparing names here also spares the disk access below for tasks that cannot collide.
        if (other.id == task.id || other.destinationPath.isEmpty() || taskFolderName(other.name) != name)
            continue;
        const QString otherDestination = QDir::cleanPath(other.destinationPath);
        const auto there = FileStat::of(FileOps::encodePath(otherDestination), true);
        // Reads as (here && there) ? identity : text. Both results must hold a value before either
        // is dereferenced, and a destination that is not connected has none.
        const bool same = here && there ? here->sameItem(*there) : destination == otherDestination;
        if (same)
            return BackupProblem::withPath(BackupProblem::Kind::sharedFolder, taskFolder(task).toLocalFile());
    }
    return std::nullopt;
}

QString folderName(const QDateTime& date)
{
    // The C locale keeps digits and layout independent of the user's settings, so a name written
    // under one language can be read under another.
    return QLocale::c().toString(date.toLocalTime(), QString::fromUtf16(snapshotNameFormat));
}

std::optional<QDateTime> date(const QString& fromFolderName)
{
    // Also turns away unfinished snapshots: with ".inprogress" the name has 28 characters.
    if (fromFolderName.size() != 17)
        return std::nullopt;
    const QDateTime parsed = QLocale::c().toDateTime(fromFolderName, QString::fromUtf16(snapshotNameFormat));
    // Only a name the formatter writes back unchanged is a snapshot name.
    if (!parsed.isValid() || folderName(parsed) != fromFolderName)
        return std::nullopt;
    // The name is read as local time and handed on in UTC.
    return parsed.toUTC();
}

std::optional<SnapshotInfo> manifest(const QUrl& snapshotFolder)
{
    const QByteArray path = BytePath::join(LocalURL::path(snapshotFolder), FileOps::encodePath(QString::fromUtf16(manifestName)));
    const auto bytes = FileOps::readSmallFile(path, manifestLimit);
    if (!bytes)
        return std::nullopt;
    return SnapshotInfo::decode(*bytes);
}

QList<Snapshot> snapshots(const QUrl& taskFolder)
{
    const QByteArray folder = LocalURL::path(taskFolder);
    // O_DIRECTORY makes the open fail when the path is something other than a folder, which then
    // reads as no snapshots.
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return {};
    QList<QByteArray> names;
    DirectoryReader reader(16 * 1024);
    // Names are copied out first and examined after the listing has ended. If the listing fails,
    // the names gathered so far are dropped, so a caller does not take a part for the whole.
    if (reader.read(fd.get(), [&](const char* name, unsigned char) {
            names.append(QByteArray(name));
            return true;
        }) == DirectoryReader::Outcome::failed)
        return {};
    QList<Snapshot> out;
    for (const QByteArray& raw : names) {
        const QString name = FileOps::decodePath(raw);
        const std::optional<QDateTime> parsed = date(name);
        if (!parsed)
            continue;
        const QUrl url = LocalURL::child(folder, raw);
        // A dated folder whose manifest cannot be read is still listed, just without its info.
        out.append(Snapshot{name, url, *parsed, manifest(url)});
    }
    std::stable_sort(out.begin(), out.end(), [](const Snapshot& a, const Snapshot& b) { return a.date > b.date; });
    return out;
}

std::optional<std::pair<QUrl, QString>> snapshot(const QUrl& containing)
{
    const QString path = QDir::cleanPath(containing.toLocalFile());
    // The walk below ends at "/", which only an absolute path is sure to reach.
    if (path.isEmpty() || path == u"/"_s || !path.startsWith(u'/'))
        return std::nullopt;
    QString candidate = path;
    // Climbs from the item towards "/" and stops at the first match. For "/mnt/d/Vorel
    // Backups/Docs/2024-01-02 030405/src/a.txt" it passes "a.txt" and "src", then accepts the
    // dated folder and returns "src/a.txt" as the inner path.
    while (candidate != u"/"_s) {
        const qsizetype slash = candidate.lastIndexOf(u'/');
        const QString name = candidate.mid(slash + 1);
        const QString parent = slash == 0 ? u"/"_s : candidate.left(slash);
        const qsizetype parentSlash = parent.lastIndexOf(u'/');
        const QString grandParent = parentSlash <= 0 ? u"/"_s : parent.left(parentSlash);
        const QString grandParentName = grandParent.mid(grandParent.lastIndexOf(u'/') + 1);
        // The name tests come first, so the disk is asked only about folders that already fit the
        // layout.
        if (date(name) && grandParentName == QString::fromUtf16(rootName)
            && FileStat::exists(FileOps::encodePath(candidate + u'/' + QString::fromUtf16(manifestName)))) {
            const QString relative = candidate == path ? QString() : path.mid(candidate.size() + 1);
            return std::pair{QUrl::fromLocalFile(candidate), relative};
        }
        candidate = parent;
    }
    return std::nullopt;
}

bool isBackupFolder(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.startsWith(u'/') || path == u"/"_s)
        return false;
    const QString root = QString::fromUtf16(rootName);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = path.left(slash);
    // Accepts the root folder itself or a direct child of it. A snapshot lies one level deeper and
    // is not matched by its position.
    if (path.mid(slash + 1) != root && parent.mid(parent.lastIndexOf(u'/') + 1) != root)
        return false;
    const std::expected<FileStat, int> stat = FileStat::of(FileOps::encodePath(path));
    return stat && stat->isDirectory();
}

} // namespace BackupLayout
