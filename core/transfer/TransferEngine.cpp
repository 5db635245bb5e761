#include "TransferEngine.h"

#include "FailureKind.h"
#include "ItemNameList.h"
#include "TransferError.h"

#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"
#include "core/foldersize/FolderSizer.h"
#include "core/platform/BytePath.h"
#include "core/platform/DiskNames.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileOps.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/NameLimit.h"
#include "core/platform/PlatformError.h"
#include "core/platform/Trash.h"

#include <QSet>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString shownName(const QByteArray& path)
{
    return FileOps::decodePath(BytePath::name(path));
}

QString newUuid()
{
    return JsonStore::uuidText(QUuid::createUuid());
}

// The first free "name N(.ext)" in a folder, by the rule every writer shares,
// shortened before its number where it would not fit the disk.
QByteArray freeName(const QByteArray& folder, const QByteArray& name, bool splitExtension)
{
    const QString candidate = UniqueName::make(
        FileOps::decodePath(name), LocalURL::fromPath(folder), splitExtension,
        [](const QUrl& url) { return FileStat::exists(LocalURL::path(url)); }, NameLimit::maxNameBytes(folder));
    return BytePath::join(folder, FileOps::encodePath(candidate));
}

// The size FolderSizer::size gives the item at `root`, taken from what a
// copy read of it (`stamps`): a link is one empty file, a folder the regular
// files below it on its own mount, anything else one file of its size.
std::optional<FolderSize> readSize(const FileOps::Stamps& stamps, const QByteArray& root)
{
    const auto top = stamps.constFind(root);
    if (top == stamps.cend())
        return std::nullopt;
    if (top->isSymlink())
        return FolderSize{0, 1, 0};
    if (!top->isDirectory())
        return FolderSize{int64_t(top->size), 1, 0};
    FolderSize size{0, 0, 0};
    for (const FileStat& entry : stamps)
        if (entry.isRegular() && entry.sameMount(*top)) {
            size.bytes += int64_t(entry.size);
            ++size.fileCount;
        }
    return size;
}

// Names in a folder, or absent when it cannot be listed.
std::optional<QList<QByteArray>> entryNames(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    return names;
}

} // namespace

// Why one attempt at an item ended: a cancel, or an error of the engine or the platform.
struct TransferEngine::Failure {
    enum class Kind { cancelled, transfer, platform };
    Kind kind = Kind::cancelled;
    TransferError transferError;
    PlatformError platformError;
    // A move's copy that is in place here, whole; only its original stayed.
    std::optional<QByteArray> arrived{};
    // With `arrived`: what the copy read of the original, which a retry removes only while it is still that.
    std::shared_ptr<const FileOps::Stamps> originalRead{};
    // What the card says where the error's own words would not do.
    QString text{};
    // An entry of the source that the user may not read.
    std::optional<QByteArray> unreadable{};
    // Something another program changed was left as it is: no retry is to touch it.
    bool keptChanged = false;

    static Failure cancelled() { return {}; }
    static Failure of(const TransferError& error) { return {Kind::transfer, error, {}}; }
    static Failure of(const PlatformError& error) { return {Kind::platform, {}, error}; }
    // The copy arrived at `copy`, having read the original as `read`; removing the original failed with `why`.
    static Failure originalStayed(const QString& name, const PlatformError& why, const QByteArray& copy,
                                  std::shared_ptr<const FileOps::Stamps> read)
    {
        return {Kind::platform, TransferError::sourceNotRemoved(name), why, copy, std::move(read)};
    }
    // The copy of `source` arrived at `copy`; what another program changed or
    // added in the original while the move ran stayed (`kept`), and is named
    // from the original's folder.
    static Failure originalsKept(const QByteArray& source, const FileOps::KeptItems& kept, const QByteArray& copy)
    {
        const auto decoded = [](QList<QByteArray> paths) {
            std::sort(paths.begin(), paths.end());
            QStringList names;
            for (const QByteArray& path : paths)
                names.append(FileOps::decodePath(path));
            return names;
        };
        Failure failure{Kind::transfer, TransferError::sourceNotRemoved(shownName(source)), {}, copy};
        failure.text = ItemNameList::keptWhileMoving(decoded(kept.added), decoded(kept.changed),
                                                     FileOps::decodePath(BytePath::parent(source)),
                                                     decoded(kept.beingWritten));
        failure.keptChanged = true;
        return failure;
    }

