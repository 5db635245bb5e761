/*
 * Converts backup tasks to and from JSON and creates new ones. Reading is all or nothing: each
 * helper returns no value at the first wrong type, and fromJson passes that on by refusing the
 * task, so a half-read task never reaches a caller. For the optional parts, absence and damage are
 * kept apart: absent or null leaves the field empty, while a malformed value refuses the task.
 */
#include "BackupTask.h"

#include "core/localization/Localizer.h"
#include "core/platform/JsonStore.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

bool taskValueAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// An empty array gives an empty list, which is not a failure, but ["a", 3] gives no value at all.
// Skipping only the bad element would drop a source or an exclude without anyone noticing.
std::optional<QStringList> stringList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

std::optional<BackupTask::Retention> retentionFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto keepLast = JsonStore::wholeNumber(object.value(u"keepLast"_s));
    const auto daily = JsonStore::wholeNumber(object.value(u"daily"_s));
    const auto weekly = JsonStore::wholeNumber(object.value(u"weekly"_s));
    const auto monthly = JsonStore::wholeNumber(object.value(u"monthly"_s));
    // A missing count is not replaced by the default from the struct; it refuses the whole
    // retention. No range is tested here.
    if (!keepLast || !daily || !weekly || !monthly)
        return std::nullopt;
    // Filled by position. All four are the same type, so the compiler would not notice two of them
    // swapped.
    return BackupTask::Retention{*keepLast, *daily, *weekly, *monthly};
}

std::optional<BackupTask::Handoff> handoffFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue app = object.value(u"app"_s);
    const QJsonValue request = object.value(u"request"_s);
    const QJsonValue callback = object.value(u"callback"_s);
    const QJsonValue failureSent = object.value(u"failureSent"_s);
    // Tests types only, so empty strings pass.
    if (!app.isString() || !request.isString() || !callback.isString() || !failureSent.isBool())
        return std::nullopt;
    return BackupTask::Handoff{app.toString(), request.toString(), callback.toString(), failureSent.toBool()};
}

} // namespace

BackupTask BackupTask::makeNew()
{
    BackupTask task;
    task.id = QUuid::createUuid();
    // The looked-up name is stored as plain text, so a later change of language does not rename
    // the task. Sources and destination stay empty, and BackupLayout::problem reports noSources
    // until some are added.
    task.name = Localizer::lookup(u"Backup"_s);
    return task;
}

QJsonObject BackupTask::toJson() const
{
    // The order here has no effect on the output, as QJsonObject keeps its keys sorted.
    QJsonObject object{
        {u"id"_s, JsonStore::uuidText(id)},
        {u"name"_s, name},
        {u"sources"_s, QJsonArray::fromStringList(sources)},
        {u"destinationPath"_s, destinationPath},
        {u"excludes"_s, QJsonArray::fromStringList(excludes)},
        {u"includesHidden"_s, includesHidden},
        {u"retention"_s,
         QJsonObject{{u"keepLast"_s, retention.keepLast},
                     {u"daily"_s, retention.daily},
                     {u"weekly"_s, retention.weekly},
                     {u"monthly"_s, retention.monthly}}},
        {u"verifyAfterRun"_s, verifyAfterRun},
    };
    // Unset parts get no key at all, so they are read back as unset.
    if (schedule)
        object.insert(u"schedule"_s, schedule->toJson());
    if (alertAfterDays)
        object.insert(u"alertAfterDays"_s, *alertAfterDays);
    if (handoff)
        object.insert(u"handoff"_s, QJsonObject{{u"app"_s, handoff->app},
                                                {u"request"_s, handoff->request},
                                                {u"callback"_s, handoff->callback},
                                                {u"failureSent"_s, handoff->failureSent}});
    return object;
}

std::optional<BackupTask> BackupTask::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    BackupTask task;

    const QJsonValue id = object.value(u"id"_s);
    // An id that is not a string ends up as no value here and is refused by the common test below.
    const std::optional<QUuid> uuid = id.isString() ? JsonStore::parseUuid(id.toString()) : std::nullopt;
    const QJsonValue name = object.value(u"name"_s);
    const QJsonValue destination = object.value(u"destinationPath"_s);
    const QJsonValue includesHidden = object.value(u"includesHidden"_s);
    const QJsonValue verifyAfterRun = object.value(u"verifyAfterRun"_s);
    const std::optional<QStringList> sources = stringList(object.value(u"sources"_s));
    const std::optional<QStringList> excludes = stringList(object.value(u"excludes"_s));
    const std::optional<Retention> retention = retentionFromJson(object.value(u"retention"_s));
    // Has to come before the values are taken. On a wrong type toString gives an empty string and
    // toBool gives false, which would pass for real settings, and the dereferences below need
    // their values present.
    if (!uuid || !name.isString() || !destination.isString() || !includesHidden.isBool() || !verifyAfterRun.isBool()
        || !sources || !excludes || !retention)
        return std::nullopt;
    task.id = *uuid;
    task.name = name.toString();
    task.sources = *sources;
    task.destinationPath = destination.toString();
    task.excludes = *excludes;
    task.includesHidden = includesHidden.toBool();
    task.retention = *retention;
    task.verifyAfterRun = verifyAfterRun.toBool();

    if (const QJsonValue schedule = object.value(u"schedule"_s); !taskValueAbsent(schedule)) {
        const auto decoded = Schedule::fromJson(schedule);
        if (!decoded)
            return std::nullopt;
        task.schedule = *decoded;
    }
    // An absent value stays absent and does not become 7 here. alertDays supplies the default on
    // reading, so saving the task again does not add the key.
    if (const QJsonValue days = object.value(u"alertAfterDays"_s); !taskValueAbsent(days)) {
        task.alertAfterDays = JsonStore::wholeNumber(days);
        if (!task.alertAfterDays)
            return std::nullopt;
    }
    // With "handoff": null the task has no handoff; with "handoff": 5 the helper returns no value
    // and the task is refused.
    if (const QJsonValue handoff = object.value(u"handoff"_s); !taskValueAbsent(handoff)) {
        task.handoff = handoffFromJson(handoff);
        if (!task.handoff)
            return std::nullopt;
    }
    return task;
}
