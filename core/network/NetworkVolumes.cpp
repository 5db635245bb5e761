/*
 * Keeps a record of the mounted network shares and answers which share a path belongs to.
 * sharesOf() turns mount-table entries and gvfs mounts into Share values; refreshNetworkVolumes()
 * replaces the current list with a fresh one and moves vanished shares to gone_, where share() can
 * still find them. The instance from shared() refreshes itself on mount events. Queries compare
 * the path as spelled first and turn to the canonical path second. lock_ guards current_, gone_
 * and spellings_, and the sources are called without holding it. mountedVolume() bypasses the
 * record and matches a server address against shares.
 */
#include "NetworkVolumes.h"

#include "core/filemodel/StandardizedURL.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountEvents.h"

#include <QObject>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView gvfsFuseType = "fuse.gvfsd-fuse";

bool isGvfs(const QString& fileSystem)
{
    return fileSystem == QLatin1StringView(gvfsFuseType);
}

// gvfs lists its mounts only while its FUSE mount is there; without it GIO is never asked.
bool gvfsFuseIsMounted(const QList<MountEntry>& mounts)
{
    return std::any_of(mounts.begin(), mounts.end(),
                       [](const MountEntry& entry) { return entry.fileSystemType == gvfsFuseType; });
}

QString gvfsScheme(const NetworkVolumes::Share& share)
{
    return QUrl(share.source).scheme().toLower();
}

QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// True for the mount point itself and for what lies below it. The character after the prefix must
// be a slash, so "/mnt/nas2" is not inside "/mnt/nas"; the root already ends in its slash and is
// let through. Equality is tested first, so the index is in range.
bool containsPath(const QString& mountPoint, const QString& path)
{
    return path == mountPoint
        || (path.startsWith(mountPoint) && (mountPoint == u"/" || path.at(mountPoint.size()) == u'/'));
}

// "/media/films/" becomes "media/films", and a path of slashes alone becomes empty, which
// mountedVolume() reads as the whole server.
QString trimmedOfSlashes(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == u'/')
        ++start;
    while (end > start && path.at(end - 1) == u'/')
        --end;
    return path.mid(start, end - start);
}

// Strict mode refuses malformed text where tolerant mode would correct it, and a text without a
// scheme is refused too, so callers get a full address or nothing.
std::optional<QUrl> validURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// ---------------------------------------------------------------- Share

QString NetworkVolumes::Share::id() const
{
    // The folder path identifies a share: it is the key of gone_ and what refreshes compare. A
    // different server mounted on the same folder therefore has the same id.
    return mountPoint.toLocalFile();
}

std::optional<QUrl> NetworkVolumes::Share::serverURL() const
{
    if (fileSystem == u"cifs" || fileSystem == u"smb3")
        return validURL(u"smb:"_s + source);
    if (fileSystem == u"nfs" || fileSystem == u"nfs4") {
        const qsizetype colon = source.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        return validURL(u"nfs://"_s + source.left(colon) + source.mid(colon + 1));
    }
    if (fileSystem == u"davfs")
        return validURL(source);
    if (isGvfs(fileSystem)) {
        const QString scheme = gvfsScheme(*this);
        if (scheme == u"smb" || scheme == u"afp" || scheme == u"nfs")
            return validURL(source);
        if (scheme == u"dav" || scheme == u"davs")
            return validURL((scheme == u"dav" ? u"http"_s : u"https"_s) + source.mid(scheme.size()));
    }
    // Other kinds, such as sshfs, have no server address, and mountedVolume() passes over them.
    return std::nullopt;
}

QString NetworkVolumes::Share::kindLabel() const
{
    QString kind = fileSystem;
    // A gvfs share is named after its protocol, not after FUSE, so an SMB share reads "SMB"
    // whether the kernel or gvfs mounted it.
    if (isGvfs(fileSystem) && !gvfsScheme(*this).isEmpty())
        kind = gvfsScheme(*this);
    if (kind == u"cifs" || kind == u"smb3" || kind == u"smb")
        return u"SMB"_s;
    if (kind == u"nfs" || kind == u"nfs4")
        return u"NFS"_s;
    if (kind == u"davfs" || kind == u"dav" || kind == u"davs")
        return u"WebDAV"_s;
    if (kind == u"afp")
        return u"AFP"_s;
    // Any other type is shown in capitals: "ceph" becomes "CEPH".
    return kind.toUpper();
}

std::optional<QString> NetworkVolumes::Share::hostLabel() const
{
    // The account appears only together with a host, as in "anna@nas".
    if (!host)
        return std::nullopt;
    if (account)
        return *account + u'@' + *host;
    return host;
}

// ---------------------------------------------------------------- parsing

