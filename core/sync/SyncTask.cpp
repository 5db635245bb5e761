/*
 * Converts a sync task to and from JSON, ties its option enums to their stored names and checks
 * its settings for problems. One name table per enum serves both writing and reading. fromJson
 * takes the required strings first, then the optional keys through helpers that leave the task's
 * default untouched when a key is absent. Until the end it fills a local task, so a failure on the
 * way discards everything read so far.
 */
#include "SyncTask.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/JsonStore.h"
#include "core/platform/NameTable.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// These texts are what saved files hold. Changing one makes readOption refuse the old name, and
// with it every task saved under that name.
constexpr auto comparisonNames = nameTable<SyncTask::Comparison>(
    {{SyncTask::Comparison::sizeAndDate, u"sizeAndDate"}, {SyncTask::Comparison::contents, u"contents"}});
constexpr auto extrasNames =
    nameTable<SyncTask::Extras>({{SyncTask::Extras::keep, u"keep"}, {SyncTask::Extras::remove, u"remove"}});
constexpr auto directionNames = nameTable<SyncTask::Direction>(
    {{SyncTask::Direction::oneWay, u"oneWay"}, {SyncTask::Direction::twoWay, u"twoWay"}});

// Spaces, tabs and the other horizontal white space; not line breaks.
bool isHorizontalSpace(QChar c)
{
    // The tab needs its own test because Unicode classes it as a control character, not as a space
    // separator.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Treats a missing key and an explicit null alike, so either one means the default.
bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// Reads one optional key into `field`; false when the value is present but
// not readable.
bool readBool(const QJsonObject& object, const QString& key, bool& field)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

// Returns true with `field` untouched when the key is absent. A value that is not a string and a
// name the table does not know both end as an empty option, which returns false and also leaves
// `field` alone.
template <typename Enum, typename Table>
bool readOption(const QJsonObject& object, const QString& key, const Table& table, Enum& field)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    const std::optional<Enum> option = value.isString() ? table.value(value.toString()) : std::nullopt;
    if (option)
        field = *option;
    return option.has_value();
}

std::optional<QString> requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

QString toString(SyncTask::Comparison comparison)
{
    return comparisonNames.name(comparison);
}

QString toString(SyncTask::Extras extras)
{
    return extrasNames.name(extras);
}

QString toString(SyncTask::Direction direction)
{
    return directionNames.name(direction);
}

std::optional<SyncTask::Comparison> syncComparisonFromString(const QString& raw)
{
    return comparisonNames.value(raw);
}

std::optional<SyncTask::Extras> syncExtrasFromString(const QString& raw)
{
    return extrasNames.value(raw);
}

std::optional<SyncTask::Direction> syncDirectionFromString(const QString& raw)
{
    return directionNames.value(raw);
}

