#include "SyncBaselineStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Far beyond the baseline of any folder pair; a larger file reads as none.
constexpr qint64 baselineFileLimit = qint64(1) << 30;

} // namespace

SyncBaselineStore SyncBaselineStore::standard()
{
    return SyncBaselineStore(QUrl::fromLocalFile(AppPaths::appFile(u"sync-state"_s)));
}

QByteArray SyncBaselineStore::filePath(const QUuid& taskID) const
{
    return BytePath::join(LocalURL::path(folder_), (JsonStore::uuidText(taskID) + u".json"_s).toLatin1());
}

std::optional<SyncBaseline> SyncBaselineStore::load(const QUuid& taskID) const
{
    const auto bytes = FileOps::readSmallFile(filePath(taskID), baselineFileLimit);
    if (!bytes)
        return std::nullopt;
    return SyncBaseline::decode(*bytes);
}

std::expected<void, PlatformError> SyncBaselineStore::save(const SyncBaseline& baseline, const QUuid& taskID) const
{
    return JsonStore::writeAtomically(FileOps::decodePath(filePath(taskID)), baseline.encode());
}

void SyncBaselineStore::remove(const QUuid& taskID) const
{
    ::unlink(filePath(taskID).constData());
}