NetworkVolumes::MountSource NetworkVolumes::parseMountSource(const QString& source, const QString& fileSystem)
{
    Q_UNUSED(fileSystem)
    MountSource parsed;
    // Three forms are tried in turn: "//host/share", a URL with a host, and "host:path". A source
    // that fits none leaves host and account unset.
    if (source.startsWith(u"//")) {
        // value(0) gives empty text for a source of slashes alone, where indexing the empty list
        // would be out of range.
        const QStringList pieces = source.mid(2).split(u'/', Qt::SkipEmptyParts);
        const QString authority = pieces.value(0);
        // The last '@' splits user from host, so an '@' inside the user part does not end up in
        // the host.
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at < 0) {
            // A cifs source carries no user name on Linux (it is a mount
            // option), so no account is guessed here.
            parsed.host = percentDecoded(authority);
            return parsed;
        }
        parsed.host = percentDecoded(authority.mid(at + 1));
        QString user = authority.left(at);
        // Without a ";" lastIndexOf() gives -1 and the whole text is kept. From
        // "//office;anna@nas/media" the user part "office;anna" is reduced to "anna".
        user = user.mid(user.lastIndexOf(u';') + 1); // a domain before ";"
        user = user.section(u':', 0, 0);             // never a password
        if (!user.isEmpty())
            parsed.account = percentDecoded(user);
        return parsed;
    }
    if (const QUrl url(source); url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        parsed.host = url.host();
        if (!url.userName().isEmpty())
            parsed.account = url.userName();
        return parsed;
    }
    if (const qsizetype colon = source.indexOf(u':'); colon >= 0) {
        // host:/export (nfs), user@host:path (sshfs)
        const QString login = source.left(colon);
        const qsizetype at = login.lastIndexOf(u'@');
        // Without an '@' the index is -1, so no account is set and the host is the whole login.
        // "anna@nas:/home" gives account "anna" and host "nas".
        if (at > 0)
            parsed.account = login.left(at);
        if (!login.mid(at + 1).isEmpty())
            parsed.host = login.mid(at + 1);
    }
    return parsed;
}

bool NetworkVolumes::isNetworkFileSystem(const QByteArray& type)
{
    // Types must match exactly, including case. The gvfs FUSE type counts as a network file system
    // here, though sharesOf() leaves its entry out.
    static const QByteArray types[] = {"cifs",       "smb3",        "nfs",   "nfs4",         "ceph",
                                       "fuse.sshfs", "fuse.rclone", "davfs", "fuse.gvfsd-fuse"};
    for (const QByteArray& network : types)
        if (type == network)
            return true;
    return false;
}

// Lists the visible network shares: mount-table entries in table order, then the gvfs mounts. The
// order matters, as lookups return the first share that fits.
QList<NetworkVolumes::Share> NetworkVolumes::sharesOf(const QList<MountEntry>& mounts,
                                                       const QList<GvfsMount>& gvfsMounts)
{
    QList<Share> shares;
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const MountEntry& entry = mounts.at(i);
        // The gvfs FUSE mount stands for the gvfs mounts listed below it.
        if (!isNetworkFileSystem(entry.fileSystemType) || entry.fileSystemType == gvfsFuseType)
            continue;
        // A later mount on the same folder hides this one.
        bool hidden = false;
        // Every later entry counts, not just network ones, so a local disk mounted over a share's
        // folder also hides the share. This relies on the table being in mount order.
        for (qsizetype j = i + 1; j < mounts.size() && !hidden; ++j)
            hidden = mounts.at(j).mountPoint == entry.mountPoint;
        if (hidden)
            continue;
        Share share;
        share.mountPoint = LocalURL::fromPath(entry.mountPoint);
        share.source = QString::fromUtf8(entry.source);
        share.fileSystem = QString::fromUtf8(entry.fileSystemType);
        const MountSource parsed = parseMountSource(share.source, share.fileSystem);
        share.host = parsed.host;
        share.account = parsed.account;
        shares.append(share);
    }
    for (const GvfsMount& mount : gvfsMounts) {
        Share share;
        share.mountPoint = LocalURL::fromPath(mount.mountPoint);
        share.source = mount.rootURI;
        // The FUSE type marks the share as gvfs, which makes serverURL() and kindLabel() go by the
        // scheme of its source.
        share.fileSystem = QString::fromLatin1(gvfsFuseType);
        const MountSource parsed = parseMountSource(share.source, share.fileSystem);
        share.host = parsed.host;
        share.account = parsed.account;
        shares.append(share);
    }
    return shares;
}

// ---------------------------------------------------------------- the record

