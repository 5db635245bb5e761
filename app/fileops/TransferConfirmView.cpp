#include "TransferConfirmView.h"

#include "app/fileops/ItemNames.h"

#include "core/filemodel/FileMetadata.h"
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

#include <QFile>
#include <QFutureWatcher>
#include <QLocale>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

TransferConfirmView::TransferConfirmView(const TransferPlan& plan, std::optional<int64_t> freeSpace,
                                         Confirm onConfirm, Cancel onCancel, QObject* parent)
    : QObject(parent)
    , plan_(plan)
    , freeSpace_(freeSpace)
    , blockSize_(freeSpace && needsRoom(plan) ? FolderSizer::blockSize(plan.destinationFolder).value_or(1) : 0)
    , room_(plan.items.size())
    , onConfirm_(std::move(onConfirm))
    , onCancel_(std::move(onCancel))
{
}

TransferConfirmView::~TransferConfirmView()
{
    cancel_.cancel();
}

// ---------------------------------------------------------------- choices

void TransferConfirmView::setAllResolution(ConflictResolution resolution)
{
    if (resolution == allResolution_)
        return;
    allResolution_ = resolution;
    plan_.resolveConflicts(resolution);
    Q_EMIT changed();
}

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
    Q_EMIT changed();
}

void TransferConfirmView::setMergeRule(MergeFileRule rule)
{
    if (rule == mergeRule_)
        return;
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
    if (started_)
        return;
    started_ = true;
    measureFrom(0);
}

void TransferConfirmView::stopMeasuring()
{
    cancel_.cancel();
}

void TransferConfirmView::finishMeasuring()
{
    if (!measuring_)
        return;
    measuring_ = false;
    Q_EMIT changed();
}

// The plan may have been replaced while a measure ran: its result is written
// only into the same item.
bool TransferConfirmView::stillHolds(qsizetype index, const QUrl& source) const
{
    return index < plan_.items.size() && plan_.items[index].source == source;
}

void TransferConfirmView::measureFrom(qsizetype index)
{
    FolderSizeCache& cache = FolderSizeCache::shared();
    for (; index < plan_.items.size(); ++index) {
        if (cancel_.isCancelled())
            return;
        const QUrl source = plan_.items[index].source;
        if (const std::optional<FolderSize> recorded = cache.store().size(StandardizedURL::path(source))) {
            plan_.items[index].byteSize = recorded->bytes;
            Q_EMIT changed();
            if (blockSize_ > 0) {
                measureRoom(index);
                return;
            }
            continue;
        }
        auto* watcher = new QFutureWatcher<std::optional<FolderSize>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, source] {
            watcher->deleteLater();
            if (cancel_.isCancelled())
                return;
            const std::optional<FolderSize> size = watcher->future().result();
            if (!size || !stillHolds(index, source)) {
                finishMeasuring();
                return;
            }
            plan_.items[index].byteSize = size->bytes;
            Q_EMIT changed();
            if (blockSize_ > 0)
                measureRoom(index);
            else
                measureFrom(index + 1);
        });
        watcher->setFuture(cache.measure(source, {}, cancel_));
        return;
    }
    finishMeasuring();
}

void TransferConfirmView::measureRoom(qsizetype index)
{
    const QUrl source = plan_.items[index].source;
    auto* watcher = new QFutureWatcher<std::optional<int64_t>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, source] {
        watcher->deleteLater();
        if (cancel_.isCancelled())
            return;
        const std::optional<int64_t> room = watcher->future().result();
        if (!room || !stillHolds(index, source)) {
            finishMeasuring();
            return;
        }
        room_[index] = *room;
        Q_EMIT changed();
        measureFrom(index + 1);
    });
    watcher->setFuture(QtConcurrent::run(
        [source, block = blockSize_, cancel = cancel_] { return FolderSizer::spaceTaken(source, block, cancel); }));
}

// ---------------------------------------------------------------- texts

namespace {

// A folder's path as the file list shows names: a byte that is not UTF-8 as one U+FFFD.
QString shownPath(const QUrl& folder)
{
    return QFile::decodeName(LocalURL::path(folder));
}

} // namespace

