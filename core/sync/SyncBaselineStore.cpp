/*
 * Keeps each task's baseline in a file of its own, with a second file beside it for undoing the
 * last run that saved one. Saving for a run first copies the current baseline aside, marked with
 * the run's id, and then overwrites it; undoing checks that mark before putting the copy back. The
 * files are the only state shared between calls, and no lock is taken here, so calls for the same
 * task must not overlap.
 */
#include "SyncBaselineStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"
#include "core/platform/LocalURL.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Far beyond the baseline of any folder pair; a larger file reads as none.
constexpr qint64 baselineFileLimit = qint64(1) << 30;

// The key of the kept baseline that names the run it was kept for.
constexpr QStringView priorRunKey = u"run";

} // namespace

SyncBaselineStore SyncBaselineStore::standard()
{
    return SyncBaselineStore(QUrl::fromLocalFile(AppPaths::appFile(u"sync-state"_s)));
}

QByteArray SyncBaselineStore::filePath(const QUuid& taskID) const
{
    return BytePath::join(LocalURL::path(folder_), (JsonStore::uuidText(taskID) + u".json"_s).toLatin1());
}

QByteArray SyncBaselineStore::priorPath(const QUuid& taskID) const
{
    return BytePath::join(LocalURL::path(folder_), (JsonStore::uuidText(taskID) + u".prior.json"_s).toLatin1());
}

// Anything that is not a JSON object, or has no such key, belongs to no run: a missing key reads
// as an empty string, which equals no UUID text.
bool SyncBaselineStore::keptFor(const QByteArray& prior, const QUuid& runID)
{
    const QJsonDocument document = JsonText::parse(prior);
    return document.isObject()
        && document.object().value(priorRunKey).toString() == JsonStore::uuidText(runID);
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

std::expected<void, PlatformError> SyncBaselineStore::save(const SyncBaseline& baseline, const QUuid& taskID,
                                                           const QUuid& runID) const
{
    const QByteArray prior = priorPath(taskID);
    const auto kept = FileOps::readSmallFile(prior, baselineFileLimit);
    // A second save by the same run finds its own id here and leaves the kept file alone. Without
    // this test it would keep the run's own first result as the state before the run.
    if (!kept || !keptFor(*kept, runID)) {
        QJsonObject object;
        // With no earlier baseline the object stays empty and gets only the run key. Decoding
        // rejects that for want of files and a date, so an undo ends with no baseline, as before
        // the run.
        if (const std::optional<SyncBaseline> replaced = load(taskID))
            object = JsonText::parse(replaced->encode()).object();
        object.insert(priorRunKey, JsonStore::uuidText(runID));
        // Never a kept baseline of another run: its undo would put back one
        // from before a later run.
        if (!JsonStore::writeAtomically(FileOps::decodePath(prior),
                                        JsonText::serialize(QJsonDocument(object), QJsonDocument::Compact)))
            ::unlink(prior.constData());
    }
    // This comes last because the step above still reads the file that is replaced here. A failure
    // to keep the old baseline does not stop the save; it only leaves the run without one to put
    // back.
    return save(baseline, taskID);
}

void SyncBaselineStore::putBackBefore(const QUuid& taskID, const QUuid& runID) const
{
    const QByteArray prior = priorPath(taskID);
    const auto kept = FileOps::readSmallFile(prior, baselineFileLimit);
    std::optional<SyncBaseline> before;
    // Decoding ignores the extra run key, so what is saved back carries no trace of it.
    if (kept && keptFor(*kept, runID))
        before = SyncBaseline::decode(*kept);
    // A failed save also ends in deletion, so the undone run's baseline does not stay behind as if
    // it still held. The kept file is then deleted in either case and serves one undo: a second
    // call for the same run finds nothing kept and deletes the task's baseline.
    if (!before || !save(*before, taskID))
        ::unlink(filePath(taskID).constData());
    ::unlink(prior.constData());
}

void SyncBaselineStore::remove(const QUuid& taskID) const
{
    ::unlink(filePath(taskID).constData());
    ::unlink(priorPath(taskID).constData());
}