NetworkVolumes::Sources NetworkVolumes::systemSources()
{
    // The sources are functions, so each refresh reads the system anew, and a record can be built
    // on other sources through the constructor.
    Sources sources;
    sources.mounts = [] { return MountTable::current(); };
    // Only our own gvfs FUSE mount means our session's gvfs runs; GIO is
    // never loaded for another user's or a stale one.
    sources.gvfsMounts = [](const QList<MountEntry>& mounts) {
        const QByteArray ours = GvfsMounts::fuseFolder();
        const bool runs = std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& entry) {
            return entry.fileSystemType == gvfsFuseType && entry.mountPoint == ours;
        });
        return runs ? GvfsMounts::current() : QList<GvfsMount>();
    };
    sources.canonicalPath = [](const QString& path) {
        // The path is encoded for the FileOps call and its result decoded again, so the record
        // itself deals in QString only.
        return FileOps::decodePath(FileOps::canonicalPath(FileOps::encodePath(path)));
    };
    return sources;
}

NetworkVolumes::NetworkVolumes(Sources sources)
    : sources_(std::move(sources))
{
    // Fills the record at once, so queries work before the first mount event.
    refreshNetworkVolumes();
}

NetworkVolumes& NetworkVolumes::shared()
{
    // A static local is initialised once even when threads race for the first call. The object is
    // never deleted, so the callbacks below can hold its plain pointer.
    static NetworkVolumes* instance = [] {
        auto* made = new NetworkVolumes(systemSources());
        MountEvents& events = MountEvents::shared();
        QObject::connect(&events, &MountEvents::mountsChanged, &events,
                         [made](const QList<MountEntry>&, const QList<MountEntry>& unmounted) {
                             // The refresh comes first because noteUnmounted() skips shares still
                             // in current_; in the other order it would test against the list from
                             // before the unmount.
                             made->refreshNetworkVolumes();
                             made->noteUnmounted(unmounted);
                         });
        // gvfs mounts come and go below one FUSE mount, so they are watched separately from the
        // mount table.
        GvfsMounts::addObserver([made] { made->refreshNetworkVolumes(); });
        return made;
    }();
    return *instance;
}

void NetworkVolumes::refreshNetworkVolumes()
{
    // The sources are read before the lock is taken, so a slow read does not hold up queries on
    // other threads. A source that is not set counts as an empty list.
    const QList<MountEntry> mounts = sources_.mounts ? sources_.mounts() : QList<MountEntry>();
    QList<GvfsMount> gvfsMounts;
    if (gvfsFuseIsMounted(mounts) && sources_.gvfsMounts)
        gvfsMounts = sources_.gvfsMounts(mounts);
    const QList<Share> fresh = sharesOf(mounts, gvfsMounts);

    std::lock_guard guard(lock_);
    // A share whose folder is missing from the fresh list is kept in gone_ with its last known
    // details.
    for (const Share& old : std::as_const(current_)) {
        const bool stays =
            std::any_of(fresh.begin(), fresh.end(), [&](const Share& share) { return share.id() == old.id(); });
        if (!stays)
            gone_.insert(old.id(), old);
    }
    // A share that is mounted again leaves gone_, so no id is in both current_ and gone_.
    for (const Share& share : fresh)
        gone_.remove(share.id());
    current_ = fresh;
    // A mount change can alter what a path resolves to, so remembered canonical paths are dropped.
    spellings_.clear();
}

// Records shares from the list of unmounted entries, which also catches one that was mounted and
// unmounted between two refreshes. gvfs shares are not among them; they reach gone_ through the
// refresh.
void NetworkVolumes::noteUnmounted(const QList<MountEntry>& unmounted)
{
    const QList<Share> left = sharesOf(unmounted, {});
    std::lock_guard guard(lock_);
    for (const Share& share : left)
        if (std::none_of(current_.cbegin(), current_.cend(), [&](const Share& mounted) { return mounted.id() == share.id(); }))
            gone_.insert(share.id(), share);
}

// Returns a copy so callers can walk the list without holding lock_ while a refresh replaces it.
QList<NetworkVolumes::Share> NetworkVolumes::currentCopy() const
{
    std::lock_guard guard(lock_);
    return current_;
}

QList<NetworkVolumes::Share> NetworkVolumes::shares() const
{
    return currentCopy();
}

QHash<QString, NetworkVolumes::Share> NetworkVolumes::goneShares() const
{
    std::lock_guard guard(lock_);
    return gone_;
}

