/*
 * Changes the permissions of local items in two stages: a direct attempt on a pool thread, then,
 * if the user agrees, another attempt as root on the items that failed. applyPermissionChange()
 * starts the first stage and gets its result back on the main thread, where the folders are told
 * to reload and the alerts are shown. A confirmed failure alert leads to runAsAdministrator(),
 * which puts a pkexec run into one process-wide queue; a run that ends starts the next. The
 * `finished` callback is handed along this chain, and the step that turns out to be the last one
 * calls it.
 */
#include "PermissionApply.h"

#include "FileAlertPresenter.h"
#include "ItemNames.h"

#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

QList<QUrl> permParentFolders(const QList<QUrl>& urls)
{
    QList<QUrl> folders;
    folders.reserve(urls.size());
    for (const QUrl& url : urls)
        folders.append(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
    return folders;
}

QString permPkexecPath()
{
    return UserDefaults::standard().stringValue(permissionsPkexecKey).value_or(u"/usr/bin/pkexec"_s);
}

// A configured path wins and is returned without a check. The copy beside the application counts
// only if it is executable; otherwise the path fixed at build time is returned, whether or not a
// file is there.
QString permHelperPath()
{
    if (auto configured = UserDefaults::standard().stringValue(permissionsHelperKey))
        return *configured;
    const QString beside = QCoreApplication::applicationDirPath() + u"/vorel-permissions-helper"_s;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(VOREL_PERMISSIONS_HELPER_INSTALLED);
}

// The administrator runs asked for, started one at a time: a second pkexec
// password dialog never opens while one is up.
struct PermAdministratorRun {
    QStringList arguments;
    std::function<void(std::optional<QString>)> done;
};

struct PermAdministratorQueue {
    QList<PermAdministratorRun> waiting;
    bool running = false;
};

// Has no lock, so it must be used from the main thread alone.
PermAdministratorQueue& permAdministratorQueue()
{
    static PermAdministratorQueue queue;
    return queue;
}

void permStartNextAdministratorRun()
{
    PermAdministratorQueue& queue = permAdministratorQueue();
    if (queue.running || queue.waiting.isEmpty())
        return;
    // Set before the process starts, so that a request arriving meanwhile is only queued. It stays
    // true until `end` runs; a path that skipped `end` would block all later runs.
    queue.running = true;
    PermAdministratorRun run = queue.waiting.takeFirst();
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as input, the child reads end of file instead of waiting for input. Its
    // output is dropped too; just the error channel is kept, for the message.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Shared end of a run. The process is deleted later because this is called from its own
    // signal. `running` is cleared before `done`, so `done` may ask for another run, which can
    // start at once; the call after it then finds the queue busy and returns.
    auto end = [process, done = run.done](std::optional<QString> message) {
        process->deleteLater();
        permAdministratorQueue().running = false;
        if (done)
            done(message);
        permStartNextAdministratorRun();
    };
    // Handles just a failed start, after which QProcess sends no finished(). A crash sends both
    // signals, so treating other errors here as well would call `done` twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(process->errorString().isEmpty() ? Localizer::lookup(u"Unknown error"_s) : process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, end](int exitCode, QProcess::ExitStatus exitStatus) {
                         const QString errorText = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         // 126: pkexec's answer when the password dialog was dismissed.
                         if (exitStatus == QProcess::NormalExit && (exitCode == 0 || exitCode == 126))
                             end(std::nullopt);
                         else
                             end(errorText.isEmpty() ? Localizer::lookup(u"Unknown error"_s) : errorText);
                     });
    process->start(permPkexecPath(), run.arguments);
}

// Asks whether to go on as an administrator. The message gives the full count but the list stops
// at six paths: with 8 failures it says 8 and shows 6. Each way out calls `finished` once, if
// there is one.
void permReportFailures(const PermissionChange& change, const QList<QUrl>& failures, std::function<void()> finished)
{
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), 6); ++i)
        shown.append(failures[i].toLocalFile());
    FileQuestion question;
    question.message = localizedFormat(u"%ld items could not be changed: you do not have permission."_s,
                                       {qlonglong(failures.size())});
    question.informativeText
        = shown.join(u'\n') + u"\n\n"_s + Localizer::lookup(u"An administrator can change them."_s);
    question.buttons = {Localizer::lookup(u"Change as Administrator…"_s), Localizer::lookup(u"Cancel"_s)};
    question.critical = true;
    FileAlertPresenter::current().ask(nullptr, question, [change, failures, finished](bool confirmed, const QString&) {
        if (!confirmed) {
            if (finished)
                finished();
            return;
        }
        // The commands are built from the failed items alone; those already changed are not
        // touched again as root.
        runAsAdministrator(Permissions::permissionCommands(failures, change),
                           [failures, finished](const std::optional<QString>& message) {
                               if (message)
                                   FileAlertPresenter::current().alert(
                                       Localizer::lookup(u"The change was not made."_s), *message);
                               // Done even after an error or a dismissed password dialog, since a
                               // run that stopped midway may have changed some items.
                               notifyFolderContentsChanged(permParentFolders(failures), {});
                               if (finished)
                                   finished();
                           });
    });
}

