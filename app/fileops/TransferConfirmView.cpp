/*
 * Turns a transfer plan into the texts and totals of a confirmation sheet while a background
 * measurement fills in the sizes. Results travel from the measuring callback into a shared, locked
 * inbox, from there by a posted call to the main thread, and then in timed slices into the plan.
 * Running totals over the items that are not skipped are adjusted as sizes come in and rebuilt
 * when a conflict choice changes, so the size text and the free-space warning are read without
 * walking the items. Confirming hands over the plan, expanded first if folders merge, and
 * cancelling stops the measuring before the callback runs.
 */
#include "TransferConfirmView.h"

#include "app/fileops/ItemNames.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/ShownName.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeStore.h"
#include "core/foldersize/FolderSizer.h"
#include "app/localization/Localization.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/transfer/TransferPlanner.h"

#include "core/platform/Threading.h"

#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

// One item's sizes as the measuring thread found them.
struct TransferConfirmView::Measured {
    // Position in the plan's items, which is also the position in the list of sources given to the
    // measuring.
    qsizetype index = 0;
    int64_t bytes = 0;
    std::optional<int64_t> room; // when room is measured and could be
};

// What the measuring thread hands over, and whether a turn of the main
// thread is already asked to take it.
struct TransferConfirmView::Inbox : std::enable_shared_from_this<Inbox> {
    // Guards measured, ended and asked, which both threads use; view is left out because the main
    // thread alone reads it.
    std::mutex lock;
    QList<Measured> measured;
    bool ended = false;
    bool asked = false;
    QPointer<TransferConfirmView> view; // read on the main thread only

    // Queues a result, an end mark or both. A burst of calls leads to one posted turn: the first
    // sets asked, and later ones add to the list until applyMeasured clears the flag.
    void put(std::optional<Measured> result, bool end)
    {
        {
            std::lock_guard guard(lock);
            if (result)
                measured.append(*result);
            // Once set it stays set, so a later call with end false cannot undo it and a second
            // end mark does no harm.
            ended = ended || end;
            // Tested and set under the same lock that applyMeasured holds while it empties the
            // list. A result is therefore either in the batch being taken or causes a new turn;
            // none is left waiting unannounced.
            if (std::exchange(asked, true))
                return;
        }
        // The closure shares ownership of the inbox, so the inbox outlives a view destroyed in the
        // meantime; the QPointer is then null and the turn does nothing.
        postToMain([self = shared_from_this()] {
            if (self->view)
                self->view->takeMeasured();
        });
    }
};

namespace {

// The longest a slice of measured sizes holds the main thread.
constexpr std::chrono::milliseconds sliceBudget{8};

} // namespace

std::chrono::milliseconds& TransferConfirmView::refreshInterval()
{
    // One value shared by every view and returned by reference, so a caller can change it in
    // place.
    static std::chrono::milliseconds interval{100};
    return interval;
}

