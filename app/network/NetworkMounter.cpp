/*
 * Mounts and unmounts network shares through GIO and turns its errors into status numbers and
 * messages. mount() hands over to an installed backend or to mountThroughGio(), which creates a
 * GioMountCall and starts the asynchronous mount. While that runs, gvfs may ask for a password or
 * a choice; the signal handlers pass this to the presenter and reply on the GMountOperation once
 * an answer comes. mountFinished() ends each such call: it works out the status, closes an open
 * dialog, frees the call and reports. unmount() is independent of this and falls back to
 * fusermount3 for folders that are not the root of a GIO mount.
 */
#include "NetworkMounter.h"

#include "app/fileops/ItemNames.h"
#include "app/localization/Localization.h"
#include "app/platform/AlertPresenter.h"
#include "app/network/ServerPasswordDialog.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Threading.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include <gio/gio.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Shared between the caller, who may cancel, and the running call, so the cancellable lives until
// both have let go. Cancelling does not end the call by itself; GIO still runs mountFinished(),
// with a cancelled error.
struct GioMountRequest final : NetworkMounter::Request {
    GCancellable* cancellable = g_cancellable_new();
    ~GioMountRequest() override { g_object_unref(cancellable); }
    void cancel() override { g_cancellable_cancel(cancellable); }
};

// The state of one mount, passed as a raw pointer to the signal handlers and to mountFinished(),
// which takes ownership and deletes it. Nothing that can run after that may hold this pointer.
struct GioMountCall {
    GFile* file = nullptr;
    GMountOperation* operation = nullptr;
    std::shared_ptr<GioMountRequest> request;
    NetworkMounter::Result done;
    // Closes the dialog now open. Whoever uses it empties it first, so it runs once.
    std::function<void()> dismiss;
    // The first question raises this to 1 and is a plain one; the second raises it to 2 and is
    // marked as refused.
    int passwordQuestions = 0;
    // Shared with the answers, which may come after the call is gone.
    std::shared_ptr<bool> turnedDown = std::make_shared<bool>(false);
};

// An answer callback that acts once: a dialog closed after it answered
// must not answer again.
template <typename Answer>
std::function<void(Answer)> once(std::function<void(Answer)> act)
{
    // The flag is on the heap because a std::function can be copied: all copies share it, where a
    // flag inside the closure would let each copy answer. A second answer would also release the
    // operation's reference twice.
    auto answered = std::make_shared<bool>(false);
    return [answered, act = std::move(act)](Answer answer) {
        if (!std::exchange(*answered, true))
            act(std::move(answer));
    };
}

NetworkMounter::Backend& installedBackend()
{
    static NetworkMounter::Backend backend;
    return backend;
}

