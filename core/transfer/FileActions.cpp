/*
 * Trashes, deletes and renames items one after another and reports on each. For a delete that
 * follows a question, ask records what stands at each name and deleteAsked later compares against
 * that record; setGoneApart sorts the outcome of trash afterwards. The rename functions all end in
 * renameIn, which checks the name and then moves the item directly or, for a change of case alone,
 * through a journaled temporary name.
 */
#include "FileActions.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/ShownName.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/JsonStore.h"
#include "core/platform/Trash.h"

#include <QFile>
#include <QStringList>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace FileActions {

FileActionOutcome trash(const QList<QUrl>& urls)
{
    FileActionOutcome outcome;
    for (const QUrl& url : urls) {
        // A failure is recorded and the loop goes on. succeeded and trashed grow together, so the
        // same index names the same item in both lists.
        const auto location = Trash::moveToTrash(LocalURL::path(url));
        if (!location) {
            outcome.failed.append({url, location.error()});
            continue;
        }
        outcome.succeeded.append(url);
        outcome.trashed.append(TrashedItem{url, LocalURL::fromPath(*location)});
    }
    return outcome;
}

void setGoneApart(FileActionOutcome& outcome)
{
    // The index advances only when a failure stays, because removeAt shifts the next one into its
    // place. With failures A, B, C and only B gone, index 1 is visited twice: for B, then for C.
    for (qsizetype index = 0; index < outcome.failed.size();) {
        const FileActionOutcome::Failure& failure = outcome.failed.at(index);
        const std::expected<FileStat, int> now = FileStat::of(LocalURL::path(failure.url));
        // Only ENOENT counts as gone; an item that cannot be looked at for another reason, such as
        // EACCES, stays a failure.
        if (!now && now.error() == ENOENT) {
            outcome.gone.append(failure.url);
            outcome.failed.removeAt(index);
        } else {
            ++index;
        }
    }
}

QString goneText(const QList<QUrl>& gone)
{
    QStringList lines;
    for (const QUrl& url : gone)
        lines.append(PlatformError::posix(ENOENT, LocalURL::path(url)).localizedDescription());
    return lines.join(u'\n');
}

FileActionOutcome deleteItems(const QList<QUrl>& urls)
{
    FileActionOutcome outcome;
    for (const QUrl& url : urls) {
        if (auto removed = FileOps::removeRecursive(LocalURL::path(url)); !removed)
            outcome.failed.append({url, removed.error()});
        else
            outcome.succeeded.append(url);
    }
    return outcome;
}

QList<AskedItem> ask(const QList<QUrl>& urls)
{
    QList<AskedItem> items;
    items.reserve(urls.size());
    // A stat that fails is kept as the item's error, not dropped, so the list matches urls one to
    // one and deleteAsked can still report that item.
    for (const QUrl& url : urls)
        items.append(AskedItem{url, FileStat::of(LocalURL::path(url))});
    return items;
}

FileActionOutcome deleteAsked(const QList<AskedItem>& items)
{
    FileActionOutcome outcome;
    for (const AskedItem& item : items) {
        const QByteArray path = LocalURL::path(item.url);
        if (!item.stat) {
            // Nothing stood at the name when asked: whatever stands there now
            // came after the question and is no item it named.
            if (item.stat.error() == ENOENT && FileStat::exists(path))
                outcome.replaced.append(item.url);
            else
                outcome.failed.append({item.url, PlatformError::posix(item.stat.error(), path)});
            continue;
        }
        const auto removed = FileOps::removeIfSameItem(path, *item.stat);
        // removed holds an error or a bool. Testing it alone says only that no error came back;
        // *removed tells an item deleted from one left in place.
        if (!removed)
            outcome.failed.append({item.url, removed.error()});
        else if (*removed)
            outcome.succeeded.append(item.url);
        else
            outcome.replaced.append(item.url);
    }
    return outcome;
}

QString replacedText(const QList<QUrl>& replaced)
{
    QStringList lines;
    for (const QUrl& url : replaced)
        lines.append(localizedFormat(u"“%@” was replaced after the question, so it was not deleted."_s,
                                     {ShownName::ofBytes(BytePath::name(LocalURL::path(url)))}));
    return lines.join(u'\n');
}

std::expected<QUrl, RenameFailure> rename(const QUrl& item, const QString& to, TransferJournal* journal)
{
    return renameTo(item, to.trimmed(), journal);
}

