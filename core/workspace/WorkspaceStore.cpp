/*
 * Keeps a list of workspace snapshots in one JSON file. load and save work on the whole list;
 * upsert and remove load it, change it in memory and save it, so each is a read followed by a
 * write with no lock between them. Two such calls must not overlap, or the later write discards
 * the change of the earlier one.
 */
#include "WorkspaceStore.h"

#include "core/filemodel/NameOrder.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <algorithm>

namespace {

// Far beyond any list of workspaces; a larger file reads as unreadable.
constexpr qint64 workspaceFileLimit = qint64(64) << 20;

} // namespace

QByteArray WorkspaceStore::encode(const QList<WorkspaceSnapshot>& snapshots)
{
    QJsonArray array;
    for (const WorkspaceSnapshot& snapshot : snapshots)
        array.append(snapshot.toJson());
    // Keys never hold a slash, so every "/" in the text is inside a string value.
    QByteArray text = JsonText::serialize(QJsonDocument(array), QJsonDocument::Indented);
    // JSON reads "\/" as a plain slash, so decode gets the original text back.
    text.replace("/", "\\/");
    return text;
}

// Nothing means unreadable, while "[]" gives an empty list. save relies on this difference to
// decide whether the old file must be kept.
std::optional<QList<WorkspaceSnapshot>> WorkspaceStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<WorkspaceSnapshot> snapshots;
    for (const QJsonValue& element : document.array()) {
        std::optional<WorkspaceSnapshot> snapshot = WorkspaceSnapshot::fromJson(element);
        if (!snapshot)
            return std::nullopt;
        snapshots.append(std::move(*snapshot));
    }
    return snapshots;
}

QList<WorkspaceSnapshot> WorkspaceStore::load() const
{
    const auto bytes = FileOps::readSmallFile(FileOps::encodePath(fileURL_.toLocalFile()), workspaceFileLimit);
    if (!bytes)
        return {};
    return decode(*bytes).value_or(QList<WorkspaceSnapshot>{});
}

std::expected<void, PlatformError> WorkspaceStore::save(const QList<WorkspaceSnapshot>& snapshots) const
{
    const QString path = fileURL_.toLocalFile();
    const QByteArray encodedPath = FileOps::encodePath(path);
    // What is there but does not read is kept under another name first; an
    // empty file holds nothing to keep.
    const auto existing = FileOps::readSmallFile(encodedPath, workspaceFileLimit);
    // A missing file (ENOENT) is the normal first save. Any other read error counts as unreadable
    // content, as do bytes that do not decode.
    const bool unreadable = existing ? !existing->isEmpty() && !decode(*existing) : existing.error() != ENOENT;
    // If the old file cannot be set aside, the save stops here and leaves it untouched.
    if (unreadable && JsonStore::setAside(path).isEmpty())
        return std::unexpected(PlatformError::posix(EEXIST, encodedPath));
    return JsonStore::writeAtomically(path, encode(snapshots));
}

std::expected<QList<WorkspaceSnapshot>, PlatformError> WorkspaceStore::upsert(const WorkspaceSnapshot& snapshot) const
{
    QList<WorkspaceSnapshot> list = load();
    list.removeIf([&](const WorkspaceSnapshot& entry) {
        // Name and id are both tested, so one call can remove two entries: one with the same name
        // and another with the same id.
        return entry.name.compare(snapshot.name, Qt::CaseInsensitive) == 0 || entry.id == snapshot.id;
    });
    list.append(snapshot);
    std::stable_sort(list.begin(), list.end(), [](const WorkspaceSnapshot& a, const WorkspaceSnapshot& b) {
        return NameOrder::compare(a.name, b.name) < 0;
    });
    if (auto saved = save(list); !saved)
        return std::unexpected(saved.error());
    return list;
}

std::expected<QList<WorkspaceSnapshot>, PlatformError> WorkspaceStore::remove(const QUuid& id) const
{
    QList<WorkspaceSnapshot> list = load();
    list.removeIf([&](const WorkspaceSnapshot& entry) { return entry.id == id; });
    if (auto saved = save(list); !saved)
        return std::unexpected(saved.error());
    return list;
}