QString utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Passes the sign-in question of gvfs to the presenter and returns without waiting. The mount
// stays suspended until the answer replies on the operation, so each path here has to end in
// exactly one reply.
void askPasswordReceived(GMountOperation* operation, const char* message, const char* defaultUser,
                         const char* defaultDomain, GAskPasswordFlags flags, gpointer data)
{
    auto* call = static_cast<GioMountCall*>(data);
    // GMountOperation's own handler, which runs after this one unless the
    // emission stops here, answers "unhandled" from an idle callback: gvfs
    // would take that before the user answered and give up on the sign-in.
    g_signal_stop_emission_by_name(operation, "ask-password");
    const MountPresenter& presenter = NetworkMounter::presenter();
    if (!presenter.askPassword) {
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    MountPasswordQuestion question;
    question.message = utf8(message);
    question.defaultUser = utf8(defaultUser);
    question.defaultDomain = utf8(defaultDomain);
    question.needsUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
    question.needsDomain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
    question.canRemember = flags & G_ASK_PASSWORD_SAVING_SUPPORTED;
    question.anonymousAllowed = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
    // gvfs asks again within one mount when the server refused the answer.
    question.refused = ++call->passwordQuestions > 1;
    // The answer may arrive after mountFinished() has released the call's own reference, so it
    // needs one of its own, which it drops at its end. A presenter that never answers would keep
    // the operation alive.
    g_object_ref(operation);
    call->dismiss = presenter.askPassword(question, once<std::optional<MountPasswordAnswer>>([operation, turnedDown = call->turnedDown](std::optional<MountPasswordAnswer> answer) {
        if (answer && answer->anonymous) {
            g_mount_operation_set_anonymous(operation, TRUE);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else if (answer) {
            // Everything is set before the reply, because the reply is the signal on which gvfs
            // reads these values.
            g_mount_operation_set_username(operation, answer->user.toUtf8().constData());
            g_mount_operation_set_domain(operation, answer->domain.toUtf8().constData());
            g_mount_operation_set_password(operation, answer->password.toUtf8().constData());
            g_mount_operation_set_password_save(operation,
                                                answer->remember ? G_PASSWORD_SAVE_PERMANENTLY : G_PASSWORD_SAVE_NEVER);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else {
            *turnedDown = true;
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        }
        g_object_unref(operation);
    }));
}

void askQuestionReceived(GMountOperation* operation, const char* message, const char** choices, gpointer data)
{
    auto* call = static_cast<GioMountCall*>(data);
    g_signal_stop_emission_by_name(operation, "ask-question"); // as for the password
    const MountPresenter& presenter = NetworkMounter::presenter();
    if (!presenter.askQuestion) {
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    QStringList texts;
    // The array ends with a null pointer, and may itself be null.
    for (const char** choice = choices; choice && *choice; ++choice)
        texts.append(QString::fromUtf8(*choice));
    g_object_ref(operation);
    // With three choices the last is number 2, and picking it counts as turning the mount down.
    // With a single choice the last is 0, and picking it does not, since there was nothing else to
    // pick.
    call->dismiss = presenter.askQuestion(utf8(message), texts, once<std::optional<int>>([operation, turnedDown = call->turnedDown, last = int(texts.size()) - 1](std::optional<int> chosen) {
        // gvfs puts the choice that goes on first and the one that stops last.
        if (!chosen || (*chosen == last && last > 0))
            *turnedDown = true;
        // Even the choice that stops is sent as a handled answer, so that gvfs acts on it; only a
        // dialog closed without a choice aborts.
        if (chosen) {
            g_mount_operation_set_choice(operation, *chosen);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else {
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        }
        g_object_unref(operation);
    }));
}

// gvfs no longer wants an answer, so the open dialog is closed. If the user has answered already,
// the dialog is gone and the default presenter's function does nothing.
void operationAborted(GMountOperation*, gpointer data)
{
    auto* call = static_cast<GioMountCall*>(data);
    if (std::function<void()> dismiss = std::exchange(call->dismiss, {}))
        dismiss();
}

// The local folder of the root of the mount that now holds the file.
QStringList rootFolder(GFile* file)
{
    QStringList folders;
    if (GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr)) {
        GFile* root = g_mount_get_root(mount);
        // A mount that has no local path gives null here. The list then stays empty although the
        // status says mounted, the case for which failureReason() has its message about a missing
        // folder.
        if (char* path = g_file_get_path(root)) {
            folders.append(QString::fromUtf8(path));
            g_free(path);
        }
        g_object_unref(root);
        g_object_unref(mount);
    }
    return folders;
}

void mountFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes the call back from GIO, so it is freed on every way out.
    std::unique_ptr<GioMountCall> call(static_cast<GioMountCall*>(data));
    GError* error = nullptr;
    int status = NetworkMounter::statusMounted;
    if (!g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
        using Domain = NetworkMounter::ErrorDomain;
        const Domain domain = error->domain == G_IO_ERROR         ? Domain::io
                              : error->domain == G_RESOLVER_ERROR ? Domain::resolver
                              : error->domain == G_TLS_ERROR      ? Domain::tls
                                                                  : Domain::other;
        // A question the user turned down ends the sign-in, whatever gvfs
        // makes of it (a refused sign-in, a certificate not trusted).
        status = *call->turnedDown ? NetworkMounter::statusUserCancelled
                                   : NetworkMounter::statusFor(domain, error->code);
        g_error_free(error);
    }
    // Only a mount made just now has its folder looked up here; for one that existed before, the
    // caller gets the status and an empty list.
    const QStringList mountPoints = status == NetworkMounter::statusMounted ? rootFolder(call->file) : QStringList();
    if (call->operation) {
        // An unanswered dialog can keep the operation alive beyond this function, and its handlers
        // would then be called with a pointer to the deleted call.
        g_signal_handlers_disconnect_by_data(call->operation, call.get());
        g_object_unref(call->operation);
    }
    // Must come after the status is worked out: rejecting an open dialog answers with nothing,
    // which sets turnedDown and would make any error look like the user's own refusal.
    if (std::function<void()> dismiss = std::exchange(call->dismiss, {}))
        dismiss();
    g_object_unref(call->file);
    // Runs last, when the dialog is closed and the GIO objects are released, so it may start
    // another mount.
    if (call->done)
        call->done(status, mountPoints);
}

NetworkMounter::RequestID mountThroughGio(const QUrl& server, bool allowUI, NetworkMounter::Result done)
{
    auto request = std::make_shared<GioMountRequest>();
    const std::optional<QUrl> uri = NetworkMounter::gioURL(server);
    if (!uri) {
        // Posted instead of called, so that the caller has its request before the result arrives,
        // as with a real mount.
        postToMain([done] {
            if (done)
                done(NetworkMounter::statusUnknownFailure, {});
        });
        return request;
    }
    // Owned by nobody until mountFinished() takes it; GIO calls that once for success, failure and
    // cancellation alike.
    auto* call = new GioMountCall;
    // Fully encoded, since GIO expects an escaped URI: a share called "My Files" goes out as
    // "My%20Files".
    call->file = g_file_new_for_uri(uri->toString(QUrl::FullyEncoded).toUtf8().constData());
    call->request = request;
    call->done = std::move(done);
    // Without an operation gvfs has no one to ask, so a server that needs a password fails instead
    // of showing a dialog.
    if (allowUI) {
        call->operation = g_mount_operation_new();
        g_signal_connect(call->operation, "ask-password", G_CALLBACK(askPasswordReceived), call);
        g_signal_connect(call->operation, "ask-question", G_CALLBACK(askQuestionReceived), call);
        g_signal_connect(call->operation, "aborted", G_CALLBACK(operationAborted), call);
    }
    g_file_mount_enclosing_volume(call->file, G_MOUNT_MOUNT_NONE, call->operation, request->cancellable,
                                  mountFinished, call);
    return request;
}

// The default password presenter. It returns at once; the answer comes from the finished signal,
// and the returned function closes the dialog early, which counts as no answer.
std::function<void()> showPasswordDialog(const MountPasswordQuestion& question,
                                         std::function<void(std::optional<MountPasswordAnswer>)> answer)
{
    // The dialog deletes itself when closed, so the pointer has to turn null by itself for the
    // returned function to notice.
    QPointer<ServerPasswordDialog> dialog = new ServerPasswordDialog(question);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        answer(result == QDialog::Accepted ? std::optional(dialog->answer()) : std::nullopt);
    });
    dialog->open();
    return [dialog] {
        if (dialog)
            dialog->reject();
    };
}

std::function<void()> showQuestionBox(const QString& message, const QStringList& choices,
                                      std::function<void(std::optional<int>)> answer)
{
    // A dialog of the window the user is in: framed, centred on it, named
    // by the question's first line (gvfs puts its heading there).
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question,
                                                ItemNames::alertTitle(message.section(u'\n', 0, 0)), message,
                                                QMessageBox::NoButton, questionWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Kept in the order of the choices, so a button's position is the number gvfs expects back.
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons.append(box->addButton(choice, QMessageBox::AcceptRole));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer](int) {
        // A close that leaves none of these buttons as the clicked one gives -1, and so no answer.
        const qsizetype index = buttons.indexOf(box->clickedButton());
        answer(index >= 0 ? std::optional(int(index)) : std::nullopt);
    });
    box->open();
    return [box] {
        if (box)
            box->reject();
    };
}

} // namespace

