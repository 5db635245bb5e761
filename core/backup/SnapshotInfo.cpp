/*
 * Converts a snapshot's manifest between its struct, a JSON object and the bytes of the file.
 * encode() and decode() handle the text and leave the fields to toJson() and fromJson(), which
 * must use the same keys. Reading is all or nothing, so a caller gets either a complete manifest
 * or none. The retention planner relies on this: without a manifest a snapshot counts neither as
 * pinned nor as good.
 */
#include "SnapshotInfo.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

using namespace Qt::StringLiterals;

QJsonObject SnapshotInfo::toJson() const
{
    QJsonObject sourceObject;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        sourceObject.insert(it.key(), it.value());
    // The casts give QJsonValue the exact 64-bit type it takes; int64_t can be a different type of
    // the same size, which would make the conversion ambiguous.
    QJsonObject object{
        {u"started"_s, JsonStore::isoDate(started)},
        {u"finished"_s, JsonStore::isoDate(finished)},
        {u"sources"_s, sourceObject},
        {u"fileCount"_s, qint64(fileCount)},
        {u"bytesWritten"_s, qint64(bytesWritten)},
        {u"linkedFiles"_s, qint64(linkedFiles)},
        {u"usesHardLinks"_s, usesHardLinks},
        {u"pinned"_s, pinned},
        {u"failedFiles"_s, qint64(failedFiles)},
        {u"changedDuringBackup"_s, qint64(changedDuringBackup)},
    };
    if (previous)
        object.insert(u"previous"_s, *previous);
    return object;
}

// Reads all required fields first and tests them together, then copies them into the result. A new
// required key would refuse every manifest written without it.
std::optional<SnapshotInfo> SnapshotInfo::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto date = [&](const QString& key) -> std::optional<QDateTime> {
        const QJsonValue text = object.value(key);
        return text.isString() ? JsonStore::parseIsoDate(text.toString()) : std::nullopt;
    };
    const auto number = [&](const QString& key) { return JsonStore::wholeNumber(object.value(key)); };
    SnapshotInfo info;
    const auto started = date(u"started"_s);
    const auto finished = date(u"finished"_s);
    const auto fileCount = number(u"fileCount"_s);
    const auto bytesWritten = number(u"bytesWritten"_s);
    const auto linkedFiles = number(u"linkedFiles"_s);
    const auto failedFiles = number(u"failedFiles"_s);
    const auto changed = number(u"changedDuringBackup"_s);
    const QJsonValue usesHardLinks = object.value(u"usesHardLinks"_s);
    const QJsonValue pinned = object.value(u"pinned"_s);
    const QJsonValue sources = object.value(u"sources"_s);
    // A missing key reads as an undefined value, which is neither a bool nor an object, so it
    // fails the same tests as a value of the wrong type.
    if (!started || !finished || !fileCount || !bytesWritten || !linkedFiles || !failedFiles || !changed
        || !usesHardLinks.isBool() || !pinned.isBool() || !sources.isObject())
        return std::nullopt;
    const QJsonObject sourceObject = sources.toObject();
    for (auto it = sourceObject.begin(); it != sourceObject.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        info.sources.insert(it.key(), it.value().toString());
    }
    // Absent and null both mean there was no previous snapshot, while any other value that is not
    // text, such as a number, refuses the manifest.
    if (const QJsonValue previous = object.value(u"previous"_s); !previous.isUndefined() && !previous.isNull()) {
        if (!previous.isString())
            return std::nullopt;
        info.previous = previous.toString();
    }
    info.started = *started;
    info.finished = *finished;
    info.fileCount = *fileCount;
    info.bytesWritten = *bytesWritten;
    info.linkedFiles = *linkedFiles;
    info.failedFiles = *failedFiles;
    info.changedDuringBackup = *changed;
    info.usesHardLinks = usesHardLinks.toBool();
    info.pinned = pinned.toBool();
    return info;
}

QByteArray SnapshotInfo::encode() const
{
    return JsonText::serialize(QJsonDocument(toJson()), QJsonDocument::Indented);
}

std::optional<SnapshotInfo> SnapshotInfo::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    // Valid JSON whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
