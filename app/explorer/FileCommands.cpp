/*
 * Answers small questions about files and carries out explorer commands, reporting failures by a
 * beep or an alert instead of to the caller. Opening a terminal reads the desktop entry's Exec
 * line, reduces it to an argument vector and spawns that in the folder. A cloud request raises at
 * most one alert and then schedules two folder announcements, with delays taken from a shared
 * static that callers can change through its reference. Paths go to the system calls as bytes from
 * LocalURL.
 */
#include "FileCommands.h"

#include "app/fileops/FileAlertPresenter.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/StandardizedURL.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/PlatformError.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/Trash.h"
#include "app/platform/AppSettings.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <vector>
#include <sys/statvfs.h>

#undef signals
#include <gio/gdesktopappinfo.h>

using namespace Qt::StringLiterals;

namespace {

// The program and arguments of a desktop entry's Exec line, its field codes
// dropped ("%%" stays a single "%"); empty when the line does not parse.
QByteArrayList terminalCommand(GDesktopAppInfo* app)
{
    gchar* exec = g_desktop_app_info_get_string(app, "Exec");
    if (!exec)
        return {};
    gint argc = 0;
    gchar** argv = nullptr;
    // A failed parse leaves argv unset, so the early return has no vector to free.
    const bool parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
    g_free(exec);
    if (!parsed)
        return {};
    QByteArrayList command;
    for (gint i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        QByteArray kept;
        for (qsizetype c = 0; c < argument.size(); ++c) {
            // A percent sign ending an argument is kept; elsewhere it takes the next character
            // with it, so "--dir=%f" becomes "--dir=" and "100%%" becomes "100%".
            if (argument[c] != '%' || c + 1 == argument.size()) {
                kept += argument[c];
                continue;
            }
            ++c;
            if (argument[c] == '%')
                kept += '%';
        }
        // An argument made up of just a field code, such as "%U", disappears, while one that was
        // empty in the Exec line stays as an empty argument.
        if (!kept.isEmpty() || argument.isEmpty())
            command.append(kept);
    }
    g_strfreev(argv);
    return command;
}

// Starts the command in the folder, by the folder's bytes, and lets it run on
// its own; false when it could not be started there.
bool startDetachedIn(const QByteArrayList& command, const QByteArray& folder)
{
    // These pointers borrow the bytes of command, which must stay alive and unchanged until the
    // spawn call returns. An empty folder is passed as null, and the program then inherits this
    // process's working directory.
    std::vector<gchar*> argv;
    for (const QByteArray& argument : command)
        argv.push_back(const_cast<gchar*>(argument.constData()));
    argv.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD the program runs as a grandchild that
    // nobody has to wait for.
    return g_spawn_async(folder.isEmpty() ? nullptr : folder.constData(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                         nullptr);
}

// The second timer starts when the first fires, so delays of 1500 and 6000 ms announce the folder
// after about 1.5 and 7.5 seconds. Both delays are copied here; changing them later does not
// affect a pending pair.
void announceLater(const QUrl& folder)
{
    const ICloudRefreshDelays delays = iCloudRefreshDelays();
    QTimer::singleShot(delays.first, qApp, [folder, second = delays.second] {
        notifyFolderContentsChanged({folder}, {});
        QTimer::singleShot(second, qApp, [folder] { notifyFolderContentsChanged({folder}, {}); });
    });
}

} // namespace

bool isInTrash(const QUrl& url)
{
    const QByteArray path = LocalURL::path(StandardizedURL::url(url));
    return !path.isEmpty() && Trash::isInTrash(path);
}

QString compressMenuTitle(const QList<FileItem>& items)
{
    if (items.size() == 1)
        return localizedFormat(u"Compress “%@”"_s, {items.first().name});
    return localizedFormat(u"Compress %ld Items"_s, {qint64(items.size())});
}

bool isAirDropAvailable()
{
    return false;
}

void sendViaAirDrop(const QList<QUrl>& urls)
{
    Q_UNUSED(urls);
    SystemBeep::beep();
}

QVariantList fileURLs(const QList<QUrl>& urls)
{
    QVariantList list;
    for (const QUrl& url : urls)
        list.append(url);
    return list;
}

void openInExternalTerminal(const QUrl& at)
{
    const QString id = AppSettings::terminalBundleID();
    GDesktopAppInfo* app = g_desktop_app_info_new(id.toUtf8().constData());
    if (!app) {
        SystemBeep::beep();
        return;
    }
    const QByteArrayList command = terminalCommand(app);
    // The command holds its own copies of the arguments, so the desktop entry can be released
    // before the spawn.
    g_object_unref(app);
    if (command.isEmpty() || !startDetachedIn(command, LocalURL::path(at)))
        SystemBeep::beep();
}

ICloudRefreshDelays& iCloudRefreshDelays()
{
    static ICloudRefreshDelays delays;
    return delays;
}

void updateICloudDownloads(const QList<FileItem>& items, bool download, const QUrl& folder)
{
    std::optional<PlatformError> firstError;
    for (const FileItem& item : items) {
        const bool applies = download ? item.cloudState == CloudState::cloudOnly
                                      : item.cloudState == CloudState::downloaded;
        if (applies && !firstError)
            firstError = PlatformError::posix(ENOTSUP, LocalURL::path(item.url));
    }
    if (firstError)
        FileAlertPresenter::current().alert(firstError->localizedDescription(), QString());
    announceLater(folder);
}

std::pair<QString, QString> fileNameAndExtension(const FileItem& item)
{
    const QString extension = FileMetadata::pathExtension(item.name).toString();
    if (item.kind == ItemKind::folder || extension.isEmpty())
        return {item.name, QString()};
    // The extra 1 removes the dot: "notes.txt" has 9 characters, and 9 - 3 - 1 leaves "notes".
    return {item.name.left(item.name.size() - extension.size() - 1), extension};
}

std::optional<qint64> volumeTotalCapacity(const QUrl& of)
{
    const QByteArray path = LocalURL::path(of);
    struct statvfs info {};
    if (path.isEmpty() || ::statvfs(path.constData(), &info) != 0)
        return std::nullopt;
    // f_blocks counts units of f_frsize, not f_bsize. Both are widened before multiplying:
    // 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32 bits hold.
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

const QLocale& panelNumberFormatter()
{
    // Copies the default locale at the first call; a later QLocale::setDefault() does not change
    // it.
    static const QLocale locale;
    return locale;
}