// What the direct change left to tell: the items it could not change, and
// the selected items it left alone.
struct PermApplied {
    QList<QUrl> failures;
    PermissionLeftAlone left;
};

// The selected items another program swapped for a link, or for another
// item, after the sheet read them: left alone, and said so, one alert for
// each kind.
void permReportLeftAlone(const PermissionLeftAlone& left)
{
    // A single item is named in the message itself; for several, the message gives the count and
    // the names go below it. Both kinds can occur in one change, which gives two alerts.
    FileAlertPresenter& presenter = FileAlertPresenter::current();
    if (left.links.size() == 1)
        presenter.alert(Permissions::replacedByLinkText(ItemNames::nameOf(left.links.first())), QString());
    else if (!left.links.isEmpty())
        presenter.alert(
            localizedFormat(
                u"%ld items were replaced by links after they were read, so their permissions were not changed."_s,
                {qlonglong(left.links.size())}),
            ItemNames::firstNames(ItemNames::of(left.links)));
    if (left.replaced.size() == 1)
        presenter.alert(Permissions::replacedText(ItemNames::nameOf(left.replaced.first())), QString());
    else if (!left.replaced.isEmpty())
        presenter.alert(
            localizedFormat(u"%ld items were replaced or removed after they were read, so their permissions were "
                            "not changed."_s,
                            {qlonglong(left.replaced.size())}),
            ItemNames::firstNames(ItemNames::of(left.replaced)));
}

} // namespace

// The handler keeps its own copies of the selection and of `close`, so the caller's list may go
// away before the user applies. It passes no `finished`, so nobody is told when the change is
// over.
std::function<void(const PermissionChange&)> permissionApplyHandler(const QList<PermissionSelected>& selected,
                                                                    std::function<void()> close)
{
    return [selected, close](const PermissionChange& change) {
        if (close)
            close();
        applyPermissionChange(change, selected);
    };
}

void applyPermissionChange(const PermissionChange& change, const QList<PermissionSelected>& selected,
                           std::function<void()> finished)
{
    QList<QUrl> urls;
    urls.reserve(selected.size());
    for (const PermissionSelected& item : selected)
        urls.append(item.url);
    // Has no parent and deletes itself in the handler below. The handler is connected before
    // setFuture(), because a future that ends quickly could otherwise finish unnoticed.
    auto* watcher = new QFutureWatcher<PermApplied>();
    QObject::connect(watcher, &QFutureWatcher<PermApplied>::finished, watcher,
                     [watcher, change, urls, finished] {
                         const PermApplied applied = watcher->result();
                         watcher->deleteLater();
                         // Covers the folders of all selected items, failed ones included, and
                         // comes before the alerts so that the reload does not wait for the user's
                         // answer.
                         notifyFolderContentsChanged(permParentFolders(urls), {});
                         permReportLeftAlone(applied.left);
                         // `finished` is either handed on to the failure question, which calls it
                         // after the answer or the administrator run, or called here; doing both
                         // would report the end twice.
                         if (!applied.failures.isEmpty())
                             permReportFailures(change, applied.failures, finished);
                         else if (finished)
                             finished();
                     });
    // The worker gets copies and returns both the failures and the skipped items in one value, so
    // the two threads share no data and need no lock.
    watcher->setFuture(QtConcurrent::run([change, selected] {
        PermApplied applied;
        applied.failures = Permissions::applyAttributes(change, selected, &applied.left);
        return applied;
    }));
}

void runAsAdministrator(const QList<QStringList>& commands, std::function<void(std::optional<QString>)> done)
{
    // Captures `done` by reference, which is enough since it is used before this function returns.
    // The timer's own lambda takes a copy, because it runs after that.
    auto answer = [&done](std::optional<QString> message) {
        // Always a later turn, as when pkexec ran.
        QTimer::singleShot(0, [done, message] {
            if (done)
                done(message);
        });
    };
    if (commands.isEmpty())
        return answer(std::nullopt);
    // No value means that the commands do not fit into one run; the user is told and nothing is
    // queued.
    const auto arguments = Permissions::helperArguments(commands);
    if (!arguments)
        return answer(Localizer::lookup(u"Too many items to change at once as an administrator."_s));
    // pkexec gets the helper's path as its first argument and the helper's arguments after it. The
    // helper path is fixed here, when the run is queued, while the pkexec path is read when the
    // run starts.
    permAdministratorQueue().waiting.append({QStringList{permHelperPath()} + *arguments, std::move(done)});
    permStartNextAdministratorRun();
}
