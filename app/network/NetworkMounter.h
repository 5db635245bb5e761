#pragma once
// Mounting server addresses through GIO and gvfs: the one place that starts,
// cancels and undoes a mount. An address is turned into the URI gvfs mounts
// (http, https and webdav become dav and davs, cifs becomes smb) and handed
// to g_file_mount_enclosing_volume. With the user interface allowed, a
// GMountOperation carries gvfs's questions (user name and password, a choice
// such as accepting a certificate) to the presenter, whose dialogs answer
// them; remembering a password is gvfs's own keyring choice. We never store
// or log a password. Without the user interface there is no operation, so a
// server that needs a password fails.
//
// Results come back on the main thread (GIO calls back through the main
// GLib context, which Qt's event dispatcher runs) as a status: 0 mounted,
// 17 already mounted, 89 cancelled, -128 a question the user turned down
// (whatever error gvfs then gives); other failures carry GIO's error code,
// -2 for a server name that could not be found, -3 for a secure connection
// that failed, and -1 for a failure GIO does not name. A successful mount
// also gives the local folder of the mount's root. failureReason() tells a
// failure in a sentence of ours.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

struct MountPasswordQuestion {
    QString message;
    QString defaultUser;
    QString defaultDomain;
    bool needsUser = false;
    bool needsDomain = false;
    bool canRemember = false;
    bool anonymousAllowed = false; // the server also lets guests in
    bool refused = false;          // asked again: the server did not accept the last answer
};

struct MountPasswordAnswer {
    QString user;
    QString domain;
    QString password;
    bool remember = false;
    bool anonymous = false; // connect as a guest: no name or password
};

// The dialogs that answer gvfs's questions; tests replace them. Each call
// answers through its callback exactly once (none: the user cancelled) and
// returns a function that closes the dialog when gvfs withdraws the question.
struct MountPresenter {
    std::function<std::function<void()>(const MountPasswordQuestion& question,
                                        std::function<void(std::optional<MountPasswordAnswer>)> answer)>
        askPassword;
    std::function<std::function<void()>(const QString& message, const QStringList& choices,
                                        std::function<void(std::optional<int>)> answer)>
        askQuestion;
};

namespace NetworkMounter {

inline constexpr int statusMounted = 0;
inline constexpr int statusAlreadyMounted = 17;
inline constexpr int statusCancelled = 89;
inline constexpr int statusUserCancelled = -128;
inline constexpr int statusUnknownFailure = -1;
inline constexpr int statusNameNotFound = -2;
inline constexpr int statusSecureConnectionFailed = -3;

using Result = std::function<void(int status, const QStringList& mountPoints)>;

// One mount in flight; cancel() stops it.
class Request {
public:
    virtual ~Request() = default;
    virtual void cancel() = 0;
};
using RequestID = std::shared_ptr<Request>;

// The address gvfs mounts for a server address; none for a scheme it cannot mount here.
std::optional<QUrl> gioURL(const QUrl& server);

// The status of a GIO error: a code of the G_IO_ERROR domain, of the
// resolver's, of TLS's, or of another domain.
enum class ErrorDomain { io, resolver, tls, other };
int statusFor(ErrorDomain domain, int code);

// Why a mount with this status failed, in a sentence of ours; none when
// there is nothing more to say than that it failed. A mount that succeeded
// but gave no folder (0 or 17 without one) has its own.
std::optional<QString> failureReason(int status);

// Starts mounting; `done` runs once, later, on the main thread.
RequestID mount(const QUrl& server, bool allowUI, Result done);
void cancel(const RequestID& request);

// Unmounts the share at the folder: through GIO when it is a GIO mount, else
// with fusermount3 -u for the user's own FUSE mounts. `done` runs on the main
// thread whatever the outcome.
void unmount(const QUrl& mountPoint, std::function<void()> done);
// The same, telling why it failed (none on success); `ejectDisk` also
// ejects the drive of a GIO mount that can be ejected.
using UnmountDone = std::function<void(const std::optional<QString>& error)>;
void unmount(const QUrl& mountPoint, bool ejectDisk, UnmountDone done);

// The process's presenter (dialogs by default).
MountPresenter& presenter();

// Tests mount through their own function; an empty one restores GIO.
using Backend = std::function<RequestID(const QUrl& server, bool allowUI, Result done)>;
void setBackend(Backend backend);

} // namespace NetworkMounter