    FailureKind classify(bool volumeGone) const
    {
        // A copy that arrived waits for no volume and no room: only its original is left.
        if (arrived)
            return failureKind(platformError, false) == FailureKind::permission ? FailureKind::permission
                                                                                 : FailureKind::other;
        return kind == Kind::transfer ? failureKind(transferError, volumeGone) : failureKind(platformError, volumeGone);
    }
    QString message() const
    {
        if (arrived && text.isEmpty()) // what happened, then why
            return transferError.errorDescription() + u' ' + platformError.localizedDescription();
        if (!text.isEmpty())
            return text;
        return kind == Kind::transfer ? transferError.errorDescription() : platformError.localizedDescription();
    }
    // The same failure told of `target` where it names `temporary`: the
    // hidden item stood in for the user's item, whose name is the one to give.
    Failure namingTarget(const QByteArray& temporary, const QByteArray& target) const
    {
        const QString hidden = FileOps::decodePath(temporary);
        const QString shown = FileOps::decodePath(target);
        const auto restate = [&](QString& path) {
            if (path == hidden || path.startsWith(hidden + u'/'))
                path = shown + path.mid(hidden.size());
        };
        Failure restated = *this;
        restate(restated.platformError.path);
        restate(restated.platformError.destination);
        restate(restated.platformError.folder);
        if (restated.platformError.destination == restated.platformError.path)
            restated.platformError.destination.clear(); // the move into its own name: the item is all there is to name
        return restated;
    }
};

// The name a disk refused for an item: a disk that says EINVAL or EPERM to
// making an entry whose name holds what some disks do not take (":" on a
// FAT disk), and refuses a probe of those characters in the same folder
// though it takes a plain name, refuses that name, on every try. Gives the entry's path: the failing entry's when the error
// names it, else the item's destination.
std::optional<QByteArray> TransferEngine::refusedName(const Failure& failure, const TransferItem& item)
{
    const std::optional<int32_t> code = failure.kind == Failure::Kind::transfer ? posixCode(failure.transferError)
                                      : failure.kind == Failure::Kind::platform ? posixCode(failure.platformError)
                                                                                : std::nullopt;
    if (code != EINVAL && code != EPERM)
        return std::nullopt;
    QByteArray entry = LocalURL::path(item.destination);
    if (failure.kind == Failure::Kind::platform && !failure.platformError.path.isEmpty()) {
        const QByteArray named = FileOps::encodePath(failure.platformError.path);
        if (!BytePath::name(named).startsWith(".vorel-")) // a temporary stands for the item itself
            entry = named;
    }
    // Refused for its name only when the disk refuses such a name: the same
    // error on a disk that takes it (an item that may not be changed) has
    // another reason, whatever the name holds.
    if (!DiskNames::refuses(BytePath::parent(entry), BytePath::name(entry)))
        return std::nullopt;
    return entry;
}

// The working state of one attempt at one item: a copy of the run's progress
// that the callbacks advance, and what the copy routine told so far.
struct TransferEngine::Attempt {
    TransferProgress working;
    int64_t startBytes = 0;
    int64_t bytesDone = 0;
    int64_t filesDone = 0;
    QByteArray sourcePath;
    int64_t finishedBytes = 0; // regular files of the current copy that are complete
    std::optional<std::chrono::steady_clock::time_point> lastReport;
    QList<CopyFailure> skipped;
    FileOps::Stamps sources; // a move's: what the copy read of each entry of the original
};

TransferEngine::TransferEngine(bool replaceMovesExistingToTrash, TransferJournal* journal)
    : replaceMovesExistingToTrash_(replaceMovesExistingToTrash)
    , runStarted_(QDateTime::currentDateTimeUtc())
    , journal_(journal)
{
}

void TransferEngine::pause()
{
    std::lock_guard condition(pauseMutex_);
    paused_ = true;
}

void TransferEngine::resume()
{
    std::lock_guard condition(pauseMutex_);
    paused_ = false;
    pauseCondition_.notify_all();
}

void TransferEngine::cancel()
{
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    cancelToken_.cancel();
    std::lock_guard condition(pauseMutex_);
    pauseCondition_.notify_all();
}

bool TransferEngine::isPaused() const
{
    std::lock_guard condition(pauseMutex_);
    return paused_;
}

bool TransferEngine::isCancelled() const
{
    std::lock_guard guard(lock_);
    return cancelled_;
}

void TransferEngine::setVolumeWatch(std::optional<VolumeWatch> watch)
{
    volumeWatch_ = std::move(watch);
}

void TransferEngine::setCopyIO(CopyIO* io)
{
    io_ = io;
}

void TransferEngine::setPlaceIO(PlaceIO* io)
{
    placeIO_ = io;
}

void TransferEngine::waitWhilePaused()
{
    std::unique_lock condition(pauseMutex_);
    while (paused_) {
        {
            std::lock_guard guard(lock_); // always inside the condition's lock
            if (cancelled_)
                return;
        }
        pauseCondition_.wait(condition);
    }
}

void TransferEngine::report(const TransferProgress& progress) const
{
    if (onProgress_)
        onProgress_(progress);
}

QByteArray TransferEngine::temporaryName(const QString& uuid, const QByteArray& name, long maxNameBytes)
{
    const QByteArray prefix = ".vorel-" + uuid.toLatin1() + "-";
    QString text = FileOps::decodePath(name);
    for (QChar& c : text)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) // a byte that is not UTF-8
            c = u'_';
    return prefix + NameLimit::cut(text.toUtf8(), maxNameBytes - prefix.size());
}