QString TransferConfirmView::byteCount(int64_t bytes)
{
    return ByteCount::fileStyle(bytes);
}

QString TransferConfirmView::title() const
{
    QList<QUrl> sources;
    for (const TransferItem& item : plan_.items)
        sources.append(item.source);
    const QStringList names = ItemNames::of(sources);
    const bool copy = plan_.kind == TransferKind::copy;
    if (names.size() == 1)
        return localizedFormat(copy ? u"Copy “%@”"_s : u"Move “%@”"_s, {ItemNames::shortened(names.first())});
    return localizedFormat(copy ? u"Copy %ld items (%@)"_s : u"Move %ld items (%@)"_s,
                           {qlonglong(names.size()), ItemNames::firstNames(names)});
}

QString TransferConfirmView::confirmTitle() const
{
    return localized(plan_.kind == TransferKind::copy ? u"Copy"_s : u"Move"_s);
}

QString TransferConfirmView::fromText() const
{
    QList<QUrl> folders;
    QSet<QUrl> seen;
    for (const TransferItem& item : plan_.items) {
        const QUrl folder = item.source.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    if (folders.size() == 1)
        return shownPath(folders.first());
    return localizedFormat(u"%ld locations"_s, {qlonglong(folders.size())});
}

QString TransferConfirmView::toText() const
{
    return shownPath(plan_.destinationFolder);
}

std::optional<int64_t> TransferConfirmView::roomNeeded() const
{
    const std::optional<int64_t> total = plan_.totalBytes();
    if (!total || blockSize_ == 0)
        return total;
    int64_t room = 0;
    for (qsizetype i = 0; i < plan_.items.size(); ++i) {
        if (plan_.items[i].isSkipped())
            continue;
        if (!room_[i])
            return std::nullopt;
        room += *room_[i];
    }
    return room;
}

QString TransferConfirmView::sizeText() const
{
    if (const std::optional<int64_t> total = plan_.totalBytes())
        return byteCount(*total);
    return localized(measuring_ ? u"Calculating…"_s : u"Unknown"_s);
}

std::optional<QString> TransferConfirmView::freeSpaceWarning() const
{
    const std::optional<int64_t> total = roomNeeded();
    if (!total || !freeSpace_ || !(*freeSpace_ < *total) || !needsRoom(plan_))
        return std::nullopt;
    return localizedFormat(u"The destination may not have enough free space (%@ available)."_s,
                           {byteCount(*freeSpace_)});
}

bool TransferConfirmView::needsRoom(const TransferPlan& plan)
{
    if (plan.kind == TransferKind::copy)
        return true;
    return std::any_of(plan.items.cbegin(), plan.items.cend(), [&plan](const TransferItem& item) {
        return !FileMetadata::isOnSameVolume(item.source, plan.destinationFolder);
    });
}

QList<qsizetype> TransferConfirmView::conflictIndexes() const
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < plan_.items.size(); ++i)
        if (plan_.items[i].conflict == TransferItem::Conflict::existingItem)
            indexes.append(i);
    return indexes;
}

QString TransferConfirmView::conflictHeader() const
{
    return localizedFormat(u"%ld items with the same name already exist"_s, {qlonglong(conflictIndexes().size())});
}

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
    const bool canMerge = itemIndex >= 0 && itemIndex < plan_.items.size() && plan_.items[itemIndex].canMerge;
    QList<ConflictResolution> result;
    for (ConflictResolution resolution : allConflictResolutions)
        if (resolution != ConflictResolution::merge || canMerge)
            result.append(resolution);
    return result;
}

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
    const TransferItem& item = plan_.items.at(itemIndex);
    return localizedFormat(u"New: %@ · Existing: %@"_s, {itemDetails(item.source), itemDetails(item.destination)});
}

bool TransferConfirmView::showsMergeRule() const
{
    return plan_.mergesFolders();
}

bool TransferConfirmView::showsTrashNote() const
{
    for (qsizetype index : conflictIndexes())
        if (plan_.items[index].resolution == ConflictResolution::replace)
            return true;
    return plan_.mergesFolders() &&
           (mergeRule_ == MergeFileRule::replace || mergeRule_ == MergeFileRule::replaceIfNewer);
}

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
