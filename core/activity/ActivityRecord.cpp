#include "ActivityRecord.h"

#include "platform/FileOps.h"
#include "platform/FileStat.h"
#include "platform/LocalURL.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace ActivityRecordNames {

constexpr std::array<std::pair<ActivityRecord::Origin, QStringView>, 5> origins{{
    {ActivityRecord::Origin::rule, u"rule"},
    {ActivityRecord::Origin::sync, u"sync"},
    {ActivityRecord::Origin::backup, u"backup"},
    {ActivityRecord::Origin::files, u"files"},
    {ActivityRecord::Origin::deploy, u"deploy"},
}};

constexpr std::array<std::pair<ActivityRecord::Trigger, QStringView>, 2> triggers{{
    {ActivityRecord::Trigger::manual, u"manual"},
    {ActivityRecord::Trigger::automatic, u"automatic"},
}};

using Kind = ActivityRecord::Change::Kind;
constexpr std::array<std::pair<Kind, QStringView>, 10> kinds{{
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
}};

template <typename Enum, size_t N>
QString nameOf(const std::array<std::pair<Enum, QStringView>, N>& table, Enum value)
{
    for (const auto& [entry, name] : table)
        if (entry == value)
            return name.toString();
    return {};
}

template <typename Enum, size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, QStringView>, N>& table, QStringView raw)
{
    for (const auto& [entry, name] : table)
        if (name == raw)
            return entry;
    return std::nullopt;
}

} // namespace ActivityRecordNames

QString toString(ActivityRecord::Origin origin)
{
    return ActivityRecordNames::nameOf(ActivityRecordNames::origins, origin);
}

QString toString(ActivityRecord::Trigger trigger)
{
    return ActivityRecordNames::nameOf(ActivityRecordNames::triggers, trigger);
}

QString toString(ActivityRecord::Change::Kind kind)
{
    return ActivityRecordNames::nameOf(ActivityRecordNames::kinds, kind);
}

std::optional<ActivityRecord::Origin> activityOriginFromString(QStringView raw)
{
    return ActivityRecordNames::valueOf(ActivityRecordNames::origins, raw);
}

std::optional<ActivityRecord::Trigger> activityTriggerFromString(QStringView raw)
{
    return ActivityRecordNames::valueOf(ActivityRecordNames::triggers, raw);
}

std::optional<ActivityRecord::Change::Kind> changeKindFromString(QStringView raw)
{
    return ActivityRecordNames::valueOf(ActivityRecordNames::kinds, raw);
}

ActivityRecord::Change::Change(Kind kind, const std::optional<QUrl>& from, const std::optional<QUrl>& to,
                               const std::optional<QStringList>& previousTags)
    : kind(kind), previousTags(previousTags)
{
    if (from)
        this->from = FileOps::decodePath(LocalURL::path(*from));
    if (!to)
        return;
    const QByteArray path = LocalURL::path(*to);
    this->to = FileOps::decodePath(path);
    const auto st = FileStat::of(path);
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

ActivityRecord::ActivityRecord(const QUuid& id, const QDateTime& date, Origin origin, const QUuid& originID,
                               const QString& originName, Trigger trigger, const QList<Change>& changes,
                               int64_t skipped, const QStringList& failures,
                               const std::optional<QString>& archiveFolder, bool undone)
    : id(id), date(date), origin(origin), originID(originID), originName(originName), trigger(trigger),
      changes(changes), changeCount(changes.size()), skipped(skipped), failures(failures),
      archiveFolder(archiveFolder), undone(undone)
{
}

QSet<QString> ActivityRecord::destinationPaths() const
{
    QSet<QString> paths;
    for (const Change& change : changes)
        if (change.kind != Change::Kind::createdFolder && change.to)
            paths.insert(*change.to);
    return paths;
}