TransferResult TransferEngine::run(const TransferPlan& plan, const ProgressCallback& onProgress)
{
    const TransferJournal::Batch batch(journal_);
    onProgress_ = onProgress;
    TransferResult result;
    QList<TransferItem> selected;
    for (const TransferItem& item : plan.items)
        if (!item.isSkipped())
            selected.append(item);
    result.skipped = plan.items.size() - selected.size();

    runStarted_ = QDateTime::currentDateTimeUtc();
    keepsWhatWasRead_ = plan.keepsWhatWasRead;
    setAside_.clear();
    keptReplaced_.clear();
    leftBehind_.clear();

    std::optional<VolumeWatch> watch = volumeWatch_;
    if (!watch) {
        QList<QUrl> urls{plan.destinationFolder};
        QSet<QUrl> seen;
        for (const TransferItem& item : selected) {
            const QUrl parent = LocalURL::fromPath(BytePath::parent(LocalURL::path(item.source)));
            if (!seen.contains(parent)) {
                seen.insert(parent);
                urls.append(parent);
            }
        }
        watch.emplace(urls);
    }

    TransferProgress progress(selected.size(), plan.totalBytes());
    if (!progress.totalBytes) {
        int64_t sum = 0;
        for (const TransferItem& item : selected) {
            if (isCancelled())
                break; // the run ends as cancelled before its first item
            if (const auto size = FolderSizer::size(item.source, cancelToken_))
                sum += size->bytes;
        }
        if (sum > 0)
            progress.totalBytes = sum;
    }
    report(progress);

    bool cancelled = false;
    for (const TransferItem& item : selected) {
        waitWhilePaused();
        if (isCancelled()) {
            cancelled = true;
            break;
        }
        const QByteArray sourcePath = LocalURL::path(item.source);
        progress.currentName = shownName(sourcePath);
        report(progress);

        Attempt attempt;
        for (;;) {
            attempt = Attempt{progress, progress.completedBytes, 0, 0, sourcePath, 0, std::nullopt, {}, {}};
            const Arrival arrival = transfer(item, plan.kind, attempt);
            if (arrival) {
                result.records.append(TransferRecord{item.source, *arrival});
                if (plan.keepsWhatWasRead)
                    result.read.insert(attempt.sources);
                for (const CopyFailure& skip : attempt.skipped) {
                    const TransferError error = TransferError::copyFailed(shownName(skip.path), skip.code);
                    result.failures.append(TransferFailure{QUuid::createUuid(), shownName(skip.path), error.errorDescription(),
                                                           LocalURL::fromPath(skip.path), failureKind(error, false)});
                }
                break;
            }
            if (arrival.error().kind == Failure::Kind::cancelled) {
                cancelled = true;
                break;
            }
            const std::optional<QUrl> gone = watch->goneVolume();
            const FailureKind kind = arrival.error().classify(gone.has_value());
            if (isStall(kind)) {
                const std::optional<QUrl> volume = gone ? gone : VolumeWatch::volumeURL(plan.destinationFolder);
                std::optional<QString> volumeName;
                if (volume)
                    volumeName = shownName(LocalURL::path(*volume));
                // Paused before the stall is shown, so a resume that answers it is never lost.
                {
                    std::lock_guard condition(pauseMutex_);
                    paused_ = true;
                }
                progress.stall = TransferProgress::Stall{kind, volumeName};
                report(progress);
                waitWhilePaused();
                progress.stall.reset();
                report(progress);
                if (isCancelled()) {
                    cancelled = true;
                    break;
                }
                continue; // the same item again, from the start
            }
            TransferFailure failure{QUuid::createUuid(), shownName(sourcePath), arrival.error().message(), item.source, kind};
            if (const auto& unreadable = arrival.error().unreadable)
                failure.unreadable = LocalURL::fromPath(*unreadable);
            if (const auto& arrived = arrival.error().arrived) {
                failure.arrivedAt = LocalURL::fromPath(*arrived);
                failure.originalRead = arrival.error().originalRead;
                failure.copiedHere = !item.copyArrivedAt;
                if (const QString& folder = arrival.error().platformError.folder; !folder.isEmpty())
                    failure.refusedIn = LocalURL::fromPath(FileOps::encodePath(folder));
            } else if (const std::optional<QByteArray> entry = refusedName(arrival.error(), item)) {
                failure.kind = FailureKind::nameRefused;
                failure.message = localizedFormat(u"The disk does not take the name of “%@”."_s,
                                                  {FileOps::decodePath(*entry)});
            }
            failure.keptChanged = arrival.error().keptChanged
                                  || (arrival.error().kind == Failure::Kind::transfer
                                      && (arrival.error().transferError.kind == TransferError::Kind::replacedChanged
                                          || arrival.error().transferError.kind == TransferError::Kind::folderIsLink));
            if (failure.movedKeepingChanged()) // the item moved; its failure names what stayed
                result.records.append(TransferRecord{item.source, *failure.arrivedAt});
            result.failures.append(failure);
            break;
        }
        if (cancelled)
            break;

        progress.completedItems += 1;
        progress.completedBytes += item.byteSize.value_or(attempt.bytesDone);
        progress.completedFiles += std::max<int64_t>(attempt.filesDone, 1);
        progress.currentFile.reset();
        report(progress);
    }

    if (!cancelled && plan.kind == TransferKind::move)
        removeEmptiedSourceFolders(plan.mergedSourceFolders);
    removeLeftBehind(); // what is still away waits in the journal for a start with its disk there

    progress.currentName.reset();
    report(progress);
    result.cancelled = cancelled;
    result.setAside = setAside_;
    result.keptReplaced = keptReplaced_;
    onProgress_ = nullptr;
    return result;
}

