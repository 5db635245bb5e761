/*
 * Keeps a list of hidden temporaries in memory and in a JSON file, and works through that list
 * after a crash. Local entries pass through onItsDisk() on their way in, and every change ends in
 * save(), which rewrites the file in place, writes it whole or deletes it. The list, the file
 * descriptor and the batch count share one mutex that is not recursive, so code that holds it must
 * not call a public method that locks. recover() hands the entries that can be dealt with now to
 * recoverEntry(), which deletes the temporary, puts it back or passes it to moveToPlace(). A
 * writer records first, goes on only if that succeeded, and strikes the entry once the temporary
 * is gone.
 */
#include "TransferJournal.h"

#include <QSet>

#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"
#include "core/platform/NameTable.h"
#include "core/platform/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// recoverEntry() refuses any entry whose last name does not start with this, so a writer whose
// temporaries were named otherwise would never have them cleaned up.
constexpr char temporaryPrefix[] = ".vorel-";

// An absolute, already clean path split into its folder and last name.
struct Location {
    // Bytes as the system calls take them. The folder is "/" for an item at the root and has no
    // trailing slash otherwise, so two folders can be compared byte by byte.
    QByteArray folder;
    QByteArray name;
};

// Answers nothing for a path that is relative, is the root, or is not in its cleaned form.
// "/a/.vorel-x" gives "/a" and ".vorel-x", and "/.vorel-x" gives "/" and ".vorel-x", while "/a//b"
// and "/a/../b" are refused because cleanPath() changes them.
std::optional<Location> locate(const QString& path)
{
    // A NUL would cut the path short at every system call: it names nothing.
    if (!path.startsWith(u'/') || QDir::cleanPath(path) != path || path == u"/"_s || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray bytes = FileOps::encodePath(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    Location location{slash == 0 ? QByteArray("/") : bytes.left(slash), bytes.mid(slash + 1)};
    if (!BytePath::isPlainName(location.name))
        return std::nullopt;
    return location;
}

// Looks at the name itself, so a symbolic link counts as existing even when its target is missing.
// Every failure answers false; a caller that must tell "not there" from "could not look" passes
// `error` and compares it with ENOENT.
bool existsIn(int folderFd, const QByteArray& name, int* error = nullptr)
{
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

// The file operations run on paths that start with `viaPath`, which would mean nothing to the
// user, so that start is swapped for the real folder before the message is built. With via "/v"
// and folder "/home/a", "/v/x" is shown as "/home/a/x".
QString describe(PlatformError error, const QByteArray& viaPath, const QByteArray& folder)
{
    const QString via = FileOps::decodePath(viaPath);
    const QString real = FileOps::decodePath(folder);
    for (QString* path : {&error.path, &error.destination})
        if (via != real && path->startsWith(via))
            *path = real + path->mid(via.size());
    return error.localizedDescription();
}

// All or nothing: one malformed element refuses the whole document. The constructor then marks the
// file as unreadable and it is set aside, where skipping the element would let the next save drop
// it silently.
std::optional<QList<TransferJournal::Entry>> decodeDocument(const QJsonDocument& document)
{
    if (!document.isArray())
        return std::nullopt;
    QList<TransferJournal::Entry> entries;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue kind = object.value(u"kind"_s);
        const QJsonValue temporary = object.value(u"temporaryPath"_s);
        const QJsonValue original = object.value(u"originalPath"_s);
        const QJsonValue place = object.value(u"placePath"_s);
        const QJsonValue inode = object.value(u"inode"_s);
        const QJsonValue server = object.value(u"server"_s);
        const QJsonValue volume = object.value(u"volumePath"_s);
        if (!kind.isString() || !temporary.isString())
            return std::nullopt;
        const std::optional<TransferJournal::Entry::Kind> parsedKind = TransferJournal::kindFromString(kind.toString());
        if (!parsedKind)
            return std::nullopt;
        TransferJournal::Entry entry{*parsedKind, temporary.toString(), std::nullopt};
        // An optional key may be absent or null, and both leave the field empty. Any other type
        // refuses the document, and the keys below follow the same rule.
        if (original.isString())
            entry.originalPath = original.toString();
        else if (!original.isUndefined() && !original.isNull())
            return std::nullopt;
        if (place.isString())
            entry.placePath = place.toString();
        else if (!place.isUndefined() && !place.isNull())
            return std::nullopt;
        if (inode.isString()) { // decimal digits: a number would lose the low bits of a large inode
            bool ok = false;
            entry.inode = inode.toString().toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        } else if (!inode.isUndefined() && !inode.isNull()) {
            return std::nullopt;
        }
        if (server.isString())
            entry.server = server.toString();
        else if (!server.isUndefined() && !server.isNull())
            return std::nullopt;
        // A server is present exactly when the kind is serverStaging. Without one, no connection
        // could ever claim the entry; with one, a local entry would contradict itself.
        if ((entry.kind == TransferJournal::Entry::Kind::serverStaging) != entry.server.has_value())
            return std::nullopt;
        // A server entry with a volume path falls through to the refusal below, since a mount
        // point only has a meaning for a local path.
        if (volume.isString() && entry.kind != TransferJournal::Entry::Kind::serverStaging)
            entry.volumePath = volume.toString();
        else if (!volume.isUndefined() && !volume.isNull())
            return std::nullopt;
        // An exchange is only ever recovered knowing both names and the copy.
        if (entry.kind == TransferJournal::Entry::Kind::exchange && (!entry.originalPath || !entry.placePath || !entry.inode))
            return std::nullopt;
        entries.append(entry);
    }
    return entries;
}

} // namespace

// Leaves fileFd_ at -1 even when the file was read, so the first save that has entries writes the
// file whole instead of in place.
TransferJournal::TransferJournal(const QUrl& fileURL) : fileURL_(fileURL)
{
    const JsonStore::Loaded loaded = JsonStore::load(fileURL_.toLocalFile());
    if (loaded.state == JsonStore::LoadState::Missing)
        return;
    std::optional<QList<Entry>> decoded;
    if (loaded.state == JsonStore::LoadState::Loaded)
        decoded = decodeDocument(loaded.document);
    // A file that is there but could not be loaded or decoded gives an empty list plus this flag,
    // which makes save() move the file out of the way before it writes.
    if (decoded)
        entries_ = *decoded;
    else
        unreadableOnDisk_ = true;
}

QList<TransferJournal::Entry> TransferJournal::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

// The disk lookup comes before the lock because it only reads fileURL_, which never changes; other
// threads need not wait for it.
std::expected<void, PlatformError> TransferJournal::append(const Entry& entry)
{
    const Entry noted = onItsDisk(entry);
    std::lock_guard lock(mutex_);
    entries_.append(noted);
    auto saved = save();
    if (!saved)
        entries_.removeLast(); // not on disk: a crash now would leave nothing to recover
    return saved;
}

std::expected<void, PlatformError> TransferJournal::recordPartialCopy(const QUrl& temporary)
{
    return append(Entry{Entry::Kind::partialCopy, temporary.toLocalFile(), std::nullopt});
}

std::expected<void, PlatformError> TransferJournal::recordPendingRename(const QUrl& temporary, const QUrl& original)
{
    return append(Entry{Entry::Kind::pendingRename, temporary.toLocalFile(), original.toLocalFile()});
}

std::expected<void, PlatformError> TransferJournal::recordPendingRename(const QUrl& temporary, const QUrl& original,
                                                                        const QUrl& place)
{
    return append(Entry{Entry::Kind::pendingRename, temporary.toLocalFile(), original.toLocalFile(), place.toLocalFile()});
}

// Striking the old entries and adding the new one reach the file in one rewrite, so there is no
// moment at which the temporary has no entry. The earlier partialCopy entry must go: recovery
// would delete whatever has the temporary's name, which after the exchange is the replaced item.
std::expected<void, PlatformError> TransferJournal::recordExchange(const QUrl& temporary, const QUrl& original,
                                                                   const QUrl& place, quint64 inode)
{
    const QString path = temporary.toLocalFile();
    const Entry noted = onItsDisk(Entry{Entry::Kind::exchange, path, original.toLocalFile(), place.toLocalFile(), inode});
    std::lock_guard lock(mutex_);
    const QList<Entry> before = entries_;
    entries_.removeIf([&](const Entry& entry) { return entry.temporaryPath == path; });
    entries_.append(noted);
    auto saved = save();
    if (!saved)
        entries_ = before;
    return saved;
}

// Goes through all entries and not just the first, as nothing stops two from sharing a path. The
// file is rewritten even when none matched.
bool TransferJournal::remove(const QUrl& temporary)
{
    const QString path = temporary.toLocalFile();
    std::lock_guard lock(mutex_);
    bool kept = false;
    entries_.removeIf([&](const Entry& entry) {
        if (entry.kind == Entry::Kind::serverStaging || entry.temporaryPath != path)
            return false;
        if (isAway(entry)) { // out of sight with its disk: what made it cannot tell it is gone
            kept = true;
            return false;
        }
        return true;
    });
    (void)save(); // a stale entry left on disk finds nothing to recover
    return !kept;
}

// Each lookup that fails returns the entry unchanged, so it is recorded without a mount point and
// counts as present at recovery.
TransferJournal::Entry TransferJournal::onItsDisk(Entry entry) const
{
    if (entry.kind == Entry::Kind::serverStaging || entry.volumePath)
        return entry;
    const std::optional<Location> item = locate(entry.temporaryPath);
    if (!item)
        return entry;
    const auto folder = FileStat::of(item->folder, true);
    if (!folder)
        return entry;
    // The journal's folder, or the nearest folder above it that is there yet.
    QByteArray journalFolder = BytePath::parent(LocalURL::path(fileURL_));
    auto journal = FileStat::of(journalFolder, true);
    // On a first run the journal's folder may not exist yet. The climb stops at "/", the one path
    // of length 1.
    while (!journal && journalFolder.size() > 1) {
        journalFolder = BytePath::parent(journalFolder);
        journal = FileStat::of(journalFolder, true);
    }
    if (journal && folder->sameMount(*journal))
        return entry;
    const std::optional<MountEntry> mount = MountTable::mountOf(item->folder);
    // The root is never noted: it is mounted whenever the program runs, so an entry on it cannot
    // be away.
    if (mount && mount->mountPoint != "/")
        entry.volumePath = FileOps::decodePath(mount->mountPoint);
    return entry;
}

// An entry without a volume path is never away.
bool TransferJournal::isAway(const Entry& entry)
{
    return entry.volumePath && !MountTable::isMountPoint(FileOps::encodePath(*entry.volumePath));
}

std::expected<void, PlatformError> TransferJournal::recordServerStaging(const QString& server, const QString& path)
{
    return recordServerStagings(server, {path});
}

// A failed save cuts the list back to its old length, which removes just the new entries because
// they were appended under the same lock.
std::expected<void, PlatformError> TransferJournal::recordServerStagings(const QString& server,
                                                                        const QStringList& paths)
{
    std::lock_guard lock(mutex_);
    const qsizetype before = entries_.size();
    for (const QString& path : paths)
        entries_.append(Entry{Entry::Kind::serverStaging, path, std::nullopt, std::nullopt, std::nullopt, server});
    auto saved = save();
    if (!saved) // not on disk: a crash now would leave nothing to recover
        entries_.resize(before);
    return saved;
}

// Matches on kind, server and path together, so the same path on another server stays. Unlike
// remove(), it leaves the file alone when nothing matched.
void TransferJournal::removeServerStagings(const QString& server, const QStringList& paths)
{
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    std::lock_guard lock(mutex_);
    const auto removed = entries_.removeIf([&](const Entry& entry) {
        return entry.kind == Entry::Kind::serverStaging && entry.server == server && gone.contains(entry.temporaryPath);
    });
    if (removed > 0)
        (void)save();
}

void TransferJournal::removeServerStaging(const QString& server, const QString& path)
{
    removeServerStagings(server, {path});
}

QStringList TransferJournal::serverStagings(const QString& server) const
{
    std::lock_guard lock(mutex_);
    QStringList paths;
    for (const Entry& entry : entries_)
        if (entry.kind == Entry::Kind::serverStaging && entry.server == server)
            paths.append(entry.temporaryPath);
    return paths;
}

// The result of the save is dropped and the list keeps its change, so an entry added here may
// exist in memory only. A caller that must know its entry is on disk uses append() or one of the
// record functions.
void TransferJournal::edit(const std::function<void(QList<Entry>& entries)>& change)
{
    std::lock_guard lock(mutex_);
    change(entries_);
    (void)save();
}

// Tries the cheapest way first: in place, then whole. For an empty list it deletes the file,
// unless an open batch lets "[]" be written over the old text. An error is returned only when the
// unreadable file could not be set aside or the whole write failed.
std::expected<void, PlatformError> TransferJournal::save()
{
    const QString path = fileURL_.toLocalFile();
    const QByteArray bytePath = FileOps::encodePath(path);
    if (unreadableOnDisk_) {
        JsonStore::setAside(path);
        if (QFileInfo::exists(path)) // could not be set aside: never overwrite or delete it
            return std::unexpected(PlatformError::posix(EEXIST, bytePath));
        // Cleared only once the name is free. Until then each save fails with EEXIST, and the
        // record functions pass that on.
        unreadableOnDisk_ = false;
    }
    if (entries_.isEmpty() && (openBatches_ == 0 || !rewriteInPlace(bytePath, QByteArrayLiteral("[]")))) {
        closeFile();
        ::unlink(bytePath.constData());
        return {};
    }
    if (entries_.isEmpty())
        return {};
    const QByteArray text = encode(entries_);
    if (rewriteInPlace(bytePath, text))
        return {};
    // The whole write puts a new file under the name, so the old descriptor would point at a file
    // that no longer has it.
    closeFile();
    auto written = JsonStore::writeAtomically(path, text, false);
    // If this open fails, fileFd_ stays negative and the next save writes the file whole again;
    // the entries are on disk either way.
    if (written)
        fileFd_ = ::open(bytePath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    return written;
}

// False means "not done this way" and is no error: save() then writes the file whole, or deletes
// it when the list is empty.
bool TransferJournal::rewriteInPlace(const QByteArray& path, const QByteArray& text)
{
    // One write within the first page: whole or absent if the program dies.
    constexpr qsizetype page = 4096;
    if (fileFd_ < 0)
        return false;
    // The descriptor and the name must still lead to the same inode on the same device. Otherwise
    // the write would land in a file nobody finds by that name.
    struct stat held{}, named{};
    if (::fstat(fileFd_, &held) != 0 || ::lstat(path.constData(), &named) != 0 || held.st_ino != named.st_ino
        || held.st_dev != named.st_dev || !S_ISREG(held.st_mode))
        return false; // replaced or removed by someone else: write it whole again
    // The old length is covered with spaces so that no end of the old text is left behind. Over a
    // file of 300 bytes, a text of 120 gets 180 spaces. In place the file therefore never shrinks,
    // and one that has grown past 4096 bytes is written whole next time, which drops the padding.
    QByteArray padded = text;
    if (padded.size() < held.st_size)
        padded.append(QByteArray(qsizetype(held.st_size) - padded.size(), ' '));
    if (padded.size() > page)
        return false;
    // A short write counts as a failure too, so the caller replaces or deletes the file.
    return ::pwrite(fileFd_, padded.constData(), size_t(padded.size()), 0) == padded.size();
}

void TransferJournal::closeFile()
{
    if (fileFd_ >= 0)
        ::close(fileFd_);
    fileFd_ = -1;
}

TransferJournal::~TransferJournal()
{
    closeFile();
}

// A null journal is accepted and makes the batch do nothing. Any other journal must outlive the
// batch, whose destructor uses it.
TransferJournal::Batch::Batch(TransferJournal* journal) : journal_(journal)
{
    if (!journal_)
        return;
    std::lock_guard lock(journal_->mutex_);
    ++journal_->openBatches_;
}

TransferJournal::Batch::~Batch()
{
    if (!journal_)
        return;
    std::lock_guard lock(journal_->mutex_);
    // Batches may overlap, and only the last to close deletes the file. An open descriptor with an
    // empty list means save() left "[]" behind; without a descriptor, save() has already deleted
    // the file.
    if (--journal_->openBatches_ == 0 && journal_->entries_.isEmpty() && journal_->fileFd_ >= 0) {
        // The emptied file kept for the batch goes now.
        journal_->closeFile();
        ::unlink(FileOps::encodePath(journal_->fileURL_.toLocalFile()).constData());
    }
}

// The file keeps all its entries until the loop is done. If the program dies in between, the next
// start goes through them again, and those already handled find their temporary gone and are
// passed over.
TransferJournal::RecoveryReport TransferJournal::recover()
{
    std::lock_guard lock(mutex_);
    RecoveryReport report;
    // What lies on a server waits for the next connection to it, what lies
    // on a disk that is away for a start with the disk there.
    QList<Entry> waiting;
    for (const Entry& entry : std::as_const(entries_)) {
        if (entry.kind == Entry::Kind::serverStaging || isAway(entry))
            waiting.append(entry);
        else
            recoverEntry(entry, report);
    }
    entries_ = waiting;
    (void)save();
    return report;
}

// Checks everything before it touches anything: the name, the folder, whether the item is there,
// and the mount. Each return ends the entry for good, since recover() does not keep it, so
// whatever is left behind needs a line in the report.
void TransferJournal::recoverEntry(const Entry& entry, RecoveryReport& report)
{
    const QString& temporaryPath = entry.temporaryPath;
    const auto unresolved = [&](const QString& line) { report.unresolved.append(line); };

    // The path comes from a file on disk, so its form and prefix are tested here again, whatever
    // the writer did.
    const std::optional<Location> temporary = locate(temporaryPath);
    if (!temporary || !temporary->name.startsWith(temporaryPrefix)) {
        unresolved(localizedFormat(u"%@: left untouched because it is not a temporary item."_s, {temporaryPath}));
        return;
    }
    std::optional<Location> original;
    if (entry.kind != Entry::Kind::partialCopy && entry.originalPath) {
        original = locate(*entry.originalPath);
        // Putting back is a rename within one folder, so a single open descriptor serves both
        // names.
        if (!original || original->folder != temporary->folder) {
            unresolved(localizedFormat(u"%1$@: left untouched because “%2$@” is not in the same folder."_s,
                                       {temporaryPath, *entry.originalPath}));
            return;
        }
    }

    // The folder is opened once and held until the return. The checks below go by this descriptor
    // and not by the path, which could lead elsewhere by then.
    std::expected<UniqueFd, int> folder = FileOps::openFolderWithoutLinks(temporary->folder);
    if (!folder) {
        if (folder.error() == ENOENT)
            return; // the temporary is gone with its folder
        if (folder.error() == ELOOP)
            unresolved(localizedFormat(u"%@: left untouched because its folder is reached through a symbolic link."_s,
                                       {temporaryPath}));
        else
            unresolved(temporaryPath + u": "_s
                       + PlatformError::posix(folder.error(), temporary->folder).localizedDescription());
        return;
    }
    const int folderFd = folder->get();
    int statError = 0;
    if (!existsIn(folderFd, temporary->name, &statError)) {
        if (statError != ENOENT)
            unresolved(temporaryPath + u": "_s + PlatformError::posix(statError, temporaryPath).localizedDescription());
        return; // already moved or deleted: nothing to count or report
    }

    // Another volume mounted at the temporary's place (a bind mount of some
    // folder of the user's) belongs to what is mounted there.
    const auto item = FileStat::at(folderFd, temporary->name.constData());
    const auto parent = FileStat::ofDescriptor(folderFd);
    if (!item || !parent || item->mountRoot || !item->sameMount(*parent)) {
        unresolved(localizedFormat(u"%@: left untouched because another volume is mounted there."_s, {temporaryPath}));
        return;
    }

    // The operations use `via`, and messages use the real folder, which describe() puts back.
    const QByteArray via = FileOps::throughDescriptor(folderFd, temporary->folder);
    const QByteArray temporaryVia = via + '/' + temporary->name;
    // Before its exchange the temporary is still the new copy: worthless.
    const bool isUnplacedCopy = entry.kind == Entry::Kind::exchange && entry.inode && quint64(item->ino) == *entry.inode;
    if (entry.kind == Entry::Kind::partialCopy || isUnplacedCopy) {
        if (const auto removed = FileOps::removeRecursive(temporaryVia); removed)
            ++report.removedPartialCopies;
        else
            unresolved(temporaryPath + u": "_s + describe(removed.error(), via, temporary->folder));
        return;
    }
    if (!original)
        return; // a pending rename without its original cannot be put back; dropped
    if (entry.kind == Entry::Kind::exchange) {
        (void)moveToPlace(folderFd, temporary->folder, via, temporary->name, entry, report); // the replaced item, after the exchange
        return;
    }
    // Something took the original name after the item was moved aside, so it cannot go back there.
    // Without a place to keep it, it stays under its hidden name and is reported.
    if (existsIn(folderFd, original->name)) {
        if (entry.placePath) // the new item has its name: the old one goes where it was to be kept
            (void)moveToPlace(folderFd, temporary->folder, via, temporary->name, entry, report);
        else
            unresolved(temporaryPath + u": "_s + *entry.originalPath + u" already exists"_s);
        return;
    }
    if (const auto moved = FileOps::moveNoReplace(temporaryVia, via + '/' + original->name); moved)
        ++report.restoredRenames;
    else
        unresolved(temporaryPath + u": "_s + describe(moved.error(), via, temporary->folder));
}

// Makes the place's folder if needed, picks a free name in it and moves the item there. Returns
// true only if the item was moved; each false has added its line to the report.
bool TransferJournal::moveToPlace(int folderFd, const QByteArray& folder, const QByteArray& via, const QByteArray& name,
                                  const Entry& entry, RecoveryReport& report)
{
    const auto unresolved = [&](const QString& line) {
        report.unresolved.append(line);
        return false;
    };
    const std::optional<Location> place = entry.placePath ? locate(*entry.placePath) : std::nullopt;
    if (!place)
        return unresolved(localizedFormat(u"%1$@: left untouched because “%2$@” is not a place to keep it."_s,
                                          {entry.temporaryPath, entry.placePath.value_or(QString())}));
    if (auto made = FileOps::makeFolders(place->folder); !made)
        return unresolved(entry.temporaryPath + u": "_s + made.error().localizedDescription());
    std::expected<UniqueFd, int> placeFolder = FileOps::openFolderWithoutLinks(place->folder);
    if (!placeFolder) {
        if (placeFolder.error() == ELOOP)
            return unresolved(localizedFormat(
                u"%@: left untouched because its folder is reached through a symbolic link."_s, {*entry.placePath}));
        return unresolved(entry.temporaryPath + u": "_s
                          + PlatformError::posix(placeFolder.error(), place->folder).localizedDescription());
    }
    const int placeFd = placeFolder->get();
    const QByteArray placeVia = FileOps::throughDescriptor(placeFd, place->folder);
    const auto item = FileStat::at(folderFd, name.constData());
    // Only a name that is not a folder's has an extension to keep apart from the number; a dot in
    // a folder's name is just part of it. An item that cannot be examined is treated like a file.
    const bool splitExtension = !(item && item->isDirectory());
    QByteArray target = place->name;
    if (existsIn(placeFd, target))
        target = FileOps::encodePath(UniqueName::make(FileOps::decodePath(place->name),
                                                      LocalURL::fromPath(place->folder), splitExtension,
                                                      [&](const QUrl& url) {
                                                          // Only the last name of the proposed URL is used,
                                                          // and it is looked up in the open folder, so the
                                                          // test and the move concern the same folder.
                                                          return existsIn(placeFd, BytePath::name(LocalURL::path(url)));
                                                      }));
    // The name was free a moment ago but may be taken by now, hence a move that does not replace;
    // the item then stays where it is and is reported.
    if (const auto moved = FileOps::moveNoReplace(via + '/' + name, placeVia + '/' + target); !moved)
    {
        PlatformError error = moved.error();
        // describe() only translates paths that start with `via`, so the destination, which lies
        // under `placeVia`, is set to its real path here.
        error.destination = FileOps::decodePath(BytePath::join(place->folder, target));
        return unresolved(entry.temporaryPath + u": "_s + describe(error, via, folder));
    }
    ++report.keptReplaced;
    return true;
}

std::optional<QList<TransferJournal::Entry>> TransferJournal::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return decodeDocument(document);
}

// Empty fields are left out, which decodeDocument() reads back as empty. The inode is written as a
// string because a JSON number read as a double is exact only up to 2^53.
QByteArray TransferJournal::encode(const QList<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        QJsonObject object{{u"kind"_s, toString(entry.kind)}, {u"temporaryPath"_s, entry.temporaryPath}};
        if (entry.originalPath)
            object.insert(u"originalPath"_s, *entry.originalPath);
        if (entry.placePath)
            object.insert(u"placePath"_s, *entry.placePath);
        if (entry.inode)
            object.insert(u"inode"_s, QString::number(*entry.inode));
        if (entry.server)
            object.insert(u"server"_s, *entry.server);
        if (entry.volumePath)
            object.insert(u"volumePath"_s, *entry.volumePath);
        array.append(object);
    }
    // Compact, with forward slashes escaped as the journal has always been written;
    // a slash can only occur inside a string here.
    return JsonText::serialize(QJsonDocument(array), QJsonDocument::Compact).replace("/", "\\/");
}

namespace {

// These strings are the file format, used for writing and for reading. If one is renamed, a
// journal written before no longer decodes and is set aside whole, and its temporaries are not
// recovered.
constexpr auto journalEntryKindNames = nameTable<TransferJournal::Entry::Kind>({
    {TransferJournal::Entry::Kind::partialCopy, u"partialCopy"},
    {TransferJournal::Entry::Kind::pendingRename, u"pendingRename"},
    {TransferJournal::Entry::Kind::exchange, u"exchange"},
    {TransferJournal::Entry::Kind::serverStaging, u"serverStaging"}});

} // namespace

QString TransferJournal::toString(Entry::Kind kind)
{
    return journalEntryKindNames.name(kind);
}

std::optional<TransferJournal::Entry::Kind> TransferJournal::kindFromString(const QString& raw)
{
    return journalEntryKindNames.value(raw);
}

// The file is read during the first call, and the language makes that construction happen once
// even if several threads arrive together.
TransferJournal& transferJournal()
{
    static TransferJournal journal(QUrl::fromLocalFile(AppPaths::appFile(u"operations-journal.json"_s)));
    return journal;
}