std::optional<QUrl> NetworkMounter::gioURL(const QUrl& server)
{
    const QString scheme = server.scheme().toLower();
    QUrl uri = server;
    if (scheme == u"http" || scheme == u"webdav")
        uri.setScheme(u"dav"_s);
    else if (scheme == u"https" || scheme == u"webdavs")
        uri.setScheme(u"davs"_s);
    else if (scheme == u"cifs")
        uri.setScheme(u"smb"_s);
    else if (scheme == u"smb" || scheme == u"afp" || scheme == u"nfs")
        uri.setScheme(scheme);
    else
        return std::nullopt;
    if (uri.host().isEmpty() || !uri.isValid())
        return std::nullopt;
    return uri;
}

// Folds GIO's error domains into one number. Codes of the I/O domain pass through unchanged unless
// listed, so failureReason() can test for G_IO_ERROR_TIMED_OUT directly; a new status constant
// must therefore not equal a GIO code. Codes of other domains are dropped, because the same number
// means something else there.
int NetworkMounter::statusFor(ErrorDomain domain, int code)
{
    if (domain == ErrorDomain::resolver)
        return statusNameNotFound;
    if (domain == ErrorDomain::tls)
        return statusSecureConnectionFailed;
    if (domain != ErrorDomain::io)
        return statusUnknownFailure;
    switch (code) {
    case G_IO_ERROR_ALREADY_MOUNTED:
        return statusAlreadyMounted;
    case G_IO_ERROR_CANCELLED:
        return statusCancelled;
    // GIO's code for a failure the user has already dealt with, so it needs no further message.
    case G_IO_ERROR_FAILED_HANDLED:
        return statusUserCancelled;
    case G_IO_ERROR_FAILED: // code 0 would read as success
        return statusUnknownFailure;
    default:
        return code;
    }
}

