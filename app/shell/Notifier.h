#pragma once
// The one poster of the application's notifications (reminders and warnings
// of unattended work). Each notification names the condition it reports by a
// key, and at most one notification per key goes out in 86400 seconds: the
// time one was let through is kept in the user defaults under
// "notify.last." + key as ISO 8601 text, so it survives restarts. A stored
// value that is no date, or a date later than now (the clock was set back),
// counts as absent, so such a value never silences a reminder.
//
// A notification may carry a link of the application's own scheme; only
// then does it offer a click, and clicking it brings the front window
// forward and hands exactly that link to the coordinator (linkActivated).
// Main thread only.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class DesktopNotifications;
class UserDefaults;

class Notifier : public QObject {
    Q_OBJECT
public:
    // How long a key stays quiet after a notification.
    static constexpr std::chrono::seconds throttleInterval{86400};

    static Notifier& shared();
    Notifier(UserDefaults& defaults, QObject* parent = nullptr);
    ~Notifier() override;

    static QString defaultsKey(const QString& key) { return QStringLiteral("notify.last.") + key; }

    // Posts unless a notification with the key went out in the last 86400
    // seconds; the current date is stored before the desktop is asked.
    void postThrottledNotification(const QString& key, const QString& title, const QString& body,
                                   const std::optional<QUrl>& link = std::nullopt);
    // The next notification with the key goes out at once.
    void resetThrottle(const QString& key);

    // The clock; tests move it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

Q_SIGNALS:
    // A notification carrying the link was clicked.
    void linkActivated(const QUrl& link);

private:
    void actionInvoked(quint32 id, const QString& action);

    UserDefaults& defaults_;
    DesktopNotifications* desktop_;
    // Links of the notifications shown, by the server's id.
    QHash<quint32, QUrl> links_;
    // Clicks on ids not known (yet), newest last.
    QList<quint32> unclaimedClicks_;
    static constexpr qsizetype maxUnclaimedClicks = 64;
};
