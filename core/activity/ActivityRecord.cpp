/*
 * Builds activity records and their changes and maps their enumerations to the strings used in the
 * log. One table for each enumeration serves both directions, so writing and reading cannot drift
 * apart. A change can be made from URLs, which looks at the file system, or from ready values,
 * which does not.
 */
#include "ActivityRecord.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace ActivityRecordNames {

using Kind = ActivityRecord::Change::Kind;
using Origin = ActivityRecord::Origin;
using Trigger = ActivityRecord::Trigger;

// These strings are the stored format. Changing or removing one makes the decoder refuse lines
// already written with it; a new enumerator needs an entry here to be read back.
constexpr auto origins = nameTable<Origin>({
    {Origin::rule, u"rule"},
    {Origin::sync, u"sync"},
    {Origin::backup, u"backup"},
    {Origin::files, u"files"},
    {Origin::deploy, u"deploy"},
});

constexpr auto triggers = nameTable<Trigger>({{Trigger::manual, u"manual"}, {Trigger::automatic, u"automatic"}});

// An unknown kind costs more than its own change: the decoder then refuses the whole list, and
// with it the record.
constexpr auto kinds = nameTable<Kind>({
    {Kind::moved, u"moved"},
    {Kind::copied, u"copied"},
    {Kind::trashed, u"trashed"},
    {Kind::renamed, u"renamed"},
    {Kind::tagged, u"tagged"},
    {Kind::archived, u"archived"},
    {Kind::createdFolder, u"createdFolder"},
    {Kind::snapshot, u"snapshot"},
    {Kind::remote, u"remote"},
    {Kind::deleted, u"deleted"},
});

} // namespace ActivityRecordNames

QString toString(ActivityRecord::Origin origin)
{
    return ActivityRecordNames::origins.name(origin);
}

QString toString(ActivityRecord::Trigger trigger)
{
    return ActivityRecordNames::triggers.name(trigger);
}

QString toString(ActivityRecord::Change::Kind kind)
{
    return ActivityRecordNames::kinds.name(kind);
}

std::optional<ActivityRecord::Origin> activityOriginFromString(QStringView raw)
{
    return ActivityRecordNames::origins.value(raw);
}

std::optional<ActivityRecord::Trigger> activityTriggerFromString(QStringView raw)
{
    return ActivityRecordNames::triggers.value(raw);
}

std::optional<ActivityRecord::Change::Kind> changeKindFromString(QStringView raw)
{
    return ActivityRecordNames::kinds.value(raw);
}

ActivityRecord::Change::Change(Kind kind, const std::optional<QUrl>& from, const std::optional<QUrl>& to,
                               const std::optional<QStringList>& previousTags)
    : kind(kind), previousTags(previousTags)
{
    if (from)
        this->from = FileOps::decodePath(LocalURL::path(*from));
    if (!to)
        return;
    // Build the change only after the file operation is done, because the size and date are read
    // from what is at the destination at this moment.
    const QByteArray path = LocalURL::path(*to);
    this->to = FileOps::decodePath(path);
    const auto st = FileStat::of(path);
    // A failed lookup is not an error here: the paths stay recorded, and only size and date remain
    // absent.
    if (!st || st->isDirectory())
        return;
    size = int64_t(st->size);
    modified = st->modified.toDateTime();
}

ActivityRecord::Change::Change(Kind kind, const std::optional<QString>& from, const std::optional<QString>& to,
                               const std::optional<QStringList>& previousTags, std::optional<int64_t> size,
                               const std::optional<QDateTime>& modified)
    : kind(kind), from(from), to(to), previousTags(previousTags), size(size), modified(modified)
{
}

// The count is taken from the list given here. A record whose list was moved to a side file needs
// its count set separately, as the decoder does. Notes and side folders start empty.
ActivityRecord::ActivityRecord(const QUuid& id, const QDateTime& date, Origin origin, const QUuid& originID,
                               const QString& originName, Trigger trigger, const QList<Change>& changes,
                               int64_t skipped, const QStringList& failures,
                               const std::optional<QString>& archiveFolder, bool undone)
    : id(id), date(date), origin(origin), originID(originID), originName(originName), trigger(trigger),
      changes(changes), changeCount(changes.size()), skipped(skipped), failures(failures),
      archiveFolder(archiveFolder), undone(undone)
{
}

// A set, so a path that several changes ended at appears once.
QSet<QString> ActivityRecord::destinationPaths() const
{
    QSet<QString> paths;
    for (const Change& change : changes)
        if (change.kind != Change::Kind::createdFolder && change.to)
            paths.insert(*change.to);
    return paths;
}
