/*
 * Turns what an undo did into localized text, and sorts transfer records by destination folder.
 * The result text is built from the tallies alone, one line per kind of outcome, and quotes a
 * failure as the finished sentence it already is. Failure sentences are chosen by the errno
 * together with which path fields of the error are filled. A failed rename back joins that same
 * choice once it proves to be a platform error. No state is kept between calls.
 */
#include "UndoOutcome.h"

#include "core/filemodel/NameEdit.h"
#include "core/filemodel/ShownName.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"


#include <cerrno>

using namespace Qt::StringLiterals;

QMap<QUrl, QList<TransferRecord>> groupByParentFolder(const QList<TransferRecord>& records)
{
    QMap<QUrl, QList<TransferRecord>> groups;
    for (const TransferRecord& record : records)
        groups[record.destination.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)].append(record);
    return groups;
}

QString undoResultText(const UndoOutcome& outcome)
{
    QStringList lines;
    // With all counts at zero this still gives "0 items were put back.", so the message is not
    // empty. With putBack 0 and trashed 2 the line is dropped and the copies speak for themselves.
    if (outcome.putBack > 0 || outcome.trashed + outcome.setAside == 0)
        lines.append(localizedFormat(u"%ld items were put back."_s, {outcome.putBack}));
    if (outcome.trashed > 0)
        lines.append(localizedFormat(u"%ld copies were moved to the Trash."_s, {outcome.trashed}));
    if (outcome.setAside > 0)
        lines.append(localizedFormat(u"%ld copies were moved to “%@”: the Trash could not take them."_s,
                                     {outcome.setAside, NameEdit::shown(outcome.setAsideIn)}));
    if (outcome.queued > 0)
        lines.append(localizedFormat(u"%ld items on other disks are being moved back in the transfer window."_s,
                                     {outcome.queued}));
    if (outcome.leftAlone > 0)
        lines.append(localizedFormat(
            u"%ld items were left alone because they are gone, changed or something else is in their place."_s,
            {outcome.leftAlone}));
    // The count covers the whole list but only the first text is quoted; the check also keeps
    // first() off an empty list.
    if (!outcome.failures.isEmpty())
        lines.append(localizedFormat(u"%ld items failed: %@"_s, {outcome.failures.size(), outcome.failures.first()}));
    return lines.join(u'\n');
}

namespace {

// A path (as decodePath gives it) as the lists show it: each byte that is
// not UTF-8 as U+FFFD.
QString undoShownPath(const QString& path)
{
    return ShownName::of(path);
}

// The last name of a path, shown as the lists show it.
QString undoShownName(const QByteArray& path)
{
    return ShownName::ofBytes(BytePath::name(BytePath::withoutTrailingSlashes(path)));
}

QString undoShownName(const QString& path)
{
    // Back to bytes, so that both overloads trim and show a name by the same rule.
    return undoShownName(FileOps::encodePath(path));
}

} // namespace

QString undoFailureText(const PlatformError& error)
{
    // The codes below are errno values and mean nothing in another domain.
    if (error.domain != ErrorDomain::Posix)
        return error.localizedDescription();
    // This sentence names the item by `path`; the Trash sentences below take its name from
    // `destination`.
    if (error.code == EEXIST && !error.destination.isEmpty())
        return localizedFormat(u"“%@” was not put back: another item has taken its place since."_s,
                               {undoShownName(error.path)});
    // Trash::putBack's word that the item has left the Trash (emptied since).
    if (error.code == ENOENT && !error.folder.isEmpty() && !error.destination.isEmpty())
        return localizedFormat(u"“%@” is no longer in the Trash."_s, {undoShownName(error.destination)});
    // Trash::putBack's refusals of a folder that is not the one the item left.
    if (error.code == ESTALE && !error.folder.isEmpty() && !error.destination.isEmpty())
        return localizedFormat(u"“%@” stays in the Trash: the folder “%@” has been replaced since."_s,
                               {undoShownName(error.destination), undoShownPath(error.folder)});
    if (error.code == EPERM && !error.folder.isEmpty() && !error.destination.isEmpty())
        return localizedFormat(u"“%@” stays in the Trash: the folder “%@” belongs to another user."_s,
                               {undoShownName(error.destination), undoShownPath(error.folder)});
    // A copy for display only: /a/b.txt becomes b.txt, so its fields no longer lead to the file.
    // Empty fields stay empty.
    PlatformError shown = error;
    if (!shown.path.isEmpty())
        shown.path = undoShownName(shown.path);
    if (!shown.destination.isEmpty())
        shown.destination = undoShownName(shown.destination);
    if (!shown.folder.isEmpty())
        shown.folder = undoShownPath(shown.folder);
    return shown.localizedDescription();
}

QString renameBackFailureText(const QString& formerName, const FileActions::RenameFailure& failure)
{
    if (const auto* refused = std::get_if<RenameError>(&failure)) {
        if (refused->kind == RenameError::Kind::alreadyExists) // the rename's own words, for the name it gives back
            return RenameError::alreadyExists(NameEdit::shown(formerName)).localizedDescription();
        return refused->localizedDescription();
    }
    // std::get throws for any other alternative, so a new kind of RenameFailure needs its own
    // branch above.
    return undoFailureText(std::get<PlatformError>(failure));
}
