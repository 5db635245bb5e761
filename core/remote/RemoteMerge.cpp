#include "RemoteMerge.h"

#include "RemotePath.h"
#include "RemoteReplace.h"
#include "SFTPTransfers.h"

#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/platform/UniqueFd.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The part of a token that tells one run's kept-items folder from others
// made in the same second.
constexpr qsizetype mergeRunSuffixLength = 8;

enum class LocalKind { file, folder, other };

// What the item at `path` is, links not followed; a chosen link to a file
// counts as the file (the user picked it), any other link as other. `seen`
// gets the item found there, from the same look.
LocalKind localKind(const QString& path, bool chosen, RemoteMerge::LocalItem& seen)
{
    const QByteArray bytes = FileOps::encodePath(path);
    const std::expected<FileStat, int> found = FileStat::of(bytes);
    seen = found ? RemoteMerge::LocalItem::of(*found) : RemoteMerge::LocalItem{};
    if (!found)
        return LocalKind::file; // the upload itself reports what is wrong
    if (found->isSymlink()) {
        struct stat info {};
        if (!chosen || ::stat(bytes.constData(), &info) != 0)
            return LocalKind::other;
        return S_ISREG(info.st_mode) ? LocalKind::file : LocalKind::other;
    }
    if (found->isDirectory())
        return LocalKind::folder;
    return found->isRegular() ? LocalKind::file : LocalKind::other;
}

// Whether everything below the folder is a readable folder or a readable
// plain file with a name the protocol carries, so that sending it whole
// leaves nothing out, follows no link and fails at no file it cannot open
// (that file fails alone instead).
// `below` gets everything the walk found there.
bool plainTree(const QString& folder, const std::function<bool(QStringView)>& carries, RemoteMerge::Planned& below)
{
    if (::access(FileOps::encodePath(folder).constData(), R_OK | X_OK) != 0)
        return false;
    const std::optional<QStringList> children = FileOps::childNames(folder);
    if (!children)
        return false;
    for (const QString& child : *children) {
        const QString path = folder + u'/' + child;
        RemoteMerge::LocalItem seen;
        const LocalKind kind = localKind(path, false, seen);
        below.insert(path, seen);
        if ((carries && !carries(child)) || kind == LocalKind::other ||
            (kind == LocalKind::folder && !plainTree(path, carries, below)) ||
            (kind == LocalKind::file && ::access(FileOps::encodePath(path).constData(), R_OK) != 0))
            return false;
    }
    return true;
}

QString joinRelative(const QString& relative, const QString& name)
{
    return relative.isEmpty() ? name : relative + u'/' + name;
}

QString fileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The path on the server, below the upload's folder, of the local `path`
// at or below one of `chosen` (each went up under its own name).
std::optional<QString> serverPath(const QStringList& chosen, const QString& path)
{
    const auto below =
        std::ranges::find_if(chosen, [&path](const QString& top) { return path == top || path.startsWith(top + u'/'); });
    if (below == chosen.cend())
        return std::nullopt;
    return fileName(*below) + path.mid(below->size());
}

} // namespace

