// The user texts of sync records: problems, holds, targets and last runs.

#include "SyncPlan.h"
#include "SyncProblem.h"
#include "SyncRunSummary.h"
#include "SyncTask.h"
#include "UnattendedSync.h"

#include "core/localization/ByteCount.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

// The switch has no default label, so compilers that check enum switches can point out a new Kind
// without a text. The empty string at the end is reached only by a value outside the listed kinds.
QString SyncProblem::message() const
{
    switch (kind) {
    case Kind::notEnoughSpace:
        return localizedFormat(u"Not enough space on the target: %@ needed, %@ free."_s,
                               {ByteCount::fileStyle(needed), ByteCount::fileStyle(available)});
    case Kind::noSource:
        return Localizer::lookup(u"Choose the source folder."_s);
    case Kind::noTarget:
        return Localizer::lookup(u"Choose the target folder."_s);
    case Kind::nested:
        return Localizer::lookup(u"The source and the target must be separate folders, neither inside the other."_s);
    case Kind::sourceMissing:
        return Localizer::lookup(u"The source folder is not there. Is its disk connected?"_s);
    case Kind::targetMissing:
        return Localizer::lookup(u"The target folder is not there. Is the disk or the NAS connected?"_s);
    case Kind::targetReadOnly:
        return Localizer::lookup(u"The target folder cannot be changed."_s);
    case Kind::emptySourceWouldRemove:
        return Localizer::lookup(
            u"The source folder looks empty, so removing items from the target was stopped. If its disk is not connected, connect it and check again."_s);
    case Kind::emptyTargetWouldRemove:
        return Localizer::lookup(
            u"The target folder looks empty, so removing items from the source was stopped. If its disk is not connected, connect it and check again."_s);
    case Kind::notMounted:
        return localizedFormat(u"“%@” is not mounted. Connect its disk and check again."_s, {folder});
    }
    return {};
}

// Names at most skippedNamesShown paths, but the number in the text is the full count. If the
// limit were 3, five paths would give the number 5, three names and a closing "…".
QString SyncPlan::skippedLinksMessage(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    // first() must not be asked for more entries than the list has, hence the minimum.
    QStringList shown = paths.first(std::min(paths.size(), skippedNamesShown));
    // Compares the sizes before "…" is appended; afterwards `shown` would be one entry longer and
    // the test could no longer tell that names were cut.
    if (paths.size() > shown.size())
        shown.append(u"…"_s);
    return localizedFormat(u"%ld symbolic links were skipped; what they point to is not sent: %@"_s,
                           {qlonglong(paths.size()), shown.join(u", "_s)});
}

namespace UnattendedSync {

// Each kind reads only the fields its text needs. A hold caused by a plan problem has no text of
// its own and passes on SyncProblem::message().
QString Hold::message() const
{
    switch (kind) {
    case Kind::problem:
        // `problem` may be unset, so it is tested before use; the message is then empty.
        return problem ? problem->message() : QString();
    case Kind::conflicts:
        return localizedFormat(u"%ld files changed on both sides."_s, {qlonglong(count)});
    case Kind::targetNewer:
        return localizedFormat(u"%ld files are newer on the target."_s, {qlonglong(count)});
    case Kind::manyRemovals:
        return localizedFormat(u"%ld items would go to the archive (usually up to %ld)."_s,
                               {qlonglong(count), qlonglong(usual)});
    case Kind::caseCollisions:
        return localizedFormat(u"%ld names differ from another only in case, which the target does not tell apart."_s,
                               {qlonglong(count)});
    case Kind::large:
        return localizedFormat(u"%ld items, %@ to copy: larger than a run that goes by itself."_s,
                               {qlonglong(count), ByteCount::fileStyle(bytes)});
    }
    return {};
}

} // namespace UnattendedSync

namespace {

// A local path on one line: "—" when empty, the home folder written "~".
QString syncLocalPathLabel(const QString& path)
{
    if (path.isEmpty())
        return u"—"_s;
    const QString home = AppPaths::home();
    // Without this check an empty home would make the prefix below just "/", and "/data" would be
    // shown as "~/data". With "/" as home, the root folder itself would be shown as "~".
    if (home.isEmpty() || home == u"/"_s)
        return path;
    if (path == home)
        return u"~"_s;
    // The slash belongs to the test, so that a folder whose name merely begins like the home
    // folder is not shortened. With home "/home/me", "/home/me/x" becomes "~/x" and "/home/me2/x"
    // stays as it is.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// A run's date as a task's row shows it: abbreviated date, short time.
QString syncRunDateText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    // Converted once, before the split, so that day and time belong to the same moment in the
    // user's zone. A run at 23:30 UTC shows as 01:30 on the next day in a zone two hours ahead.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QString SyncTask::targetLabel() const
{
    if (remoteServer)
        return remoteServer->displayName() + u':' + normalizedTargetPath();
    return syncLocalPathLabel(targetPath);
}

QString SyncTask::sourceLabel() const
{
    return syncLocalPathLabel(sourcePath);
}

// The first three counts are shown even at 0, while the later parts appear only when they apply.
// Collecting them in a list and joining at the end means no separator is left over when a part is
// missing.
QString SyncRunSummary::statusLine() const
{
    QStringList parts{syncRunDateText(date),
                      localizedFormat(u"%ld added · %ld updated · %ld archived"_s,
                                      {qlonglong(added), qlonglong(updated), qlonglong(removed)})};
    if (failed > 0)
        parts.append(localizedFormat(u"%ld failed"_s, {qlonglong(failed)}));
    if (skipped > 0)
        parts.append(localizedFormat(u"%ld skipped"_s, {qlonglong(skipped)}));
    if (cancelled)
        parts.append(Localizer::lookup(u"Cancelled"_s));
    return parts.join(u" · "_s);
}

// Ignores the date and the devices, which say nothing about work done. A cancelled run does not
// count even with all counts at 0, since it may have stopped before reaching its work.
bool SyncRunSummary::didNothing() const
{
    return added == 0 && updated == 0 && removed == 0 && failed == 0 && skipped == 0 && !cancelled;
}

QString SyncRunSummary::nothingLeftLine(const QDateTime& date, qint64 alreadyThere)
{
    // The two sentences are separate lookups, so a translation can word each one freely instead of
    // having a number cut out of it.
    const QString sentence =
        alreadyThere > 0
            ? localizedFormat(u"Nothing was left to do: %ld items were already there."_s, {qlonglong(alreadyThere)})
            : Localizer::lookup(u"Nothing was left to do."_s);
    return syncRunDateText(date) + u" · "_s + sentence;
}
