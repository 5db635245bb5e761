/*
 * Keeps the whole list of tasks in one JSON file. encode and decode work on bytes alone, while
 * load and save put the file around them. A single task that does not read makes decode refuse the
 * whole list, and save uses that same decode to tell whether the file on disk has to be set aside
 * before it is replaced.
 */
#include "SyncTaskStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any list of tasks; a larger file reads as damaged.
constexpr qint64 taskFileLimit = qint64(64) << 20;

} // namespace

SyncTaskStore SyncTaskStore::standard()
{
    return SyncTaskStore(QUrl::fromLocalFile(AppPaths::appFile(u"sync-tasks.json"_s)));
}

QByteArray SyncTaskStore::encode(const QList<SyncTask>& tasks)
{
    QJsonArray array;
    for (const SyncTask& task : tasks)
        array.append(task.toJson());
    return JsonText::serialize(QJsonDocument(array), QJsonDocument::Indented);
}

std::optional<QList<SyncTask>> SyncTaskStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SyncTask> tasks;
    for (const QJsonValue& element : document.array()) {
        std::optional<SyncTask> task = SyncTask::fromJson(element);
        if (!task)
            return std::nullopt;
        tasks.append(std::move(*task));
    }
    return tasks;
}

QList<SyncTask> SyncTaskStore::load() const
{
    const auto bytes = FileOps::readSmallFile(FileOps::encodePath(fileURL_.toLocalFile()), taskFileLimit);
    if (!bytes)
        return {};
    return decode(*bytes).value_or(QList<SyncTask>{});
}

std::expected<void, PlatformError> SyncTaskStore::save(const QList<SyncTask>& tasks) const
{
    const QString path = fileURL_.toLocalFile();
    const QByteArray encodedPath = FileOps::encodePath(path);
    // What is there and does not decode keeps its bytes under a dated name;
    // an empty file holds nothing to keep.
    const auto existing = FileOps::readSmallFile(encodedPath, taskFileLimit);
    // An empty file is not damaged. When reading fails, only ENOENT means there is nothing to
    // keep; a file that exists but could not be read, such as one over the limit, counts as
    // damaged.
    const bool damaged = existing ? !existing->isEmpty() && !decode(*existing) : existing.error() != ENOENT;
    // If the old file cannot be set aside, save stops here, before the write below would replace
    // its bytes.
    if (damaged && JsonStore::setAside(path).isEmpty())
        return std::unexpected(PlatformError::posix(EEXIST, encodedPath));
    return JsonStore::writeAtomically(path, encode(tasks));
}