namespace RemoteMerge {

LocalItem LocalItem::at(const QString& path)
{
    const std::expected<FileStat, int> found = FileStat::of(FileOps::encodePath(path));
    return found ? of(*found) : LocalItem{};
}

bool LocalItem::still(const FileStat& now) const
{
    if (!ChangeGuard::sameLocal(read, now))
        return false;
    return !now.isDirectory() || read.changed == now.changed || now.modified == now.changed;
}

Originals arrivedOriginals(const QStringList& chosen, const Planned& planned, const QStringList& kept,
                           const QSet<QString>& notArrived, const QSet<QString>& unconfirmed)
{
    Originals originals;
    const QSet<QString> keptSet(kept.cbegin(), kept.cend());
    // Adds to `going` what goes of the item; whether it goes whole.
    const std::function<bool(const QString&, QStringList&)> visit = [&](const QString& path, QStringList& going) {
        if (keptSet.contains(path))
            return false;
        const auto found = planned.constFind(path);
        if (found == planned.cend()) {
            originals.added.append(path);
            return false;
        }
        // Nothing tells what the server holds there: whatever stands here
        // now may not be what went up.
        if (unconfirmed.contains(path)) {
            originals.unconfirmed.append(path);
            return false;
        }
        // What the server holds there is not what was planned: what stands
        // here now, whatever it is, never went up as it is.
        if (notArrived.contains(path)) {
            originals.changed.append(path);
            return false;
        }
        const std::expected<FileStat, int> now = FileStat::of(FileOps::encodePath(path));
        if (!now) {
            going.append(path); // the Trash says what is wrong
            return true;
        }
        // Another item at the path, another kind, the file changed since it
        // was planned, or the folder renamed away and back: what went up may
        // not be what is here.
        if (!found->still(*now)) {
            originals.changed.append(path);
            return false;
        }
        if (!now->isDirectory()) {
            going.append(path);
            return true;
        }
        // A folder that cannot be listed now may hold anything: it stays.
        const std::optional<QStringList> children = FileOps::childNames(path);
        if (!children)
            return false;
        QStringList inside;
        bool whole = true;
        for (const QString& child : *children)
            whole = visit(path + u'/' + child, inside) && whole;
        if (whole)
            going.append(path);
        else
            going.append(inside);
        return whole;
    };
    for (const QString& path : chosen)
        visit(path, originals.going);
    return originals;
}

QSet<QString> notOnServer(const QStringList& chosen, const Planned& planned, const ServerTree& server,
                          const std::function<bool(const QString& local, const QString& onServer)>& asked)
{
    QSet<QString> missing;
    for (auto item = planned.cbegin(); item != planned.cend(); ++item) {
        const QString& path = item.key();
        const std::optional<QString> onServer = serverPath(chosen, path);
        if (!onServer || (asked && !asked(path, *onServer)))
            continue;
        const auto there = server.constFind(*onServer);
        using Kind = ChangeGuard::Listed::Kind;
        const Kind kind = item->read.isDirectory() ? Kind::folder : Kind::file;
        if (there == server.cend() || there->kind != kind)
            missing.insert(path);
    }
    return missing;
}

QSet<QString> unconfirmable(const QStringList& chosen, const Planned& planned,
                            const std::function<bool(QStringView name)>& shows)
{
    QSet<QString> unshown;
    for (const QString& path : planned.keys()) {
        const std::optional<QString> onServer = serverPath(chosen, path);
        if (onServer && !std::ranges::all_of(QStringView(*onServer).split(u'/'), shows))
            unshown.insert(path);
    }
    return unshown;
}

std::optional<QString> unopenable(const QString& local, const QString& shownAs)
{
    const UniqueFd file(::open(FileOps::encodePath(local).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.isOpen())
        return std::nullopt;
    return PlatformError::posix(errno, shownAs).localizedDescription();
}

QString runFolderName(const QString& stamp, const QString& token)
{
    return stamp + u' ' + token.left(mergeRunSuffixLength);
}

Planner::Planner(QString into, Lister lister, Options options)
    : into_(std::move(into)), lister_(std::move(lister)), options_(std::move(options))
{
    if (!options_.token)
        options_.token = SFTPTransfers::newUUIDToken;
    if (!options_.unopenable)
        options_.unopenable = unopenable;
    runFolder_ = RemotePath::join(RemotePath::join(into_, replacedItemsFolderName),
                                  runFolderName(options_.stamp, options_.token()));
}

std::expected<QList<Step>, QString> Planner::item(const QString& local, std::optional<RemoteEntry::Kind> existing,
                                                  const QString& name)
{
    QList<Step> steps;
    QString failure;
    if (!add(steps, local, name.isEmpty() ? fileName(local) : name, into_, QString(), existing, failure))
        return std::unexpected(failure);
    return steps;
}

QString Planner::staging(const QString& folder, const QString& name) const
{
    return RemotePath::join(folder, SFTPTransfers::stagingName(options_.token(), name));
}

void Planner::makeKeptFolders(QList<Step>& steps, const QString& relative)
{
    // The kept-items folder and the folders of `relative` inside it, each
    // made once: the first two by this run alone, so they must be new.
    if (madeKept_.isEmpty()) {
        steps.append(Step{Step::Kind::makeFolder, RemotePath::join(into_, replacedItemsFolderName), {}, {}, false, true});
        steps.append(Step{Step::Kind::makeFolder, runFolder_, {}, {}, false, false});
        madeKept_.insert(QString());
    }
    QString built;
    for (const QString& piece : relative.split(u'/', Qt::SkipEmptyParts)) {
        built = joinRelative(built, piece);
        if (madeKept_.contains(built))
            continue;
        steps.append(Step{Step::Kind::makeFolder, RemotePath::join(runFolder_, built), {}, {}, false, false});
        madeKept_.insert(built);
    }
}

bool Planner::add(QList<Step>& steps, const QString& local, const QString& name, const QString& folder,
                  const QString& relative, std::optional<RemoteEntry::Kind> existing, QString& failure)
{
    const QString target = RemotePath::join(folder, name);
    LocalItem seen;
    const LocalKind kind = localKind(local, relative.isEmpty(), seen);
    if (kind == LocalKind::other || (options_.carries && !options_.carries(name))) {
        leftOut_.append(local);
        return true;
    }
    if (kind == LocalKind::folder) {
        if (::access(FileOps::encodePath(local).constData(), R_OK | X_OK) != 0) {
            leftOut_.append(local);
            return true;
        }
        planned_.insert(local, seen);
        if (existing == RemoteEntry::Kind::folder)
            return merge(steps, local, target, joinRelative(relative, name), failure);
        newFolder(steps, local, target, existing.has_value(), relative);
        return true;
    }
    // Checked before anything is planned for it: a file that does not go
    // sets nothing aside, so it needs no kept-items folder either.
    if (const std::optional<QString> reason = options_.unopenable(local, joinRelative(relative, name))) {
        steps.append(Step{Step::Kind::failAlone, target, {}, local, false, false, *reason});
        return true;
    }
    const QString staged = staging(folder, name);
    steps.append(Step{Step::Kind::upload, staged, {}, local, false, false});
    planned_.insert(local, seen);
    if (existing) {
        makeKeptFolders(steps, relative);
        steps.append(Step{Step::Kind::setAside, target, RemotePath::join(RemotePath::join(runFolder_, relative), name),
                          {}, *existing == RemoteEntry::Kind::folder, false});
    }
    steps.append(Step{Step::Kind::place, staged, target, {}, false, false});
    return true;
}

void Planner::newFolder(QList<Step>& steps, const QString& local, const QString& target, bool replacing,
                        const QString& relative)
{
    const QString name = fileName(target);
    const QString folder = RemotePath::parent(target);
    const auto setAside = [&] {
        makeKeptFolders(steps, relative);
        steps.append(Step{Step::Kind::setAside, target, RemotePath::join(RemotePath::join(runFolder_, relative), name),
                          {}, false, false});
    };
    Planned below;
    if (options_.wholeNewFolders && plainTree(local, options_.carries, below)) {
        planned_.insert(below);
        const QString staged = staging(folder, name);
        steps.append(Step{Step::Kind::upload, staged, {}, local, true, false});
        if (replacing)
            setAside();
        steps.append(Step{Step::Kind::place, staged, target, {}, false, false});
        return;
    }
    if (replacing)
        setAside();
    steps.append(Step{Step::Kind::makeFolder, target, {}, {}, false, false});
    // Everything below a folder this run made is new.
    const QStringList children = FileOps::childNames(local).value_or(QStringList());
    const QString inside = joinRelative(relative, name);
    QString ignored;
    for (const QString& child : children)
        add(steps, local + u'/' + child, child, target, inside, std::nullopt, ignored);
}

bool Planner::merge(QList<Step>& steps, const QString& local, const QString& folder, const QString& relative,
                    QString& failure)
{
    const auto listed = lister_(folder);
    if (!listed) {
        failure = listed.error();
        return false;
    }
    QHash<QString, RemoteEntry::Kind> there;
    for (const RemoteEntry& entry : *listed)
        if (!entry.name.startsWith(uploadStagingPrefix))
            there.insert(entry.name, entry.kind);
    const QStringList children = FileOps::childNames(local).value_or(QStringList());
    for (const QString& child : children) {
        const auto found = there.constFind(child);
        const std::optional<RemoteEntry::Kind> existing =
            found == there.cend() ? std::nullopt : std::optional<RemoteEntry::Kind>(*found);
        if (!add(steps, local + u'/' + child, child, folder, relative, existing, failure))
            return false;
    }
    return true;
}

} // namespace RemoteMerge