QString NetworkVolumes::canonicalPath(const QString& of) const
{
    {
        // The lock is held for the cache lookup and again for the insert, but not while the path
        // is resolved. Two threads may thus resolve the same path at once; the later insert
        // replaces the earlier.
        std::lock_guard guard(lock_);
        if (const auto found = spellings_.constFind(of); found != spellings_.cend())
            return *found;
    }
    const QString canonical = sources_.canonicalPath ? sources_.canonicalPath(of) : of;
    std::lock_guard guard(lock_);
    spellings_.insert(of, canonical);
    return canonical;
}

// A text-only test of whether a path equals or lies below a mount point when case is ignored, as
// "/mnt/NAS/a" does for "/mnt/nas". shareContaining() and isMountPoint() resolve a path only after
// this hint.
bool NetworkVolumes::hasCaseHint(const QString& path, const QList<Share>& shares)
{
    for (const Share& share : shares) {
        const QString mountPoint = share.id();
        if (path.compare(mountPoint, Qt::CaseInsensitive) == 0)
            return true;
        if (path.size() > mountPoint.size() && path.startsWith(mountPoint, Qt::CaseInsensitive)
            && path.at(mountPoint.size()) == u'/')
            return true;
    }
    return false;
}

bool NetworkVolumes::isOnShare(const QUrl& url) const
{
    return shareContaining(url).has_value();
}

std::optional<NetworkVolumes::Share> NetworkVolumes::shareContaining(const QUrl& url) const
{
    const QString path = StandardizedURL::path(url);
    if (path.isEmpty())
        return std::nullopt;
    const QList<Share> shares = currentCopy();
    const auto containing = [&](const QString& wanted) -> std::optional<Share> {
        for (const Share& share : shares)
            if (containsPath(share.id(), wanted))
                return share;
        return std::nullopt;
    };
    // The spelling as given is tried first, so a path that matches exactly needs no resolving.
    if (std::optional<Share> found = containing(path))
        return found;
    if (!hasCaseHint(path, shares))
        return std::nullopt;
    const QString canonical = canonicalPath(path);
    // An unchanged spelling has already failed above, so a second search could find nothing new.
    if (canonical == path)
        return std::nullopt;
    return containing(canonical);
}

// Works like shareContaining(), but the path must be the share's folder itself, not something
// below it.
bool NetworkVolumes::isMountPoint(const QUrl& url) const
{
    const QString path = StandardizedURL::path(url);
    if (path.isEmpty())
        return false;
    const QList<Share> shares = currentCopy();
    const auto isOne = [&](const QString& wanted) {
        return std::any_of(shares.begin(), shares.end(), [&](const Share& share) { return share.id() == wanted; });
    };
    if (isOne(path))
        return true;
    if (!hasCaseHint(path, shares))
        return false;
    const QString canonical = canonicalPath(path);
    return canonical != path && isOne(canonical);
}

// Unlike the other queries, this also finds shares that are no longer mounted, and it resolves the
// path without asking for a case hint. canonicalPath() takes lock_ itself, so it is called before
// the loop locks.
std::optional<NetworkVolumes::Share> NetworkVolumes::share(const QUrl& mountedAt) const
{
    const QString path = StandardizedURL::path(mountedAt);
    if (path.isEmpty())
        return std::nullopt;
    const QString canonical = canonicalPath(path);
    // The given spelling is looked up in both current_ and gone_ before the canonical one is
    // tried; within each spelling, a mounted share comes before a gone one.
    for (const QString& wanted : {path, canonical}) {
        std::lock_guard guard(lock_);
        for (const Share& share : std::as_const(current_))
            if (share.id() == wanted)
                return share;
        if (const auto found = gone_.constFind(wanted); found != gone_.cend())
            return *found;
    }
    return std::nullopt;
}

std::optional<QUrl> NetworkVolumes::mountedVolume(const QUrl& server)
{
    // Reads the mounts straight from the system, so the answer does not depend on whether the
    // shared record has seen the latest event.
    const Sources sources = systemSources();
    const QList<MountEntry> mounts = sources.mounts();
    return mountedVolume(server, sharesOf(mounts, gvfsFuseIsMounted(mounts) ? sources.gvfsMounts(mounts) : QList<GvfsMount>()));
}

std::optional<QUrl> NetworkVolumes::mountedVolume(const QUrl& server, const QList<Share>& shares)
{
    const QString wantedHost = server.host().toLower();
    const QString wantedPath = trimmedOfSlashes(server.path()).toLower();
    for (const Share& share : shares) {
        const std::optional<QUrl> remount = share.serverURL();
        if (!remount)
            continue;
        if (remount->host().toLower() != wantedHost)
            continue;
        const QString volumePath = trimmedOfSlashes(remount->path()).toLower();
        if (wantedPath.isEmpty() || wantedPath == volumePath || wantedPath.startsWith(volumePath + u'/'))
            return share.mountPoint;
    }
    return std::nullopt;
}
