/*
 * Turns the record of one sync run into a JSON object and back. Reading is all or nothing: a value
 * fromJson cannot accept ends it with nullopt, so a caller never receives a half-filled summary.
 * The keys toJson may leave out are the ones fromJson lets be absent, and the two must stay in
 * step.
 */
#include "SyncRunSummary.h"

#include "core/platform/JsonStore.h"

using namespace Qt::StringLiterals;

QJsonObject SyncRunSummary::toJson() const
{
    QJsonObject object{{u"date"_s, JsonStore::isoDate(date)}, {u"added"_s, added},    {u"updated"_s, updated},
                       {u"removed"_s, removed},                {u"failed"_s, failed}, {u"cancelled"_s, cancelled}};
    if (skipped > 0)
        object.insert(u"skipped"_s, skipped);
    // Tests whether a device is set, not its value, so a device number of 0 is still written.
    if (sourceDevice)
        object.insert(u"sourceDevice"_s, *sourceDevice);
    if (targetDevice)
        object.insert(u"targetDevice"_s, *targetDevice);
    return object;
}

std::optional<SyncRunSummary> SyncRunSummary::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue date = object.value(u"date"_s);
    const QJsonValue cancelled = object.value(u"cancelled"_s);
    if (!date.isString() || !cancelled.isBool())
        return std::nullopt;
    SyncRunSummary summary;
    const std::optional<QDateTime> parsed = JsonStore::parseIsoDate(date.toString());
    // A date the file could not hold again (before year 1, after 9999) is not read.
    if (!parsed || parsed->date().year() < 1 || parsed->date().year() > 9999)
        return std::nullopt;
    summary.date = *parsed;
    summary.cancelled = cancelled.toBool();
    // Pairs each key with the address of its field, so the four required counts share one check.
    for (auto [key, field] : {std::pair{u"added"_s, &summary.added}, std::pair{u"updated"_s, &summary.updated},
                              std::pair{u"removed"_s, &summary.removed}, std::pair{u"failed"_s, &summary.failed}}) {
        const std::optional<qint64> number = JsonStore::wholeNumber(object.value(key));
        if (!number)
            return std::nullopt;
        *field = *number;
    }
    // Only a missing key leaves the 0 in place. An explicit null is not undefined, so it goes to
    // wholeNumber like any other value.
    if (const QJsonValue skipped = object.value(u"skipped"_s); !skipped.isUndefined()) {
        const std::optional<qint64> number = JsonStore::wholeNumber(skipped);
        if (!number)
            return std::nullopt;
        summary.skipped = *number;
    }
    for (auto [key, field] : {std::pair{u"sourceDevice"_s, &summary.sourceDevice}, std::pair{u"targetDevice"_s, &summary.targetDevice}}) {
        const QJsonValue device = object.value(key);
        if (device.isUndefined())
            continue;
        const std::optional<qint64> number = JsonStore::wholeNumber(device);
        if (!number)
            return std::nullopt;
        *field = *number;
    }
    return summary;
}
