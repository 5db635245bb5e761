/*
 * Writes uploads as sftp batch lines. uploadBatch asks a RemoteMerge planner for the steps of each
 * item, turns each step into a line through stepLine, and records beside the lines what is needed
 * to interpret a run that stopped early; folderLister supplies the planner with server listings.
 * For a large folder, folderShares splits the single recursive put into groups of lines, and
 * FolderTimes prepares the line that restores the folder's times afterwards. userItem translates
 * staging paths back into the user's own paths.
 */
#include "SFTPTransfers.h"

#include "SFTPCommands.h"
#include "SFTPListing.h"

#include "core/localization/Localizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/NameLimit.h"
#include "core/remote/RemotePath.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The longest name most servers' file systems take, in bytes.
constexpr qsizetype sftpMaxNameBytes = 255;

QString lineBreakRefusal()
{
    return Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s);
}

// The sftp line of one step; nothing when one of its paths would break the line.
std::optional<QString> stepLine(const RemoteMerge::Step& step)
{
    using Kind = RemoteMerge::Step::Kind;
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quotedDotted;
    // All three paths are tested whatever the kind of step, so a line is never built from a path
    // that would split it in two.
    if (!fitsBatchLine(step.path) || !fitsBatchLine(step.target) || !fitsBatchLine(step.local))
        return std::nullopt;
    switch (step.kind) {
    // A leading "-" tells sftp's batch mode to go on when the command fails, so a folder that may
    // already be there does not stop the run.
    case Kind::makeFolder: return (step.mayExist ? u"-mkdir "_s : u"mkdir "_s) + quotedDotted(step.path);
    case Kind::upload:
        return u"put "_s + (step.isFolder ? u"-r "_s : QString()) + u"-p "_s + quotedDotted(step.local) + u' '
            + quotedDotted(step.path);
    // "rename -l" asks for the plain rename, which refuses a taken name
    // (sftp's default replaces it): neither a kept original nor an item
    // that appeared after the listing is ever overwritten.
    case Kind::setAside:
    case Kind::place: return u"rename -l "_s + quotedDotted(step.path) + u' ' + quotedDotted(step.target);
    // An empty string, unlike nullopt, is no refusal. uploadBatch handles this kind before it
    // calls stepLine.
    case Kind::failAlone: return QString(); // nothing is sent for it
    }
    return std::nullopt;
}

// The plain files below a local folder and their bytes, links and other
// kinds passed over; nothing when a folder below cannot be read.
std::optional<std::pair<qsizetype, qint64>> plainFilesBelow(const QByteArray& folder)
{
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return std::nullopt;
    qsizetype files = 0;
    qint64 bytes = 0;
    bool readable = true;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info {};
        // lstat does not follow links, so a link to a folder is never entered and cannot lead the
        // recursion in circles. An item that can no longer be examined is left out of the count.
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            ++files;
            bytes += info.st_size;
        } else if (S_ISDIR(info.st_mode)) {
            const auto below = plainFilesBelow(path);
            if (!below) {
                // Leaves the loop instead of returning, so that the listing is still closed below.
                readable = false;
                break;
            }
            files += below->first;
            bytes += below->second;
        }
    }
    ::closedir(listing);
    if (!readable)
        return std::nullopt;
    return std::pair{files, bytes};
}

} // namespace