std::optional<QString> NetworkMounter::failureReason(int status)
{
    switch (status) {
    case statusMounted:
    // Reached when a caller has a successful status but no folder to show for it.
    case statusAlreadyMounted:
        return localized(u"The share is mounted, but has no folder on this computer."_s);
    case statusNameNotFound:
    case G_IO_ERROR_HOST_NOT_FOUND:
        return localized(u"The server name could not be found."_s);
    case statusSecureConnectionFailed:
        return localized(u"The secure connection to the server failed."_s);
    case G_IO_ERROR_PERMISSION_DENIED:
        return localized(u"The user name or password was not accepted."_s);
    case G_IO_ERROR_CONNECTION_REFUSED:
        return localized(u"The server refused the connection."_s);
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return localized(u"The server cannot be reached from this computer."_s);
    case G_IO_ERROR_TIMED_OUT:
        return localized(u"The server did not answer in time."_s);
    case G_IO_ERROR_CONNECTION_CLOSED: // also a broken pipe
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_NOT_CONNECTED:
        return localized(u"The connection to the server was lost."_s);
    case G_IO_ERROR_NOT_FOUND:
        return localized(u"There is no share at that address."_s);
    case G_IO_ERROR_NOT_SUPPORTED:
        return localized(u"This computer cannot mount servers of this kind."_s);
    default:
        // No text for the remaining codes, cancellations and the unknown failure among them; the
        // caller decides what to show.
        return std::nullopt;
    }
}

NetworkMounter::RequestID NetworkMounter::mount(const QUrl& server, bool allowUI, Result done)
{
    // An installed backend replaces GIO entirely, and setting an empty one brings GIO back.
    if (const Backend& backend = installedBackend())
        return backend(server, allowUI, std::move(done));
    return mountThroughGio(server, allowUI, std::move(done));
}

void NetworkMounter::cancel(const RequestID& request)
{
    if (request)
        request->cancel();
}

