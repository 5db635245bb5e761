#pragma once
// Whether a newer release is out: one GET of the update feed (over HTTPS,
// never from a cache, 10 s transfer time-out, User-Agent "VorelRuduzova/"
// and the running version), read as a release record and compared with the
// running version. Only the About window asks, each window with a checker
// of its own; one checker never has two requests in flight. Any failure (no
// connection, a status other than 200, a feed that does not read) is
// "failed", without a reason. Main thread only.

#include "core/release/ReleaseInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class VersionChecker : public QObject {
    Q_OBJECT
public:
    enum class Kind { available, idle, checking, upToDate, failed };
    struct State {
        Kind kind = Kind::idle;
        // With `available`: the newer release.
        std::optional<ReleaseInfo> release;
        bool operator==(const State&) const = default;
    };

    // The feed on our web site.
    static QUrl defaultFeedURL();
    // Tests point checkers made afterwards at another feed, trusting only
    // the given certificates; an empty URL and list put the defaults back.
    static void setFeed(const QUrl& url, const QList<QSslCertificate>& trusted = {});
    static QUrl feedURL();

    explicit VersionChecker(QObject* parent = nullptr);
    ~VersionChecker() override;

    const State& state() const { return state_; }
    // Starts a check unless one runs; the outcome arrives as stateChanged.
    void check();

Q_SIGNALS:
    void stateChanged();

private:
    void finished(QNetworkReply* reply);
    void setState(State state);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    State state_;
};