TransferEngine::Arrival TransferEngine::transfer(const TransferItem& item, TransferKind kind, Attempt& attempt)
{
    if (kind == TransferKind::move && item.copyArrivedAt)
        return removeLeftOriginal(item);
    if (auto entered = stillEnterable(item); !entered)
        return std::unexpected(entered.error());
    const QByteArray source = LocalURL::path(item.source);
    QByteArray target = LocalURL::path(item.destination);
    const QByteArray folder = BytePath::parent(target);
    bool replacing = false;
    if (FileStat::exists(target)) {
        if (item.conflict == TransferItem::Conflict::existingItem && item.resolution == ConflictResolution::replace)
            replacing = true;
        else
            target = freeName(folder, BytePath::name(source), !FileMetadata::isPlainFolder(item.source));
    }

    if (kind == TransferKind::move && FileMetadata::isOnSameVolume(item.source, LocalURL::fromPath(folder))) {
        if (isCancelled())
            return std::unexpected(Failure::cancelled());
        if (replacing) {
            if (auto replaced = replace(target, source, item.keepReplacedAt, item.replacesOnlyIf.get()); !replaced)
                return std::unexpected(replaced.error());
        } else if (auto moved = FileOps::moveNoReplace(source, target); !moved) {
            // One device, two mounts (a bind mount): the rename cannot cross, a copy can.
            if (moved.error().code != EXDEV)
                return std::unexpected(Failure::of(moved.error()));
            return throughTemporary(item, kind, target, replacing, attempt);
        }
        attempt.bytesDone = item.byteSize.value_or(0);
        attempt.working.completedBytes = attempt.startBytes + attempt.bytesDone;
        report(attempt.working);
        return LocalURL::fromPath(target);
    }
    return throughTemporary(item, kind, target, replacing, attempt);
}

TransferEngine::Arrival TransferEngine::throughTemporary(const TransferItem& item, TransferKind kind,
                                                         const QByteArray& target, bool replacing, Attempt& attempt)
{
    const QByteArray source = LocalURL::path(item.source);
    const QByteArray folder = BytePath::parent(target);
    const QByteArray temporary = BytePath::join(
        folder, temporaryName(newUuid(), BytePath::name(source), NameLimit::maxNameBytes(folder)));
    const QUrl temporaryURL = LocalURL::fromPath(temporary);
    removeLeftBehind(); // an earlier attempt's copy takes no room from this one
    if (journal_) {
        if (auto noted = journal_->recordPartialCopy(temporaryURL); !noted)
            return std::unexpected(Failure::of(noted.error())); // no temporary without its note
    }

    auto placed = [&]() -> std::expected<void, Failure> {
        if (auto copied = copyWithProgress(source, temporary, attempt,
                                           kind == TransferKind::move || keepsWhatWasRead_ || item.copiesOnlyIf);
            !copied)
            return copied;
        // What was copied is what was planned: else the copy goes, and nothing of it takes a place.
        if (item.copiesOnlyIf && !(*item.copiesOnlyIf)(source, attempt.sources))
            return std::unexpected(Failure::of(TransferError::replacedChanged(shownName(source))));
        if (kind == TransferKind::move) {
            if (!attempt.skipped.isEmpty()) // a move must not lose what could not be copied
                return std::unexpected(Failure::of(TransferError::copyFailed(shownName(attempt.skipped.first().path),
                                                                             attempt.skipped.first().code)));
            // The copy holds what was read of the original: what changed in
            // the original since is kept when the original goes.
            const auto original = readSize(attempt.sources, source);
            const auto copy = FolderSizer::size(temporaryURL, cancelToken_);
            if (isCancelled())
                return std::unexpected(Failure::cancelled());
            if (!original || !copy || original->bytes != copy->bytes || original->fileCount != copy->fileCount)
                return std::unexpected(Failure::of(TransferError::verificationFailed(shownName(source))));
        }
        return moveIntoPlace(temporary, target, replacing, item);
    }();

    if (!placed && std::exchange(temporaryHoldsOriginal_, false)) // its journal entry takes it to its place at the next start
        return std::unexpected(placed.error().namingTarget(temporary, target));
    if (!placed) {
        if (!forgetTemporary(temporary))
            leftBehind_.append(temporary);
        return std::unexpected(placed.error().namingTarget(temporary, target));
    }
    if (journal_)
        journal_->remove(temporaryURL);

    if (kind == TransferKind::move) {
        const auto removed = FileOps::removeUnchanged(source, attempt.sources);
        if (!removed)
            return std::unexpected(Failure::originalStayed(
                shownName(source), removed.error(), target,
                std::make_shared<const FileOps::Stamps>(std::move(attempt.sources))));
        if (!removed->isEmpty())
            return std::unexpected(Failure::originalsKept(source, *removed, target));
    }
    return LocalURL::fromPath(target);
}

