/*
 * Builds, compares and serializes the record of files that matched on both sides of a sync.
 * Building scans source and target with the same patterns, merges the two trees and keeps a size
 * and date for each matching file. The compare methods read those stamps by relative path, so
 * their keys must have the form the scan produced. Encoding and decoding are strict inverses down
 * to the millisecond, and decoding yields either a whole baseline or none.
 */
#include "SyncBaseline.h"

#include "FolderComparer.h"
#include "SyncExcludes.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Dates further apart than this (seconds) mean the file changed.
constexpr qint64 changeWindowMs = 2000;

double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// Rounding undoes the division by 1000: a product such as 1499.9999 ms becomes 1500, where a plain
// cast would cut it to 1499 and the date would no longer equal the one encoded.
std::optional<QDateTime> dateOf(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    const double ms = std::round(value.toDouble() * 1000.0);
    // Far beyond any file date (some 30,000 years); within it a date survives
    // the trip to seconds and back to the millisecond.
    if (std::abs(ms) > 1e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

} // namespace

std::optional<SyncBaseline> SyncBaseline::build(const SyncTask& task, const std::function<bool()>& isCancelled)
{
    const QStringList patterns = SyncEngine::excludePatterns(task.excludes);
    // The path alone decides; the second argument is ignored. The patterns are captured by
    // reference, so they must outlive both scans below.
    const FolderComparer::Excludes excludes = [&patterns](const QString& path, bool) {
        return matchesExclude(path, patterns);
    };
    const std::optional<FolderComparer::Scan> source =
        FolderComparer::scan(task.sourceURL(), task.includesHidden, excludes, isCancelled, {});
    if (!source)
        return std::nullopt;
    const std::optional<FolderComparer::Scan> target =
        FolderComparer::scan(task.targetURL(), task.includesHidden, excludes, isCancelled, {});
    if (!target)
        return std::nullopt;
    SyncBaseline baseline;
    // The stamp takes the left side's size and date, although the two sides' dates may differ
    // slightly and still count as the same. Folders get no stamp, so a folder is known only
    // through the files below it.
    for (const ComparisonEntry& row : FolderComparer::merge(source->tree, target->tree))
        if (!row.isFolder && row.status == ComparisonEntry::Status::same && row.left)
            baseline.files.insert(row.relativePath, Stamp{row.left->size, row.left->modified});
    baseline.date = QDateTime::currentDateTimeUtc();
    return baseline;
}

bool SyncBaseline::changed(const QString& path, const std::optional<FileStamp>& current) const
{
    // The order of the tests matters: the stamp and the current file are dereferenced only once
    // both are known to exist.
    const auto stamp = files.constFind(path);
    if (stamp == files.cend() || !current || stamp->size != current->size)
        return true;
    // The distance counts in both directions, so a file whose date went back also counts as
    // changed: 2000 ms either way is unchanged, 2001 ms is changed.
    return std::abs(stamp->modified.msecsTo(current->modified)) > changeWindowMs;
}

bool SyncBaseline::containsItems(const QString& under) const
{
    // The added slash keeps a sibling from matching: "doc" finds "doc/a.txt" but not "docs/a.txt".
    const QString prefix = under + u'/';
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (it.key().startsWith(prefix))
            return true;
    return false;
}

QByteArray SyncBaseline::encode() const
{
    QJsonObject stamps;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        stamps.insert(it.key(), QJsonObject{{u"size"_s, it->size}, {u"modified"_s, secondsSince1970(it->modified)}});
    const QJsonObject object{{u"files"_s, stamps}, {u"date"_s, secondsSince1970(date)}};
    return JsonText::serialize(QJsonDocument(object), QJsonDocument::Compact);
}

std::optional<SyncBaseline> SyncBaseline::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue stamps = object.value(u"files"_s);
    const std::optional<QDateTime> date = dateOf(object.value(u"date"_s));
    if (!stamps.isObject() || !date)
        return std::nullopt;
    SyncBaseline baseline;
    baseline.date = *date;
    const QJsonObject files = stamps.toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // One bad entry rejects the whole baseline. Skipping it instead would leave a file without
        // a stamp, which reads as changed.
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject stamp = it->toObject();
        const std::optional<qint64> size = JsonStore::wholeNumber(stamp.value(u"size"_s));
        const std::optional<QDateTime> modified = dateOf(stamp.value(u"modified"_s));
        if (!size || !modified)
            return std::nullopt;
        baseline.files.insert(it.key(), Stamp{*size, *modified});
    }
    return baseline;
}
