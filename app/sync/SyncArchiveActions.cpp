/*
 * Opens a task's archive folder in a window, or deletes the dated run folders in it that are past
 * the age limit. Both actions return silently when isAvailable refuses the task. Deletion lists
 * the old runs, records them through FileActions::ask before the question is shown, and only after
 * a yes hands that record to a pool thread. The outcome travels back to the main thread, where
 * alerts and the deleted callback run.
 */
#include "SyncArchiveActions.h"

#include "app/localization/Localization.h"
#include "app/platform/ShowInFileManager.h"
#include "core/platform/FileOps.h"
#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"
#include "core/platform/Threading.h"
#include "core/sync/SyncEngine.h"
#include "core/transfer/FileActions.h"

#include <QDir>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace SyncArchiveActions {

bool isAvailable(const SyncTask& task)
{
    return !task.isRemote() && !task.targetPath.isEmpty() && QDir::isAbsolutePath(task.targetPath);
}

QString archivePath(const SyncTask& task)
{
    return QDir(task.targetPath).filePath(SyncEngine::archiveFolderName);
}

QStringList oldRuns(const QString& archiveFolder, const QDateTime& start)
{
    // With a start of 31 March 12:00:00 the cut-off is 1 March 12:00:00; a run dated exactly then
    // is kept, since the comparison below is strict.
    const QDateTime cutOff = start.addSecs(-ageLimit);
    const QLocale c = QLocale::c();
    QStringList taken;
    const QStringList entries = FileOps::childNames(archiveFolder).value_or(QStringList());
    for (const QString& name : entries) {
        // A name that does not fit the pattern gives an invalid date and is skipped. The C locale
        // keeps the parsing independent of the user's language.
        const QDateTime dated = c.toDateTime(name, u"yyyy-MM-dd HHmmss"_s);
        if (dated.isValid() && dated < cutOff)
            taken.append(name);
    }
    // The names run from year to second in fixed width, so plain string order is also order of
    // time. The question relies on this to name the oldest runs first.
    std::sort(taken.begin(), taken.end());
    return taken;
}

void showArchive(const SyncTask& task, const Services& services)
{
    if (!isAvailable(task))
        return;
    const QUrl folder = QUrl::fromLocalFile(archivePath(task));
    if (FileMetadata::exists(folder)) {
        if (services.openFolder)
            services.openFolder(folder);
        else
            showFoldersInApp({folder});
        return;
    }
    services.alert({localized(u"Nothing has been archived for this sync yet."_s), {}, {}});
}

void emptyOldArchives(const SyncTask& task, const Services& services)
{
    if (!isAvailable(task))
        return;
    const QString folder = archivePath(task);
    const QStringList runs = oldRuns(folder, services.now());
    if (runs.isEmpty()) {
        services.alert({localized(u"No archived runs are older than 30 days."_s), {}, {}});
        return;
    }
    // QList::first(n) needs n within the size, hence the minimum: 12 runs show 8 names, 3 runs
    // show 3.
    const QString informative = localized(u"They are deleted for good; network shares usually have no Trash."_s)
                                + u"\n\n"_s + runs.first(std::min(runs.size(), namedRuns)).join(u'\n');
    QList<QUrl> doomed;
    for (const QString& run : runs)
        doomed.append(QUrl::fromLocalFile(QDir(folder).filePath(run)));
    // What the question names is what goes, not another folder put at a name meanwhile.
    const QList<FileActions::AskedItem> asked = FileActions::ask(doomed);
    const int answer =
        services.alert({localizedFormat(u"Delete %ld archived runs older than 30 days?"_s, {qlonglong(runs.size())}),
                        informative,
                        {localized(u"Delete"_s), localized(u"Cancel"_s)}});
    // 0 is the position of Delete in the button list above; every other answer leaves the runs
    // alone.
    if (answer != 0)
        return;
    QThreadPool::globalInstance()->start([asked, services] {
        const FileActionOutcome outcome = FileActions::deleteAsked(asked);
        postToMain([outcome, services] {
            if (!outcome.replaced.isEmpty())
                services.alert({FileActions::replacedText(outcome.replaced), {}, {}});
            if (!outcome.failed.isEmpty())
                services.alert({localizedFormat(u"%ld archived runs could not be deleted"_s,
                                                {qlonglong(outcome.failed.size())}),
                                outcome.failed.first().error.localizedDescription(),
                                {}});
            // Called even when some or all runs failed, after the alerts; the outcome tells which.
            if (services.deleted)
                services.deleted(outcome);
        });
    });
}

} // namespace SyncArchiveActions