namespace {

// A disk keeps modification times to some step (a nanosecond, 100 ns, 10 ms,
// a second, two on FAT) and cuts the time a copy is given down to it. These
// are known to keep nanoseconds; elsewhere the copy's own time shows the
// step: the trailing zeros of its nanoseconds, or two seconds without any.
bool keepsNanoseconds(const QByteArray& path)
{
    static const QList<QByteArray> types{"tmpfs", "ramfs", "ext4", "xfs", "btrfs", "f2fs", "bcachefs", "zfs", "overlay"};
    const std::optional<MountEntry> mount = MountTable::mountOf(path);
    return mount && types.contains(mount->fileSystemType);
}

int64_t timeStep(const FileTimestamp& copy, bool exact)
{
    if (exact)
        return 1;
    if (copy.nanoseconds == 0)
        return 2'000'000'000;
    int64_t step = 1;
    for (uint32_t rest = copy.nanoseconds; rest % 10 == 0; rest /= 10)
        step *= 10;
    return step;
}

// Whether the original's time is the one its copy was given, cut to `step` nanoseconds.
bool sameTime(const FileTimestamp& original, const FileTimestamp& copy, int64_t step)
{
    if (std::abs(original.seconds - copy.seconds) > 2)
        return false;
    const int64_t apart = (original.seconds - copy.seconds) * 1'000'000'000
        + (int64_t(original.nanoseconds) - int64_t(copy.nanoseconds));
    return std::abs(apart) < step;
}

// Whether the copy holds all of what is at `original`: the same kind of
// item, a link of the same size, a file of the same size and modification
// time (the copy kept it, cut to its disk's step, while an edit since dates
// the original now), and for a folder each of its entries, in turn. What a
// first removal took of the original is not looked for; anything that came
// into it since is not in the copy. An edit that keeps the size and puts the
// date back passes here: the removal's own check (against what the copy
// read) is the one that keeps it.
bool copyHolds(const QByteArray& original, const QByteArray& copy, bool exactTimes)
{
    const auto was = FileStat::of(original);
    const auto is = FileStat::of(copy);
    if (!was || !is || was->type != is->type)
        return false;
    switch (was->type) {
    case FileType::Regular:
        return was->size == is->size && sameTime(was->modified, is->modified, timeStep(is->modified, exactTimes));
    case FileType::Symlink:
        return was->size == is->size;
    case FileType::Directory:
        break;
    default:
        return true;
    }
    const std::optional<QList<QByteArray>> names = entryNames(original);
    if (!names)
        return false;
    return std::all_of(names->cbegin(), names->cend(), [&](const QByteArray& name) {
        return copyHolds(BytePath::join(original, name), BytePath::join(copy, name), exactTimes);
    });
}

} // namespace

TransferEngine::Arrival TransferEngine::removeLeftOriginal(const TransferItem& item)
{
    const QByteArray source = LocalURL::path(item.source);
    const QByteArray copy = LocalURL::path(*item.copyArrivedAt);
    if (isCancelled())
        return std::unexpected(Failure::cancelled());
    // Without what the first copy read, nothing tells an edit since from the original.
    if (!item.originalRead || !copyHolds(source, copy, keepsNanoseconds(copy)))
        return std::unexpected(Failure::of(TransferError::verificationFailed(shownName(source))));
    // The same removal as the first road's: only what is still as the copy read it.
    const auto removed = FileOps::removeUnchanged(source, *item.originalRead);
    if (!removed)
        return std::unexpected(Failure::originalStayed(shownName(source), removed.error(), copy, item.originalRead));
    if (!removed->isEmpty())
        return std::unexpected(Failure::originalsKept(source, *removed, copy));
    return *item.copyArrivedAt;
}