// Narrows a window from both ends and copies it once. For " /data/ " the window goes from 0..8 to
// 1..7, which gives "/data/", and the final slash is then cut to leave "/data".
QString SyncTask::normalizedTargetPath() const
{
    qsizetype start = 0;
    qsizetype end = targetPath.size();
    // The bound start < end keeps at() in range. For a path of spaces only, start runs up to end,
    // the second loop does nothing and the result is empty.
    while (start < end && isHorizontalSpace(targetPath.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(targetPath.at(end - 1)))
        --end;
    QString path = targetPath.mid(start, end - start);
    if (path.size() >= 2 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Reports one problem at a time, in the order of the checks, so the nesting test can count on both
// paths being non-empty.
std::optional<SyncProblem> SyncTask::setupProblem() const
{
    if (sourcePath.isEmpty())
        return SyncProblem::of(SyncProblem::Kind::noSource);
    if (targetPath.isEmpty())
        return SyncProblem::of(SyncProblem::Kind::noTarget);
    // A server target returns from this branch either way, because a folder on a server cannot be
    // compared with local paths for nesting. A target of spaces only passes the isEmpty() check
    // above, but is empty once normalized and so still reports noTarget.
    if (remoteServer) {
        if (normalizedTargetPath().startsWith(u'/'))
            return std::nullopt;
        return SyncProblem::of(SyncProblem::Kind::noTarget);
    }
    const QUrl source = sourceURL();
    const QUrl target = targetURL();
    // Asked in both directions, since either folder may be the one that holds the other.
    if (FileMetadata::isInside(source, target) || FileMetadata::isInside(target, source))
        return SyncProblem::of(SyncProblem::Kind::nested);
    return std::nullopt;
}

QJsonObject SyncTask::toJson() const
{
    // These keys are written even when they hold a default, so changing a default in the struct
    // later does not alter tasks already saved.
    QJsonObject object{
        {u"id"_s, JsonStore::uuidText(id)},
        {u"name"_s, name},
        {u"sourcePath"_s, sourcePath},
        {u"targetPath"_s, targetPath},
        {u"comparison"_s, toString(comparison)},
        {u"extras"_s, toString(extras)},
        {u"replacesDifferent"_s, replacesDifferent},
        {u"excludes"_s, QJsonArray::fromStringList(excludes)},
        {u"includesHidden"_s, includesHidden},
        {u"direction"_s, toString(direction)},
        {u"propagatesDeletions"_s, propagatesDeletions},
        {u"runsWhenConnected"_s, runsWhenConnected},
    };
    if (lastRun)
        object.insert(u"lastRun"_s, lastRun->toJson());
    if (remoteServer)
        object.insert(u"remoteServer"_s, remoteServer->toJson());
    if (schedule)
        object.insert(u"schedule"_s, schedule->toJson());
    return object;
}

std::optional<SyncTask> SyncTask::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SyncTask task;

    const std::optional<QString> idText = requiredString(object, u"id"_s);
    // A missing id and one that does not parse both leave this empty, so the single check below
    // covers both.
    const std::optional<QUuid> id = idText ? JsonStore::parseUuid(*idText) : std::nullopt;
    const std::optional<QString> name = requiredString(object, u"name"_s);
    const std::optional<QString> sourcePath = requiredString(object, u"sourcePath"_s);
    const std::optional<QString> targetPath = requiredString(object, u"targetPath"_s);
    if (!id || !name || !sourcePath || !targetPath)
        return std::nullopt;
    task.id = *id;
    task.name = *name;
    task.sourcePath = *sourcePath;
    task.targetPath = *targetPath;

    if (!readOption(object, u"comparison"_s, comparisonNames, task.comparison)
        || !readOption(object, u"extras"_s, extrasNames, task.extras)
        || !readOption(object, u"direction"_s, directionNames, task.direction)
        || !readBool(object, u"replacesDifferent"_s, task.replacesDifferent)
        || !readBool(object, u"includesHidden"_s, task.includesHidden)
        || !readBool(object, u"propagatesDeletions"_s, task.propagatesDeletions)
        || !readBool(object, u"runsWhenConnected"_s, task.runsWhenConnected))
        return std::nullopt;

    if (const QJsonValue excludes = object.value(u"excludes"_s); !absent(excludes)) {
        if (!excludes.isArray())
            return std::nullopt;
        // One pattern that is not a string fails the task. Skipping it would quietly sync items
        // the user meant to leave out.
        for (const QJsonValue& pattern : excludes.toArray()) {
            if (!pattern.isString())
                return std::nullopt;
            task.excludes.append(pattern.toString());
        }
    }
    // The absent() test has to come first: SyncRunSummary::fromJson gives nullopt for null, which
    // would otherwise fail a task whose lastRun is merely null.
    if (const QJsonValue lastRun = object.value(u"lastRun"_s); !absent(lastRun)) {
        task.lastRun = SyncRunSummary::fromJson(lastRun);
        if (!task.lastRun)
            return std::nullopt;
    }
    // A server that does not decode must fail the task. Left unset, isRemote() would be false and
    // targetPath, a folder on the server, would be taken for a local one.
    if (const QJsonValue server = object.value(u"remoteServer"_s); !absent(server)) {
        task.remoteServer = SFTPServer::fromJson(server);
        if (!task.remoteServer)
            return std::nullopt;
    }
    // The one lenient value: a schedule that does not read is dropped.
    if (const QJsonValue schedule = object.value(u"schedule"_s); !absent(schedule))
        if (const auto decoded = Schedule::fromJson(schedule))
            task.schedule = *decoded;
    return task;
}