namespace SFTPTransfers {

std::optional<FolderShares> folderShares(const QString& local, const QString& staging, qsizetype filesPerShare,
                                         qsizetype shareLimit)
{
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quotedDotted;
    const QByteArray folder = FileOps::encodePath(local);
    struct stat own {};
    // stat follows links here, so a chosen path that is itself a link to a folder is accepted; the
    // items inside are examined with lstat.
    if (!fitsBatchLine(local) || !fitsBatchLine(staging) || ::stat(folder.constData(), &own) != 0
        || !S_ISDIR(own.st_mode))
        return std::nullopt;
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    // readdir gives no fixed order; sorting by bytes makes the same folder give the same shares
    // each time.
    std::ranges::sort(names);

    FolderShares made;
    made.make = u"mkdir "_s + quotedDotted(staging);
    // Only the nine permission bits are sent, in octal: a folder of mode 0755 gives "chmod 755".
    made.finish = u"chmod "_s + QString::number(own.st_mode & 0777, 8) + u' ' + quotedDotted(staging);
    // Each top-level item as a share of its own first, then joined.
    QList<FolderShares::Share> units;
    qsizetype files = 0;
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        const QString decoded = FileOps::decodePath(name);
        // A name that does not come back as the same bytes cannot be written in a line.
        if (FileOps::encodePath(decoded) != name || !fitsBatchLine(decoded))
            return std::nullopt;
        struct stat info {};
        // Unlike in plainFilesBelow, an item that cannot be examined here ends the split, since
        // its line depends on its kind.
        if (::lstat(path.constData(), &info) != 0)
            return std::nullopt;
        const QString from = quotedDotted(FileOps::decodePath(path));
        const QString to = quotedDotted(staging + u'/' + decoded);
        if (S_ISREG(info.st_mode)) {
            units.append({{u"put -p "_s + from + u' ' + to}, info.st_size, 1});
        } else if (S_ISDIR(info.st_mode)) {
            const auto below = plainFilesBelow(path);
            if (!below)
                return std::nullopt;
            // The pair holds files first and bytes second, while Share takes bytes first. An empty
            // subfolder counts no files but still has its line, so it is created on the server.
            units.append({{u"put -r -p "_s + from + u' ' + to}, below->second, below->first});
        } else {
            // Must skip the addition below, which reads the unit just appended; for a link that
            // would be the previous item's, or none at all.
            continue;
        }
        files += units.last().files;
    }
    if (files < 2 * filesPerShare)
        return std::nullopt;
    const qsizetype limit = std::max<qsizetype>(shareLimit, 1);
    // The division rounds up. With 1001 files, filesPerShare 100 and shareLimit 4, least is 1004 /
    // 4 = 251, so single files make three shares of 251 and one of 248. A shareLimit of zero or
    // less counts as 1, which also avoids dividing by zero.
    const qsizetype least = std::max(filesPerShare, (files + limit - 1) / limit);
    FolderShares::Share share;
    // Units are joined in order and never split. With least 100, units of 10, 300 and 5 files give
    // one share of 310 and a last one of 5.
    for (const FolderShares::Share& unit : units) {
        share.lines += unit.lines;
        share.files += unit.files;
        share.bytes += unit.bytes;
        if (share.files >= least)
            made.shares.append(std::exchange(share, {}));
    }
    // Tests the lines, not the file count, so that trailing empty subfolders are not lost.
    if (!share.lines.isEmpty())
        made.shares.append(share);
    // Happens when one subfolder holds nearly everything: a single share would gain nothing over
    // the plain recursive put.
    if (made.shares.size() < 2)
        return std::nullopt;
    return made;
}

FolderTimes::FolderTimes(const QString& local, const QString& staging)
    : dir_(QDir::tempPath() + u"/vorel-times-XXXXXX"_s)
{
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quotedDotted;
    // Each early return leaves line_ empty, which is how a caller learns that the times cannot be
    // set.
    struct stat own {};
    if (!dir_.isValid() || ::stat(FileOps::encodePath(local).constData(), &own) != 0 || !S_ISDIR(own.st_mode))
        return;
    const QString name = staging.section(u'/', -1);
    const QString standIn = dir_.path() + u'/' + name;
    const QByteArray standInPath = FileOps::encodePath(standIn);
    const timespec times[2] = {own.st_atim, own.st_mtim};
    if (name.isEmpty() || ::mkdir(standInPath.constData(), 0700) != 0
        || ::utimensat(AT_FDCWD, standInPath.constData(), times, 0) != 0)
        return;
    QString into = RemotePath::parent(staging);
    if (into.isEmpty())
        into = u"."_s;
    if (!fitsBatchLine(standIn) || !fitsBatchLine(into))
        return;
    // Onto a folder that exists, sftp's put adds the source's last part to it.
    line_ = u"put -r -p "_s + quotedDotted(standIn) + u' ' + quotedDotted(into);
}

QString newUUIDToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stagingName(const QString& token, const QString& name)
{
    const QString head = uploadStagingPrefix + token + u'-';
    // Counted in bytes, as the limit is. The default token has 36 characters, so the head takes 10
    // + 36 + 1 = 47 bytes and leaves 208 for the name. The floor of 1 below keeps the limit
    // positive when a token fills the room.
    const qsizetype room = sftpMaxNameBytes - head.toUtf8().size();
    return head + FileOps::decodePath(NameLimit::cut(FileOps::encodePath(name), std::max<qsizetype>(room, 1)));
}

RemoteMerge::Lister folderLister(BatchRun run)
{
    return [run = std::move(run)](const QString& folder) -> std::expected<QList<RemoteEntry>, QString> {
        if (!SFTPCommands::fitsBatchLine(folder))
            return std::unexpected(lineBreakRefusal());
        // A bare "ls": given a path, sftp prints every name with the path in front.
        const std::expected<QString, QString> output = run({u"cd "_s + SFTPCommands::quotedDotted(folder), u"ls -la"_s});
        if (!output)
            return std::unexpected(output.error());
        const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(*output);
        // One "ls" must give exactly one listing. Taking unreadable output for an empty folder
        // would make the planner believe that every name there is free.
        if (listings.size() != 1)
            return std::unexpected(Localizer::lookup(u"Could not list every folder on the server."_s));
        return listings.first();
    };
}