std::expected<void, TransferEngine::Failure> TransferEngine::copyWithProgress(const QByteArray& from,
                                                                              const QByteArray& to, Attempt& attempt,
                                                                              bool keepStamps)
{
    auto bytes = [&](int64_t n) {
        attempt.bytesDone = n;
        attempt.working.completedBytes = attempt.startBytes + n;
    };
    FileCopier copier(
        [&](const CopyStatus& status) {
            waitWhilePaused(); // where a pause takes hold in the middle of a copy
            if (isCancelled())
                return CopyDecision::Quit;
            switch (status.step) {
            case CopyStatus::Step::Data: {
                const auto now = std::chrono::steady_clock::now();
                if (!attempt.lastReport || now - *attempt.lastReport >= progressInterval) {
                    attempt.lastReport = now;
                    attempt.working.checking.reset(); // a read again after a check that failed
                    bytes(attempt.finishedBytes + status.bytes);
                    report(attempt.working);
                }
                break;
            }
            case CopyStatus::Step::Checking: {
                // The file's bytes are all read once: the bar tells the second read apart.
                const auto now = std::chrono::steady_clock::now();
                if (status.bytes == 0 || !attempt.lastReport || now - *attempt.lastReport >= progressInterval) {
                    attempt.lastReport = now;
                    bytes(attempt.finishedBytes + status.size);
                    attempt.working.checking = TransferProgress::Check{status.bytes, status.size};
                    report(attempt.working);
                }
                break;
            }
            case CopyStatus::Step::FileFinished: {
                attempt.working.checking.reset();
                attempt.finishedBytes += status.bytes;
                bytes(attempt.finishedBytes);
                attempt.filesDone += 1;
                attempt.working.completedFiles += 1;
                const QByteArray inside = attempt.sourcePath + '/';
                attempt.working.currentFile = FileOps::decodePath(
                    status.source.startsWith(inside) ? status.source.mid(inside.size()) : BytePath::name(status.source));
                report(attempt.working);
                break;
            }
            case CopyStatus::Step::Entry:
            case CopyStatus::Step::Skipped:
                break;
            }
            return CopyDecision::Continue;
        },
        io_);
    if (keepStamps)
        copier.keepSourceStamps();
    const auto copied = copier.copy(from, to);
    attempt.skipped = copier.skipped();
    attempt.sources = copier.sourceStamps();
    if (copied)
        return {};
    if (isCancelled())
        return std::unexpected(Failure::cancelled());
    const CopyFailure& failure = copied.error();
    if (failure.changed) // no copy that mixes two versions: the target stays as it was
        return std::unexpected(Failure::of(TransferError::sourceChanged(shownName(failure.path))));
    // A folder that takes no new entries, or a read-only volume, refuses the
    // copy whichever entry it was at: the reason to give is the one a move
    // there gives, about the destination.
    if (failure.code == EROFS)
        return std::unexpected(Failure::of(PlatformError::posix(EROFS, to)));
    if ((failure.code == EACCES || failure.code == EPERM) && !FileOps::takesNewEntries(BytePath::parent(to)))
        return std::unexpected(Failure::of(PlatformError::changingEntry(EACCES, to, true)));
    // The sentence for the error, naming the entry where it is inside the
    // item (the card names the item itself), a folder as a folder.
    const QByteArray inside = failure.path.startsWith(QByteArray(from + '/')) ? failure.path.mid(from.size() + 1) : QByteArray();
    Failure said = Failure::of(TransferError::copyFailed(shownName(failure.path), failure.code));
    const PlatformError why = PlatformError::posix(failure.code, inside);
    said.text = failure.folder ? folderErrorDescription(why) : why.localizedDescription();
    if ((failure.code == EACCES || failure.code == EPERM) && !FileOps::mayBeRead(failure.path))
        said.unreadable = failure.path;
    return std::unexpected(said);
}

std::expected<void, TransferEngine::Failure> TransferEngine::moveIntoPlace(const QByteArray& temporary,
                                                                           const QByteArray& target, bool replacing,
                                                                           const TransferItem& item)
{
    if (auto entered = stillEnterable(item); !entered)
        return entered;
    if (replacing && FileStat::exists(target)) {
        const TransferItem::StillReplaceable* check = item.replacesOnlyIf.get();
        if (item.keepReplacedAt)
            return exchangeIntoPlace(temporary, target, LocalURL::path(*item.keepReplacedAt), check);
        return replace(target, temporary, std::nullopt, check);
    }
    if (auto moved = placeIO().moveNoReplace(temporary, target); !moved)
        return std::unexpected(Failure::of(moved.error()));
    return {};
}

std::expected<QByteArray, PlatformError> TransferEngine::moveToKeep(const QByteArray& item, const QByteArray& keep)
{
    const QByteArray folder = BytePath::parent(keep);
    if (auto made = FileOps::makeFolders(folder); !made)
        return std::unexpected(made.error());
    const bool splitExtension = !FileMetadata::isPlainFolder(LocalURL::fromPath(item));
    QByteArray place = keep;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 || FileStat::exists(place))
            place = freeName(folder, BytePath::name(keep), splitExtension);
        auto moved = placeIO().moveNoReplace(item, place);
        if (moved)
            return place;
        if (moved.error().code != EEXIST || attempt >= 3) // taken meanwhile: the next free name
            return std::unexpected(moved.error());
    }
}

std::expected<void, TransferEngine::Failure>
TransferEngine::stillReplaceable(const TransferItem::StillReplaceable* check, const QByteArray& existing)
{
    if (check && !(*check)(existing))
        return std::unexpected(Failure::of(TransferError::replacedChanged(shownName(existing))));
    return {};
}