// Fixes the texts and the list of conflicts that later choices don't alter, then counts the sizes
// the plan already has. The initializers rely on the order of declaration in the header:
// blockSize_ reads needsRoom_, which must be set first. An unknown block size becomes 1 and not 0,
// because 0 means that room is not measured at all.
TransferConfirmView::TransferConfirmView(const TransferPlan& plan, std::optional<int64_t> freeSpace,
                                         Confirm onConfirm, Cancel onCancel, QObject* parent)
    : QObject(parent)
    , plan_(plan)
    , freeSpace_(freeSpace)
    , needsRoom_(freeSpace.has_value() && needsRoom(plan))
    , blockSize_(needsRoom_ ? FolderSizer::blockSize(plan.destinationFolder).value_or(1) : 0)
    , room_(plan.items.size())
    , onConfirm_(std::move(onConfirm))
    , onCancel_(std::move(onCancel))
{
    sliceTimer_.setSingleShot(true);
    connect(&sliceTimer_, &QTimer::timeout, this, &TransferConfirmView::applyMeasured);

    // The title names the first few items; the count is the plan's.
    QList<QUrl> first;
    QList<QUrl> folders;
    // The set answers whether a folder was seen; the list beside it keeps the folders in order and
    // supplies the single one for the From text.
    QSet<QUrl> seen;
    QString lastPath; // the path of the last item's folder, "/" ended
    for (qsizetype i = 0; i < plan_.items.size(); ++i) {
        // Up to one name more than shownNames is collected, whatever the number of items.
        const TransferItem& item = plan_.items.at(i);
        if (first.size() <= ItemNames::shownNames)
            first.append(item.source);
        if (item.conflict == TransferItem::Conflict::existingItem)
            conflicts_.append(i);
        // Most items share their folder with the one before.
        const QString path = item.source.path();
        // With lastPath "/a/b/", the path "/a/b/c.txt" has no further slash and is skipped as
        // being in the same folder. "/a/b/c/d.txt" has one after the prefix, so it goes on to the
        // URL and set work below.
        if (!lastPath.isEmpty() && path.startsWith(lastPath) && path.indexOf(u'/', lastPath.size()) < 0
            && path.size() > lastPath.size())
            continue;
        const QUrl folder = item.source.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        // A path ending in a slash clears the shortcut, so the next item is looked up in full.
        lastPath = path.endsWith(u'/') ? QString() : path.left(path.lastIndexOf(u'/') + 1);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    const QStringList names = ItemNames::of(first);
    const bool copy = plan_.kind == TransferKind::copy;
    // The count is tested before names.first() is used, so an empty plan takes the other branch
    // and gets a title with 0 items.
    title_ = plan_.items.size() == 1
        ? localizedFormat(copy ? u"Copy “%@”"_s : u"Move “%@”"_s, {ItemNames::shortened(names.first())})
        : localizedFormat(copy ? u"Copy %ld items (%@)"_s : u"Move %ld items (%@)"_s,
                          {qlonglong(plan_.items.size()), ItemNames::firstNames(names)});
    fromText_ = folders.size() == 1 ? ShownName::ofBytes(LocalURL::path(folders.first()))
                                    : localizedFormat(u"%ld locations"_s, {qlonglong(folders.size())});
    recount();
}

TransferConfirmView::~TransferConfirmView()
{
    // Nothing is waited for: the measuring callback works on its own copies of the sources, block
    // size and token, and on the shared inbox, not on this object.
    cancel_.cancel();
}

// ---------------------------------------------------------------- choices

void TransferConfirmView::setAllResolution(ConflictResolution resolution)
{
    if (resolution == allResolution_)
        return;
    allResolution_ = resolution;
    plan_.resolveConflicts(resolution);
    // A new resolution can move items in or out of the skipped ones, and the totals leave those
    // out, so they must be rebuilt before the signals make the sheet read them.
    recount();
    Q_EMIT sizesChanged();
    Q_EMIT changed();
}

// Changes one row and leaves the "Apply to all" value as it was. An index out of range, an item
// without a name conflict, or a merge the item can't do is ignored without a signal.
void TransferConfirmView::setResolution(qsizetype itemIndex, ConflictResolution resolution)
{
    if (itemIndex < 0 || itemIndex >= plan_.items.size())
        return;
    TransferItem& item = plan_.items[itemIndex];
    if (item.conflict != TransferItem::Conflict::existingItem)
        return;
    if (resolution == ConflictResolution::merge && !item.canMerge)
        return;
    item.resolution = resolution;
    recount();
    Q_EMIT sizesChanged();
    Q_EMIT changed();
}

void TransferConfirmView::setMergeRule(MergeFileRule rule)
{
    if (rule == mergeRule_)
        return;
    // No recount is needed: the rule decides what expandMerges does at confirm and whether the
    // Trash note shows, not which items are skipped.
    mergeRule_ = rule;
    Q_EMIT changed();
}

void TransferConfirmView::confirm()
{
    if (!canConfirm())
        return;
    if (!plan_.mergesFolders()) {
        if (onConfirm_)
            onConfirm_(plan_);
        return;
    }
    // The expansion is a separate result and plan_ is not modified, so after a failure the user's
    // choices still stand and confirm can be tried again.
    const auto expanded = TransferPlanner::expandMerges(plan_, mergeRule_);
    if (!expanded) {
        errorMessage_ = expanded.error().localizedDescription();
        Q_EMIT changed();
        return;
    }
    if (onConfirm_)
        onConfirm_(*expanded);
}

void TransferConfirmView::cancel()
{
    stopMeasuring();
    if (onCancel_)
        onCancel_();
}

// ---------------------------------------------------------------- measuring

void TransferConfirmView::startMeasuring()
{
    // Measuring starts at most once per view; after stopMeasuring a second call has no effect
    // either.
    if (started_)
        return;
    started_ = true;
    // With no items there is nothing to wait for, so measuring ends here and no inbox is made.
    if (plan_.items.isEmpty()) {
        finishMeasuring();
        return;
    }
    auto inbox = std::make_shared<Inbox>();
    inbox->view = this;
    inbox_ = inbox;
    // The sources are copied out because plan_ belongs to the main thread and changes while the
    // measuring runs.
    QList<QUrl> sources;
    sources.reserve(plan_.items.size());
    for (const TransferItem& item : std::as_const(plan_.items))
        sources.append(item.source);
    const int64_t block = blockSize_;
    const CancelToken cancel = cancel_;
    FolderSizeCache::shared()
        .measureEach(
            sources,
            [inbox, sources, block, cancel](qsizetype index, const std::optional<FolderSize>& size) {
                // An item without a size ends the run. Those after it stay missing, which is what
                // later makes sizeText say "Unknown".
                if (!size) {
                    inbox->put(std::nullopt, true);
                    return false;
                }
                Measured measured{index, size->bytes, std::nullopt};
                if (block > 0) {
                    measured.room = FolderSizer::spaceTaken(sources.at(index), block, cancel);
                    if (!measured.room) {
                        // The bytes are known even though the room is not, so they are still
                        // delivered. roomNeeded then has no answer while this item is not skipped,
                        // and no warning is given.
                        inbox->put(measured, true);
                        return false;
                    }
                }
                inbox->put(measured, false);
                return true;
            },
            cancel)
        .then([inbox] { inbox->put(std::nullopt, true); });
}

void TransferConfirmView::stopMeasuring()
{
    // Only the token changes: measuring_ keeps its value and no signal is sent. Results already
    // queued are dropped, since applyMeasured returns early once the token is cancelled.
    cancel_.cancel();
}

// A slice is due: at once when the last one is long enough ago, else when it is.
void TransferConfirmView::takeMeasured()
{
    // A running timer means a slice is already due, and it will empty the inbox itself.
    if (sliceTimer_.isActive())
        return;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(refreshInterval()).count();
    // Before the first slice the clock is invalid and counts as a full interval, so the first
    // results show at once. Later, with an interval of 100 ms and a slice that ended 30 ms ago,
    // the timer is set to 70 ms.
    const qint64 since = sinceSlice_.isValid() ? sinceSlice_.elapsed() : interval;
    if (since < interval) {
        sliceTimer_.start(int(interval - since));
        return;
    }
    applyMeasured();
}

// Moves the inbox into pending_ and applies as much as the time budget allows. Entries that don't
// fit stay in pending_ for the next turn, ahead of whatever arrives meanwhile.
void TransferConfirmView::applyMeasured()
{
    if (cancel_.isCancelled() || !inbox_)
        return;
    {
        // The lock covers just the hand-over, so the measuring thread is not held up while sizes
        // are applied. Reading ended together with the list means that results queued before the
        // end mark are already in pending_ when ended_ becomes true.
        std::lock_guard guard(inbox_->lock);
        pending_.append(std::move(inbox_->measured));
        inbox_->measured.clear();
        ended_ = inbox_->ended;
        inbox_->asked = false;
    }
    QElapsedTimer slice;
    slice.start();
    qsizetype taken = 0;
    for (; taken < pending_.size(); ++taken) {
        // The clock is read once in 256 entries, first at entry 255, to keep its cost low. At
        // least 255 entries are thus applied before a break, so a slice makes progress however
        // slow it is.
        if (taken % 256 == 255 && slice.elapsed() > sliceBudget.count())
            break;
        const Measured& measured = pending_.at(taken);
        if (measured.index >= plan_.items.size())
            continue;
        setByteSize(measured.index, measured.bytes);
        if (measured.room)
            setRoom(measured.index, *measured.room);
    }
    pending_.remove(0, taken);
    // The interval runs from the end of a slice, so the time spent applying it does not shorten
    // the pause.
    sinceSlice_.start();
    // Leftovers come before the end check: finishing now would announce the end while sizes are
    // still unapplied. A timer of 0 lets the event loop handle other events first.
    if (!pending_.isEmpty()) {
        sliceTimer_.start(0); // the rest in the next turn
        Q_EMIT sizesChanged();
        return;
    }
    if (ended_) {
        finishMeasuring();
        return;
    }
    Q_EMIT sizesChanged();
}

// Updates the totals for one item without a recount. A first size of 50 lowers missingBytes_ by
// one and adds 50; replacing a known 100 with 120 takes off 100 and adds 120. A skipped item
// leaves the totals alone, but its size is stored so that recount can include it if the choice
// changes.
void TransferConfirmView::setByteSize(qsizetype index, int64_t bytes)
{
    TransferItem& item = plan_.items[index];
    if (!item.isSkipped()) {
        if (item.byteSize)
            knownBytes_ -= *item.byteSize;
        else
            --missingBytes_;
        knownBytes_ += bytes;
    }
    item.byteSize = bytes;
}

void TransferConfirmView::setRoom(qsizetype index, int64_t room)
{
    if (!plan_.items.at(index).isSkipped()) {
        if (room_[index])
            knownRoom_ -= *room_[index];
        else
            --missingRoom_;
        knownRoom_ += room;
    }
    room_[index] = room;
}

// Rebuilds the four totals from the items. It must agree with setByteSize and setRoom on what
// counts: items that are not skipped, each either known or missing.
void TransferConfirmView::recount()
{
    knownBytes_ = knownRoom_ = 0;
    missingBytes_ = missingRoom_ = 0;
    for (qsizetype i = 0; i < plan_.items.size(); ++i) {
        const TransferItem& item = plan_.items.at(i);
        if (item.isSkipped())
            continue;
        if (item.byteSize)
            knownBytes_ += *item.byteSize;
        else
            ++missingBytes_;
        if (room_.at(i))
            knownRoom_ += *room_.at(i);
        else
            ++missingRoom_;
    }
}

void TransferConfirmView::finishMeasuring()
{
    // The end can be reported twice, by a failed item and again by the continuation, so the
    // signals go out for the first one alone. The flag is cleared before them because sizeText
    // reads it.
    if (!measuring_)
        return;
    measuring_ = false;
    Q_EMIT sizesChanged();
    Q_EMIT changed();
}

// ---------------------------------------------------------------- texts

namespace {

// A folder's path as the program shows names.
QString shownPath(const QUrl& folder)
{
    return ShownName::ofBytes(LocalURL::path(folder));
}

} // namespace

QString TransferConfirmView::byteCount(int64_t bytes)
{
    return ByteCount::fileStyle(bytes);
}

QString TransferConfirmView::title() const
{
    return title_;
}

QString TransferConfirmView::confirmTitle() const
{
    return localized(plan_.kind == TransferKind::copy ? u"Copy"_s : u"Move"_s);
}

QString TransferConfirmView::fromText() const
{
    return fromText_;
}

QString TransferConfirmView::toText() const
{
    return shownPath(plan_.destinationFolder);
}

std::optional<int64_t> TransferConfirmView::roomNeeded() const
{
    if (missingBytes_ > 0)
        return std::nullopt;
    // No room is measured here, so missingRoom_ stays above zero for items that count and must not
    // be consulted; the plain bytes are the answer.
    if (blockSize_ == 0)
        return knownBytes_;
    if (missingRoom_ > 0)
        return std::nullopt;
    return knownRoom_;
}

QString TransferConfirmView::sizeText() const
{
    // Missing items are tested before measuring_, so a total appears as soon as no counted item
    // lacks a size, for example when the last unmeasured one is set to skip.
    if (missingBytes_ == 0)
        return byteCount(knownBytes_);
    return localized(measuring_ ? u"Calculating…"_s : u"Unknown"_s);
}

// Three files of 100 bytes on 4096-byte blocks need 12288 bytes of room, so 10000 free bytes bring
// the warning although the files hold just 300. Room exactly equal to the free space brings none.
std::optional<QString> TransferConfirmView::freeSpaceWarning() const
{
    const std::optional<int64_t> total = roomNeeded();
    if (!total || !freeSpace_ || !(*freeSpace_ < *total) || !needsRoom_)
        return std::nullopt;
    return localizedFormat(u"The destination may not have enough free space (%@ available)."_s,
                           {byteCount(*freeSpace_)});
}

bool TransferConfirmView::needsRoom(const TransferPlan& plan)
{
    if (plan.kind == TransferKind::copy)
        return true;
    // One item from another volume is enough for the whole plan to count as taking room; a move
    // with no items does not.
    return std::any_of(plan.items.cbegin(), plan.items.cend(), [&plan](const TransferItem& item) {
        return !FileMetadata::isOnSameVolume(item.source, plan.destinationFolder);
    });
}

QList<qsizetype> TransferConfirmView::conflictIndexes() const
{
    return conflicts_;
}

QString TransferConfirmView::conflictHeader() const
{
    return localizedFormat(u"%ld items with the same name already exist"_s, {qlonglong(conflictIndexes().size())});
}

// "Merge" is offered for the whole list if at least one conflicting item can merge, so a chosen
// merge may not suit every row.
QList<ConflictResolution> TransferConfirmView::allChoices() const
{
    bool anyCanMerge = false;
    for (qsizetype index : conflictIndexes())
        anyCanMerge = anyCanMerge || plan_.items[index].canMerge;
    QList<ConflictResolution> result;
    for (ConflictResolution resolution : allConflictResolutions)
        if (resolution != ConflictResolution::merge || anyCanMerge)
            result.append(resolution);
    return result;
}

QList<ConflictResolution> TransferConfirmView::choices(qsizetype itemIndex) const
{
    // The range is checked before the item is read, so a bad index gives the choices without
    // "Merge".
    const bool canMerge = itemIndex >= 0 && itemIndex < plan_.items.size() && plan_.items[itemIndex].canMerge;
    QList<ConflictResolution> result;
    for (ConflictResolution resolution : allConflictResolutions)
        if (resolution != ConflictResolution::merge || canMerge)
            result.append(resolution);
    return result;
}

// Reads the item's state from disk on each call. If that fails, both parts are left out and the
// result is an empty string.
QString TransferConfirmView::itemDetails(const QUrl& url)
{
    QStringList parts;
    const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(url), true);
    if (stat && stat->isDirectory())
        parts.append(localized(u"Folder"_s));
    else if (stat)
        parts.append(byteCount(int64_t(stat->size)));
    if (stat)
        parts.append(QLocale::system().toString(stat->modified.toDateTime().toLocalTime(), QLocale::ShortFormat));
    return parts.join(u", "_s);
}

