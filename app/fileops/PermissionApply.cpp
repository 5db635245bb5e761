#include "PermissionApply.h"

#include "FileAlertPresenter.h"

#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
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

QString permHelperPath()
{
    if (auto configured = UserDefaults::standard().stringValue(permissionsHelperKey))
        return *configured;
    const QString beside = QCoreApplication::applicationDirPath() + u"/vorel-permissions-helper"_s;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(VOREL_PERMISSIONS_HELPER_INSTALLED);
}

void permReportFailures(const PermissionChange& change, const QList<QUrl>& failures)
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
    FileAlertPresenter::current().ask(nullptr, question, [change, failures](bool confirmed, const QString&) {
        if (!confirmed)
            return;
        if (const auto message = runAsAdministrator(Permissions::permissionCommands(failures, change)))
            FileAlertPresenter::current().alert(Localizer::lookup(u"The change was not made."_s), *message);
        notifyFolderContentsChanged(permParentFolders(failures), {});
    });
}

} // namespace

std::function<void(const PermissionChange&)> permissionApplyHandler(const QList<QUrl>& selected,
                                                                    std::function<void()> close)
{
    return [selected, close](const PermissionChange& change) {
        if (close)
            close();
        applyPermissionChange(change, selected);
    };
}

void applyPermissionChange(const PermissionChange& change, const QList<QUrl>& selected,
                           std::function<void()> finished)
{
    auto* watcher = new QFutureWatcher<QList<QUrl>>();
    QObject::connect(watcher, &QFutureWatcher<QList<QUrl>>::finished, watcher,
                     [watcher, change, selected, finished] {
                         const QList<QUrl> failures = watcher->result();
                         watcher->deleteLater();
                         notifyFolderContentsChanged(permParentFolders(selected), {});
                         if (!failures.isEmpty())
                             permReportFailures(change, failures);
                         if (finished)
                             finished();
                     });
    watcher->setFuture(QtConcurrent::run([change, selected] { return Permissions::applyAttributes(change, selected); }));
}

std::optional<QString> runAsAdministrator(const QList<QStringList>& commands)
{
    if (commands.isEmpty())
        return std::nullopt;
    const auto arguments = Permissions::helperArguments(commands);
    if (!arguments)
        return Localizer::lookup(u"Too many items to change at once as an administrator."_s);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(permPkexecPath(), QStringList{permHelperPath()} + *arguments);
    if (!process.waitForStarted(-1))
        return process.errorString().isEmpty() ? Localizer::lookup(u"Unknown error"_s) : process.errorString();
    process.waitForFinished(-1);
    const QString errorText = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return std::nullopt;
    // pkexec's answer when the password dialog was dismissed.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 126)
        return std::nullopt;
    return errorText.isEmpty() ? Localizer::lookup(u"Unknown error"_s) : errorText;
}