std::expected<void, TransferEngine::Failure> TransferEngine::stillEnterable(const TransferItem& item)
{
    if (!item.entersOnlyIf)
        return {};
    if (const std::expected<void, QByteArray> entered = (*item.entersOnlyIf)(); !entered)
        return std::unexpected(Failure::of(TransferError::folderIsLink(shownName(entered.error()))));
    return {};
}

std::expected<void, TransferEngine::Failure> TransferEngine::exchangeIntoPlace(const QByteArray& temporary,
                                                                               const QByteArray& target,
                                                                               const QByteArray& keep,
                                                                               const TransferItem::StillReplaceable* check)
{
    // The place's folder first: most refusals come before anything moved.
    if (auto made = FileOps::makeFolders(BytePath::parent(keep)); !made)
        return std::unexpected(Failure::of(made.error()));
    const auto copy = FileStat::of(temporary);
    if (!copy)
        return std::unexpected(Failure::of(PlatformError::posix(copy.error(), temporary)));
    if (journal_) {
        if (auto noted = journal_->recordExchange(LocalURL::fromPath(temporary), LocalURL::fromPath(target),
                                                  LocalURL::fromPath(keep), quint64(copy->ino));
            !noted)
            return std::unexpected(Failure::of(noted.error()));
    }
    // The last look at the old item before the swap; the journal's entry goes with the temporary.
    if (auto unchanged = stillReplaceable(check, target); !unchanged)
        return unchanged;
    if (auto exchanged = placeIO().exchange(temporary, target); !exchanged) {
        if (exchanged.error().code == EINVAL || exchanged.error().code == ENOSYS)
            return replaceKeeping(target, temporary, keep, check);
        return std::unexpected(Failure::of(exchanged.error()));
    }
    // The temporary's name holds the old item now.
    const auto kept = moveToKeep(temporary, keep);
    if (!kept) {
        if (!placeIO().exchange(temporary, target))
            temporaryHoldsOriginal_ = true; // recovery moves it to its place
        return std::unexpected(Failure::of(kept.error()));
    }
    keptReplaced_.append(TransferRecord{LocalURL::fromPath(target), LocalURL::fromPath(*kept)});
    return {};
}

std::expected<void, TransferEngine::Failure> TransferEngine::replaceKeeping(const QByteArray& existing,
                                                                            const QByteArray& replacement,
                                                                            const QByteArray& keep,
                                                                            const TransferItem::StillReplaceable* check)
{
    const QByteArray folder = BytePath::parent(existing);
    const QByteArray aside = BytePath::join(
        folder, temporaryName(newUuid(), BytePath::name(existing), NameLimit::maxNameBytes(folder)));
    const QUrl asideURL = LocalURL::fromPath(aside);
    if (auto made = FileOps::makeFolders(BytePath::parent(keep)); !made)
        return std::unexpected(Failure::of(made.error()));
    if (journal_) {
        if (auto noted = journal_->recordPendingRename(asideURL, LocalURL::fromPath(existing), LocalURL::fromPath(keep));
            !noted)
            return std::unexpected(Failure::of(noted.error()));
    }
    if (auto unchanged = stillReplaceable(check, existing); !unchanged) {
        if (journal_)
            journal_->remove(asideURL);
        return unchanged;
    }
    if (auto moved = placeIO().moveNoReplace(existing, aside); !moved) {
        if (journal_)
            journal_->remove(asideURL);
        return std::unexpected(Failure::of(moved.error()));
    }
    if (auto moved = placeIO().moveNoReplace(replacement, existing); !moved) {
        if (placeIO().moveNoReplace(aside, existing) && journal_)
            journal_->remove(asideURL);
        return std::unexpected(Failure::of(moved.error()));
    }
    const auto kept = moveToKeep(aside, keep);
    if (!kept) {
        // Everything back as it was; what cannot go back waits for recovery.
        if (placeIO().moveNoReplace(existing, replacement) && placeIO().moveNoReplace(aside, existing) && journal_)
            journal_->remove(asideURL);
        return std::unexpected(Failure::of(kept.error()));
    }
    if (journal_)
        journal_->remove(asideURL);
    keptReplaced_.append(TransferRecord{LocalURL::fromPath(existing), LocalURL::fromPath(*kept)});
    return {};
}

