/*
 * Turns a list of backup tasks into JSON text and back, and keeps that text in one file. load()
 * and save() share decode(), so they agree on which bytes count as a list: what load() gives back
 * as empty because it does not decode, save() moves aside before it writes. The file is replaced
 * as a whole, so a caller changing one task has to load, edit and save all of them.
 */
#include "BackupTaskStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any list of tasks; a larger file reads as damaged.
constexpr qint64 backupTaskFileLimit = qint64(64) << 20;

} // namespace

BackupTaskStore BackupTaskStore::standard()
{
    return BackupTaskStore(QUrl::fromLocalFile(AppPaths::appFile(u"backup-tasks.json"_s)));
}

QByteArray BackupTaskStore::encode(const QList<BackupTask>& tasks)
{
    QJsonArray array;
    for (const BackupTask& task : tasks)
        array.append(task.toJson());
    return JsonText::serialize(QJsonDocument(array), QJsonDocument::Indented);
}

std::optional<QList<BackupTask>> BackupTaskStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<BackupTask> tasks;
    for (const QJsonValue& element : document.array()) {
        std::optional<BackupTask> task = BackupTask::fromJson(element);
        if (!task)
            return std::nullopt;
        tasks.append(std::move(*task));
    }
    return tasks;
}

QList<BackupTask> BackupTaskStore::load() const
{
    const auto bytes = FileOps::readSmallFile(FileOps::encodePath(fileURL_.toLocalFile()), backupTaskFileLimit);
    if (!bytes)
        return {};
    return decode(*bytes).value_or(QList<BackupTask>{});
}

std::expected<void, PlatformError> BackupTaskStore::save(const QList<BackupTask>& tasks) const
{
    const QString path = fileURL_.toLocalFile();
    const QByteArray encodedPath = FileOps::encodePath(path);
    const auto existing = FileOps::readSmallFile(encodedPath, backupTaskFileLimit);
    // An empty file holds nothing to lose and is simply replaced. One that exists but cannot be
    // read counts as damaged, because its content is unknown; only ENOENT means there is nothing
    // to keep.
    const bool damaged = existing ? !existing->isEmpty() && !decode(*existing) : existing.error() != ENOENT;
    // When the old file cannot be moved, save() stops here and leaves it in place unwritten.
    if (damaged && JsonStore::setAside(path).isEmpty())
        return std::unexpected(PlatformError::posix(EEXIST, encodedPath));
    return JsonStore::writeAtomically(path, encode(tasks));
}
