/*
 * Walks a run's changes from last to first and hands each to a helper chosen by its kind, which
 * returns the step that reverses it or a skip with a reason. The helpers ask about the disk
 * through callbacks. The existence callback that `plan` passes on is wrapped, so it answers as if
 * the steps planned so far had been carried out; size and date lookups are not wrapped and still
 * describe the disk as it is now.
 */
#include "ActivityUndoPlanner.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace ActivityUndoPlanning {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;
using Reason = ActivityUndoStep::SkipReason;

std::optional<QUrl> urlOf(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

QString pathOf(const QUrl& url)
{
    return url.toLocalFile();
}

QString parentOf(const QUrl& url)
{
    // The file name is cut first, then the slash it leaves behind: "/d/a.txt" gives "/d".
    return StandardizedURL::path(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

ActivityUndoStep copiedStep(const Change& change, const ActivityUndoPlanner::Exists& exists,
                            const ActivityUndoPlanner::AttributesOf& attributes)
{
    const std::optional<QUrl> to = urlOf(change.to);
    if (!to)
        return ActivityUndoStep::skip({}, Reason::missing);
    // Existence has to be asked before `isUnchanged`, which lets an item with unreadable
    // attributes pass as unchanged; a copy already gone would otherwise get a Remove step.
    if (!exists(*to))
        return ActivityUndoStep::skip(pathOf(*to), Reason::missing);
    if (!ActivityUndoPlanner::isUnchanged(*to, change, attributes))
        return ActivityUndoStep::skip(pathOf(*to), Reason::changed);
    return ActivityUndoStep::remove(*to);
}

ActivityUndoStep taggedStep(const Change& change, const ActivityUndoPlanner::Exists& exists)
{
    // Tags go back on the item where the run left it, so `to` wins when both paths are recorded.
    const std::optional<QUrl> target = urlOf(change.to ? change.to : change.from);
    if (!target)
        return ActivityUndoStep::skip({}, Reason::missing);
    if (!exists(*target))
        return ActivityUndoStep::skip(pathOf(*target), Reason::missing);
    // A change without recorded former tags yields an empty list, which clears the item's tags.
    return ActivityUndoStep::restoreTags(*target, change.previousTags.value_or(QStringList()));
}

// "moved", "trashed", "renamed" and "archived": the item goes back from `to` to `from`.
ActivityUndoStep movedStep(const Change& change, const ActivityUndoPlanner::Exists& exists,
                           const ActivityUndoPlanner::AttributesOf& attributes,
                           const ActivityUndoPlanner::SameItem& sameItem)
{
    const std::optional<QUrl> from = urlOf(change.from);
    const std::optional<QUrl> to = urlOf(change.to);
    if (!from)
        return ActivityUndoStep::skip(change.to.value_or(QString()), Reason::missing);
    if (!to)
        return ActivityUndoStep::skip({}, Reason::missing);
    // An item gone from the Trash (emptied since) is named by the place it
    // had, as the user knew it, not by the name the Trash gave it.
    if (!exists(*to))
        return ActivityUndoStep::skip(pathOf(change.kind == Kind::trashed ? *from : *to), Reason::missing);
    // An item in the Trash goes back even when its size or date differs from the record; the other
    // kinds must still match.
    if (change.kind != Kind::trashed && !ActivityUndoPlanner::isUnchanged(*to, change, attributes))
        return ActivityUndoStep::skip(pathOf(*to), Reason::changed);

    if (change.kind == Kind::renamed) {
        // A Rename step carries only a name and stays in one folder, so a rename that crossed
        // folders goes back as a move.
        if (parentOf(*from) != parentOf(*to))
            return ActivityUndoStep::moveBack(*to, *from);
        if (exists(*from)) {
            // Only a change of letter case of the one item may pass; anything
            // else standing at the old name is someone else's item.
            const bool caseOnly = pathOf(*from).toLower() == pathOf(*to).toLower();
            const bool sameInode = sameItem ? sameItem(*from, *to) : FileMetadata::isSameItem(*from, *to);
            // Both tests are needed. Going back from "photo.jpg" to "Photo.jpg", the names agree
            // in lower case and one inode answers to both, so the rename is planned. Hard links
            // "a.txt" and "b.txt" share an inode too, but fail the name test.
            if (!caseOnly || !sameInode)
                return ActivityUndoStep::occupied(pathOf(*from), pathOf(*to));
        }
        return ActivityUndoStep::rename(*to, from->fileName());
    }
    if (exists(*from)) {
        // The folder that kept what another program changed during the
        // move takes the rest back; anything else there is someone's item.
        if (change.kind == Kind::moved && change.keptOriginal) {
            const std::optional<ActivityUndoPlanner::Attributes> there = attributes(*from);
            const std::optional<ActivityUndoPlanner::Attributes> here = attributes(*to);
            // An absent size is how a folder shows in `Attributes`. Unless both ends can be read
            // and are folders, the old place counts as occupied.
            if (there && !there->size && here && !here->size)
                return ActivityUndoStep::moveBackIntoKept(*to, *from);
        }
        // An item in the Trash is named by the place it had, as the user knew it.
        if (change.kind == Kind::trashed)
            return ActivityUndoStep::skip(pathOf(*from), Reason::occupied);
        return ActivityUndoStep::occupied(pathOf(*from), pathOf(*to));
    }
    return ActivityUndoStep::moveBack(*to, *from);
}

} // namespace ActivityUndoPlanning

namespace ActivityUndoPlanner {

using namespace ActivityUndoPlanning;

// Example: a run moves /d/a.txt to /d/old/a.txt, then copies a new file to /d/a.txt. The copy is
// handled first and its Remove vacates /d/a.txt, so the move finds its old place free and becomes
// a MoveBack, though the disk still holds the copy. Had the copy been edited since, it would be
// skipped, nothing vacated, and the move reported as occupied.
QList<ActivityUndoStep> plan(const QList<ActivityRecord::Change>& changes, const Exists& exists,
                             const AttributesOf& attributes, const SameItem& sameItem)
{
    // Each step is judged against the places as the steps before it leave
    // them: a copy taken away frees its place for the item it replaced, and
    // an item put back takes its place from a later step.
    QSet<QString> vacated;
    QSet<QString> filled;
    // A path is in at most one of the two sets, because `vacate` and `fill` each take it out of
    // the other. The latest planned step decides, and the disk is asked only about paths in
    // neither set.
    const Exists planned = [&](const QUrl& url) {
        const QString path = StandardizedURL::path(url);
        if (filled.contains(path))
            return true;
        if (vacated.contains(path))
            return false;
        return exists(url);
    };
    const auto vacate = [&](const QUrl& url) {
        const QString path = StandardizedURL::path(url);
        filled.remove(path);
        vacated.insert(path);
    };
    const auto fill = [&](const QUrl& url) {
        const QString path = StandardizedURL::path(url);
        vacated.remove(path);
        filled.insert(path);
    };
    QList<ActivityUndoStep> steps;
    steps.reserve(changes.size());
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        const ActivityUndoStep next = step(*it, planned, attributes, sameItem);
        // Skips, tag steps and folder removals leave both sets alone.
        if (const auto* remove = std::get_if<ActivityUndoStep::Remove>(&next.action)) {
            vacate(remove->item);
        } else if (const auto* back = std::get_if<ActivityUndoStep::MoveBack>(&next.action)) {
            vacate(back->from);
            fill(back->to);
        } else if (const auto* rename = std::get_if<ActivityUndoStep::Rename>(&next.action)) {
            vacate(rename->item);
            // The step holds only the old name, so its place is rebuilt from the item's folder:
            // /d/b.txt with "a.txt" fills /d/a.txt.
            fill(QUrl::fromLocalFile(QDir(QFileInfo(rename->item.toLocalFile()).path()).filePath(rename->to)));
        }
        steps.append(next);
    }
    return steps;
}

ActivityUndoStep step(const ActivityRecord::Change& change, const Exists& exists, const AttributesOf& attributes,
                      const SameItem& sameItem)
{
    switch (change.kind) {
    case Kind::copied:
        return copiedStep(change, exists, attributes);
    case Kind::tagged:
        return taggedStep(change, exists);
    case Kind::createdFolder:
        // Neither existence nor emptiness is tested here; that is left to whoever carries out the
        // step.
        if (const std::optional<QUrl> to = urlOf(change.to))
            return ActivityUndoStep::removeFolderIfEmpty(*to);
        return ActivityUndoStep::skip({}, Reason::missing);
    case Kind::snapshot:
    case Kind::remote:
    case Kind::deleted:
        return ActivityUndoStep::skip(change.to.value_or(change.from.value_or(QString())), Reason::cannotUndo);
    case Kind::moved:
    case Kind::trashed:
    case Kind::renamed:
    case Kind::archived:
        return movedStep(change, exists, attributes, sameItem);
    }
    return ActivityUndoStep::skip({}, Reason::missing);
}

bool isUnchanged(const QUrl& url, const ActivityRecord::Change& change, const AttributesOf& attributes)
{
    if (!change.size && !change.modified)
        return true;
    const std::optional<Attributes> now = attributes(url);
    // Unreadable attributes prove no change, so the item passes.
    if (!now)
        return true;
    // A recorded size also fails against a folder, which has none now.
    if (change.size && (!now->size || *now->size != *change.size))
        return false;
    if (!change.modified || !now->modified)
        return true;
    // The JSON form cuts dates to whole seconds, so 10:00:00.700 reads back as 10:00:00.000, 700
    // ms off for an untouched file. A difference of 1000 ms still passes, 1001 does not.
    return std::abs(change.modified->msecsTo(*now->modified)) <= 1000;
}

std::optional<Attributes> attributes(const QUrl& of)
{
    const auto st = FileStat::of(LocalURL::path(of));
    if (!st)
        return std::nullopt;
    Attributes found;
    if (!st->isDirectory())
        found.size = int64_t(st->size);
    found.modified = st->modified.toDateTime();
    return found;
}

} // namespace ActivityUndoPlanner