QString TransferConfirmView::conflictDetails(qsizetype itemIndex) const
{
    // The index must be valid, as at() does not handle one out of range; conflictIndexes supplies
    // suitable ones.
    const TransferItem& item = plan_.items.at(itemIndex);
    return localizedFormat(u"New: %@ · Existing: %@"_s, {itemDetails(item.source), itemDetails(item.destination)});
}

bool TransferConfirmView::showsMergeRule() const
{
    return plan_.mergesFolders();
}

// True if a conflicting item is set to replace, or if folders merge under a rule that can replace
// files inside them.
bool TransferConfirmView::showsTrashNote() const
{
    for (qsizetype index : conflictIndexes())
        if (plan_.items[index].resolution == ConflictResolution::replace)
            return true;
    return plan_.mergesFolders() &&
           (mergeRule_ == MergeFileRule::replace || mergeRule_ == MergeFileRule::replaceIfNewer);
}

// False for an empty plan and for one whose items are all skipped; confirm checks it again itself.
bool TransferConfirmView::canConfirm() const
{
    for (const TransferItem& item : plan_.items)
        if (!item.isSkipped())
            return true;
    return false;
}

QString TransferConfirmView::label(ConflictResolution resolution)
{
    switch (resolution) {
    case ConflictResolution::skip:
        return localized(u"Skip"_s);
    case ConflictResolution::replace:
        return localized(u"Replace"_s);
    case ConflictResolution::keepBoth:
        return localized(u"Keep Both"_s);
    case ConflictResolution::merge:
        return localized(u"Merge"_s);
    }
    // Reached just for a value outside the enumeration; leaving out a default case lets compilers
    // warn when an enumerator has no label.
    return {};
}

QString TransferConfirmView::label(MergeFileRule rule)
{
    switch (rule) {
    case MergeFileRule::keepBoth:
        return localized(u"Keep Both"_s);
    case MergeFileRule::replaceIfNewer:
        return localized(u"Replace if Newer"_s);
    case MergeFileRule::replace:
        return localized(u"Replace"_s);
    case MergeFileRule::skip:
        return localized(u"Skip"_s);
    }
    return {};
}