namespace {

// Renames the item `current` of the folder at `folder` to `name`, reaching
// the folder at `reached` (its own path, or a path through its open
// descriptor): the journal, the errors and the URL returned name `folder`.
std::expected<QUrl, RenameFailure> renameIn(const QByteArray& reached, const QByteArray& folder,
                                            const QByteArray& current, const QString& name, TransferJournal* journal)
{
    // These refusals come before any path is built: a slash would make the joined path lead into
    // another folder, and a NUL would end the path early in a system call.
    if (name.isEmpty())
        return std::unexpected(RenameError::emptyName());
    if (name.contains(u'/'))
        return std::unexpected(RenameError::containsSlash());
    if (name.contains(QChar(0)))
        return std::unexpected(RenameError::containsNul());
    if (name == u"."_s || name == u".."_s)
        return std::unexpected(RenameError::reservedName(name));

    const QByteArray source = BytePath::join(folder, current);
    const QString currentName = FileOps::decodePath(current);
    // Compared in composed form, so "é" as one code point equals "e" with a combining accent. Such
    // a rename moves nothing and succeeds with the item's current URL.
    if (name.normalized(QString::NormalizationForm_C) == currentName.normalized(QString::NormalizationForm_C))
        return LocalURL::fromPath(source);
    const QByteArray newName = FileOps::encodePath(name);
    const QByteArray target = BytePath::join(folder, newName);
    const QByteArray sourceReached = BytePath::join(reached, current);
    const QByteArray targetReached = BytePath::join(reached, newName);
    const auto shown = [&](const PlatformError& error) { return FileOps::shownByFolder(error, reached, folder); };

    // Only when both spellings reach this very item is it a change of case
    // alone; on a file system that tells case apart the other spelling is
    // another item (or none) and this is an ordinary rename.
    const bool caseOnly = name.toLower() == currentName.toLower()
        && FileMetadata::isSameItem(LocalURL::fromPath(sourceReached), LocalURL::fromPath(targetReached));
    // For a.txt to A.txt where both spellings reach one item, the exists check below would find
    // the item itself and refuse the rename, so that case goes on to the two moves further down.
    if (!caseOnly) {
        // Gives the specific error for a taken name; an item that appears after this check is left
        // to the no-replace move.
        if (FileStat::exists(targetReached))
            return std::unexpected(RenameError::alreadyExists(name));
        if (auto moved = FileOps::moveNoReplace(sourceReached, targetReached); !moved)
            return std::unexpected(shown(moved.error()));
        return LocalURL::fromPath(target);
    }

    const QByteArray temporaryName = ".vorel-rename-" + JsonStore::uuidText(QUuid::createUuid()).toLatin1();
    const QByteArray temporaryReached = BytePath::join(reached, temporaryName);
    const QUrl temporaryURL = LocalURL::fromPath(BytePath::join(folder, temporaryName));
    // Noted before the first move: if the program stops between the two moves, the item stands
    // under the temporary name and only the note tells its old one. When the note cannot be
    // written, nothing is moved.
    if (journal) {
        if (auto noted = journal->recordPendingRename(temporaryURL, LocalURL::fromPath(source)); !noted)
            return std::unexpected(noted.error());
    }
    if (auto moved = FileOps::moveNoReplace(sourceReached, temporaryReached); !moved) {
        if (journal)
            journal->remove(temporaryURL);
        return std::unexpected(shown(moved.error()));
    }
    if (auto moved = FileOps::moveNoReplace(temporaryReached, targetReached); !moved) {
        // Back to the old name; where even that fails the journal keeps the
        // note, so the next start puts the item back.
        if (FileOps::moveNoReplace(temporaryReached, sourceReached) && journal)
            journal->remove(temporaryURL);
        // Told as the move of the user's item: the temporary is no name they know.
        PlatformError error = shown(moved.error());
        error.path = FileOps::decodePath(source);
        return std::unexpected(error);
    }
    // Dropped only once the second move has succeeded, since until then the note is still needed
    // to put the item back.
    if (journal)
        journal->remove(temporaryURL);
    return LocalURL::fromPath(target);
}

} // namespace

std::expected<QUrl, RenameFailure> renameTo(const QUrl& item, const QString& name, TransferJournal* journal)
{
    const QByteArray source = LocalURL::path(item);
    const QByteArray folder = BytePath::parent(source);
    return renameIn(folder, folder, BytePath::name(source), name, journal);
}

std::expected<QUrl, RenameFailure> renameToAt(int folderFd, const QByteArray& folderPath, const QByteArray& current,
                                              const QString& name, TransferJournal* journal)
{
    return renameIn(FileOps::throughDescriptor(folderFd, folderPath), folderPath, current, name, journal);
}

QString localizedDescription(const RenameFailure& failure)
{
    // get_if gives null when the failure holds the other alternative, the PlatformError, which
    // std::get then takes.
    if (const auto* refusal = std::get_if<RenameError>(&failure))
        return refusal->localizedDescription();
    return std::get<PlatformError>(failure).localizedDescription();
}

} // namespace FileActions
