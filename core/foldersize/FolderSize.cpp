/*
 * Converts the three counters to a JSON object and back, refusing an incomplete object rather than
 * filling gaps with zeros.
 */
#include "FolderSize.h"

#include "core/platform/JsonStore.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {
std::optional<int64_t> integer(const QJsonObject& object, const QString& key)
{
    return JsonStore::wholeNumber(object.value(key));
}
} // namespace

QJsonObject FolderSize::toJson() const
{
    // On 64-bit Linux int64_t is long but qint64 is long long; without the cast the choice of
    // QJsonValue constructor would be ambiguous.
    return QJsonObject{{u"bytes"_s, qint64(bytes)},
                       {u"fileCount"_s, qint64(fileCount)},
                       {u"unreadableCount"_s, qint64(unreadableCount)}};
}

std::optional<FolderSize> FolderSize::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<int64_t> bytes = integer(object, u"bytes"_s);
    const std::optional<int64_t> fileCount = integer(object, u"fileCount"_s);
    const std::optional<int64_t> unreadableCount = integer(object, u"unreadableCount"_s);
    // Tests for absent values, not zeros: an object with three zeros is a valid size.
    if (!bytes || !fileCount || !unreadableCount)
        return std::nullopt;
    return FolderSize{*bytes, *fileCount, *unreadableCount};
}