std::expected<void, TransferEngine::Failure> TransferEngine::replace(const QByteArray& existing,
                                                                     const QByteArray& replacement,
                                                                     const std::optional<QUrl>& keep,
                                                                     const TransferItem::StillReplaceable* check)
{
    if (keep)
        return replaceKeeping(existing, replacement, LocalURL::path(*keep), check);
    if (auto unchanged = stillReplaceable(check, existing); !unchanged)
        return unchanged;
    if (!replaceMovesExistingToTrash_) {
        // The old item waits under a journaled hidden name until the new one has its place.
        const QByteArray folder = BytePath::parent(existing);
        const QByteArray aside = BytePath::join(
            folder, temporaryName(newUuid(), BytePath::name(existing), NameLimit::maxNameBytes(folder)));
        if (journal_) {
            if (auto noted = journal_->recordPendingRename(LocalURL::fromPath(aside), LocalURL::fromPath(existing));
                !noted)
                return std::unexpected(Failure::of(noted.error()));
        }
        if (auto moved = FileOps::moveNoReplace(existing, aside); !moved) {
            if (journal_)
                journal_->remove(LocalURL::fromPath(aside));
            return std::unexpected(Failure::of(moved.error()));
        }
        if (auto moved = FileOps::moveNoReplace(replacement, existing); !moved) {
            if (FileOps::moveNoReplace(aside, existing) && journal_)
                journal_->remove(LocalURL::fromPath(aside));
            return std::unexpected(Failure::of(moved.error()));
        }
        if (journal_) {
            const QString asidePath = LocalURL::fromPath(aside).toLocalFile();
            journal_->edit([&](QList<TransferJournal::Entry>& entries) {
                for (TransferJournal::Entry& entry : entries)
                    if (entry.temporaryPath == asidePath)
                        entry = TransferJournal::Entry{TransferJournal::Entry::Kind::partialCopy, asidePath,
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       entry.volumePath};
            });
        }
        if ((FileOps::removeRecursive(aside) || !FileStat::exists(aside)) && journal_)
            journal_->remove(LocalURL::fromPath(aside));
        return {};
    }

    bool trashed = false;
    QByteArray putAway;
    if (const auto inTrash = Trash::moveToTrash(existing)) {
        trashed = true;
        putAway = *inTrash;
    } else {
        const auto setAsideTo = setAside(existing, runStarted_);
        if (!setAsideTo)
            return std::unexpected(setAsideTo.error());
        putAway = *setAsideTo;
    }
    if (auto moved = FileOps::moveNoReplace(replacement, existing); !moved) {
        if (trashed)
            (void)Trash::restore(putAway);
        else
            (void)FileOps::moveNoReplace(putAway, existing);
        return std::unexpected(Failure::of(moved.error()));
    }
    if (!trashed)
        setAside_.append(TransferRecord{LocalURL::fromPath(existing), LocalURL::fromPath(putAway)});
    return {};
}

std::expected<QByteArray, TransferEngine::Failure> TransferEngine::setAside(const QByteArray& item,
                                                                            const QDateTime& runStarted)
{
    const QByteArray parent = BytePath::parent(item);
    const std::optional<QUrl> volumeURL = VolumeWatch::volumeURL(LocalURL::fromPath(item));
    const QByteArray volume = volumeURL ? LocalURL::path(*volumeURL) : QByteArray();
    const QByteArray stamp = runStarted.toLocalTime().toString(u"yyyy-MM-dd HHmmss"_s).toLatin1();

    QByteArray base = parent;
    QByteArray relative;
    if (!volume.isEmpty() && ::access(volume.constData(), W_OK) == 0) {
        const QByteArray prefix = volume.endsWith('/') ? volume : volume + '/';
        if (parent.startsWith(prefix)) {
            base = volume;
            relative = parent.mid(prefix.size());
        } else if (parent == volume) {
            base = volume;
        }
    }
    QByteArray folder = BytePath::join(BytePath::join(base, FileOps::encodePath(replacedFolderName)), stamp);
    if (!relative.isEmpty())
        folder = BytePath::join(folder, relative);
    if (auto made = FileOps::makeFolders(folder); !made)
        return std::unexpected(Failure::of(made.error()));

    QByteArray destination = BytePath::join(folder, BytePath::name(item));
    if (FileStat::exists(destination))
        destination = freeName(folder, BytePath::name(item), !FileMetadata::isPlainFolder(LocalURL::fromPath(item)));
    if (auto moved = FileOps::moveNoReplace(item, destination); !moved)
        return std::unexpected(Failure::of(moved.error()));
    return destination;
}

bool TransferEngine::forgetTemporary(const QByteArray& temporary)
{
    if (!FileOps::removeRecursive(temporary) && FileStat::exists(temporary))
        return false;
    return !journal_ || journal_->remove(LocalURL::fromPath(temporary));
}

void TransferEngine::removeLeftBehind()
{
    leftBehind_.removeIf([&](const QByteArray& temporary) { return forgetTemporary(temporary); });
}

void TransferEngine::removeEmptiedSourceFolders(const QList<QUrl>& folders)
{
    QList<QByteArray> paths;
    for (const QUrl& folder : folders)
        paths.append(LocalURL::path(folder));
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.count('/') > b.count('/'); });
    for (const QByteArray& folder : paths) {
        const auto names = entryNames(folder);
        if (!names)
            continue;
        const bool empty = std::all_of(names->begin(), names->end(), [](const QByteArray& name) { return name == ".DS_Store"; });
        if (empty)
            (void)FileOps::removeRecursive(folder);
    }
}