void NetworkMounter::setBackend(Backend backend)
{
    installedBackend() = std::move(backend);
}

void NetworkMounter::unmount(const QUrl& mountPoint, std::function<void()> done)
{
    // Drops the error text: `done` runs after a failure too and cannot tell the difference.
    unmount(mountPoint, false, [done = std::move(done)](const std::optional<QString>&) {
        if (done)
            done();
    });
}

void NetworkMounter::unmount(const QUrl& mountPoint, bool ejectDisk, UnmountDone done)
{
    const QString folder = mountPoint.toLocalFile();
    GFile* file = g_file_new_for_path(folder.toUtf8().constData());
    // This finds the mount that contains the folder, which may be rooted further up. Only a root
    // equal to the folder is accepted; otherwise a request for a subfolder would unmount the whole
    // share around it.
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    g_object_unref(file);
    if (mount) {
        GFile* root = g_mount_get_root(mount);
        char* rootPath = g_file_get_path(root);
        const bool isThisMount = rootPath && QString::fromUtf8(rootPath) == folder;
        g_free(rootPath);
        g_object_unref(root);
        if (isThisMount) {
            // A C callback carries a single pointer, so the completion moves to the heap and
            // `finish` takes it back. It must not capture anything, or it would not convert to a
            // function pointer.
            auto* pending = new UnmountDone(std::move(done));
            const GAsyncReadyCallback finish = [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<UnmountDone> finished(static_cast<UnmountDone*>(data));
                GError* error = nullptr;
                // Each finish function accepts only the result of its own start function. The mark
                // set on the mount before an eject tells which one was used, and is removed for
                // the next attempt.
                const gboolean ok = g_object_get_data(source, "vorel-eject")
                                        ? g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)
                                        : g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error);
                g_object_set_data(source, "vorel-eject", nullptr);
                // No value means success; an empty string still means failure, just without a
                // text.
                std::optional<QString> message;
                if (!ok)
                    message = error ? QString::fromUtf8(error->message) : QString();
                if (error)
                    g_error_free(error);
                if (*finished)
                    (*finished)(message);
            };
            // A disk that cannot be ejected is simply unmounted.
            if (ejectDisk && g_mount_can_eject(mount)) {
                g_object_set_data(G_OBJECT(mount), "vorel-eject", GINT_TO_POINTER(1));
                g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, finish, pending);
            } else {
                g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, finish, pending);
            }
            // The running operation holds its own reference to the mount, so this one can go now.
            g_object_unref(mount);
            return;
        }
        g_object_unref(mount);
    }
    // The user's own FUSE mounts (sshfs and the like) come off with fusermount3.
    QThreadPool::globalInstance()->start([folder, done = std::move(done)] {
        // Run on a pool thread because the program may take up to its 30 seconds, which would
        // freeze the interface. The "--" ends the options, so a folder starting with a dash is
        // still read as a path.
        ProcessSpec spec;
        spec.program = u"fusermount3"_s;
        spec.arguments = {u"-u"_s, u"--"_s, folder};
        spec.timeout = std::chrono::seconds(30);
        const ProcessResult result = ProcessRunner::run(spec);
        std::optional<QString> error;
        if (!result.succeeded()) {
            const QString said = QString::fromLocal8Bit(result.standardError).trimmed();
            // Prefers what the program printed. If it said nothing, the text is that of the start
            // error when it never ran, or "busy" when it ran and failed.
            error = said.isEmpty() ? QString::fromLocal8Bit(strerror(result.started ? EBUSY : result.startError)) : said;
        }
        // Back to the main thread, as the completion may touch the interface.
        postToMain([done, error] {
            if (done)
                done(error);
        });
    });
}

MountPresenter& NetworkMounter::presenter()
{
    // Returned by reference and read at each question, so replacing a function takes effect with
    // the next one. Emptying one makes its questions abort the mount operation at once.
    static MountPresenter presenter{showPasswordDialog, showQuestionBox};
    return presenter;
}