std::expected<UploadBatch, QString> uploadBatch(const QList<UploadItem>& items, const QString& into,
                                                const QHash<QString, RemoteEntry::Kind>& replacing,
                                                const QString& stamp, const RemoteMerge::Lister& lister,
                                                const TokenGenerator& token)
{
    using SFTPCommands::fitsBatchLine;

    if (!fitsBatchLine(into) || !fitsBatchLine(stamp))
        return std::unexpected(lineBreakRefusal());
    // A name the listing cannot show is left out as one a line cannot carry.
    const auto carries = [](QStringView name) { return fitsBatchLine(name) && SFTPListing::shows(name); };
    // One planner serves all items, so leftOut and planned, read after the loop, cover the whole
    // upload.
    RemoteMerge::Planner planner(into, lister, RemoteMerge::Options{stamp, true, token, carries});
    UploadBatch batch;
    batch.lines.append(u"cd "_s + SFTPCommands::quotedDotted(into));
    // The slash is part of the prefix, so "/srv" matches "/srv/a" but not "/srv2/a", and the root
    // does not become "//". Cutting it turns "/srv/docs/a.txt" into "docs/a.txt".
    const QString below = into.endsWith(u'/') ? into : into + u'/';
    for (const UploadItem& item : items) {
        // An item whose own name breaks a line is left out by the planner.
        if (!fitsBatchLine(QFileInfo(item.localPath).path()))
            return std::unexpected(lineBreakRefusal());
        const auto found = replacing.constFind(item.name);
        // No entry in `replacing` means that the item takes the place of nothing.
        const std::optional<RemoteEntry::Kind> existing =
            found == replacing.cend() ? std::nullopt : std::optional<RemoteEntry::Kind>(*found);
        const auto steps = planner.item(item.localPath, existing, item.name);
        // A planning error drops the whole batch, including the lines of earlier items; nothing
        // has been sent at this point.
        if (!steps)
            return std::unexpected(steps.error());
        QString last;
        for (const RemoteMerge::Step& step : *steps) {
            // A file that cannot be opened fails alone; the rest of its item goes.
            if (step.kind == RemoteMerge::Step::Kind::failAlone) {
                batch.failed.append(
                    {step.path.startsWith(below) ? step.path.mid(below.size()) : step.path, step.reason});
                // Skips the update of `last`, so itemEnds names only lines that are really in the
                // batch.
                continue;
            }
            const std::optional<QString> line = stepLine(step);
            if (!line)
                return std::unexpected(lineBreakRefusal());
            batch.lines.append(*line);
            if (step.kind == RemoteMerge::Step::Kind::upload)
                batch.staged.append({step.path, step.isFolder, step.isFolder ? step.local : QString()});
            if (step.kind == RemoteMerge::Step::Kind::place) {
                const QString target = step.target.startsWith(below) ? step.target.mid(below.size()) : step.target;
                // Keyed by the exact text of the line, so the entry can be found from the line at
                // which a run stopped.
                batch.places.insert(*line, target);
                batch.stagedItems.insert(step.path, target);
            }
            last = *line;
        }
        // Appended for each item, even when it is empty, so that indexes in itemEnds match those
        // in `items`.
        batch.itemEnds.append(last);
    }
    batch.leftOut = planner.leftOut();
    for (const QString& path : std::as_const(batch.leftOut)) {
        const QString name = path.section(u'/', -1);
        // The first test sets aside names that a batch line cannot carry, which are left out for a
        // different reason.
        if (fitsBatchLine(name) && !SFTPListing::shows(name))
            batch.unshown.append(path);
    }
    batch.planned = planner.planned();
    return batch;
}

std::optional<QString> userItem(const QHash<QString, QString>& stagedItems, const QString& serverPath)
{
    for (auto staged = stagedItems.cbegin(); staged != stagedItems.cend(); ++staged) {
        if (serverPath == staged.key())
            return staged.value();
        // The added slash keeps a staging name from matching a longer one that begins the same.
        // With "/srv/.vorel-up-T-docs" standing for "docs", the path
        // "/srv/.vorel-up-T-docs/x/a.txt" gives "docs" + "/x/a.txt".
        if (serverPath.startsWith(staged.key() + u'/'))
            return staged.value() + serverPath.mid(staged.key().size());
    }
    return std::nullopt;
}

} // namespace SFTPTransfers
