/*
 * Fetches the release feed and turns the answer into one of the checker's states. check() moves to
 * checking and sends one request; finished() then ends in available, upToDate or failed, and
 * listeners hear of each change through stateChanged. The feed settings are shared by all checkers
 * in the process and read when a check starts.
 */
#include "app/release/VersionChecker.h"

#include "app/release/AppVersion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

namespace {

struct VersionFeed {
    QUrl url;
    QList<QSslCertificate> trusted;
};

VersionFeed& versionFeed()
{
    static VersionFeed feed;
    return feed;
}

constexpr int versionCheckTimeoutMs = 10000;

} // namespace

QUrl VersionChecker::defaultFeedURL()
{
    return QUrl(u"https://vorel-ruduzova.org/release/latest.json"_s);
}

void VersionChecker::setFeed(const QUrl& url, const QList<QSslCertificate>& trusted)
{
    versionFeed() = {url, trusted};
}

// An empty address means the default one, so setFeed with an empty URL goes back to it.
QUrl VersionChecker::feedURL()
{
    return versionFeed().url.isEmpty() ? defaultFeedURL() : versionFeed().url;
}

VersionChecker::VersionChecker(QObject* parent)
    : QObject(parent)
    , network_(new QNetworkAccessManager(this))
{
}

VersionChecker::~VersionChecker()
{
    if (reply_)
        reply_->abort();
}

void VersionChecker::check()
{
    if (state_.kind == Kind::checking)
        return;
    // Set before the request, so listeners show the check at once and a second call returns above.
    setState({Kind::checking, std::nullopt});
    QNetworkRequest request(feedURL());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(versionCheckTimeoutMs);
    request.setRawHeader("User-Agent", "VorelRuduzova/" + appShortVersion().toUtf8());
    // A given list replaces the default authorities for this request; an empty one leaves them as
    // they are.
    if (const QList<QSslCertificate>& trusted = versionFeed().trusted; !trusted.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(trusted);
        request.setSslConfiguration(ssl);
    }
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void VersionChecker::finished(QNetworkReply* reply)
{
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_ = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only status 200 counts, so a 204 without any network error still ends as failed.
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200) {
        setState({Kind::failed, std::nullopt});
        return;
    }
    const std::optional<ReleaseInfo> release = ReleaseInfo::parse(reply->readAll());
    if (!release) {
        setState({Kind::failed, std::nullopt});
        return;
    }
    if (ReleaseInfo::isVersion(release->version, appShortVersion()))
        setState({Kind::available, release});
    else
        setState({Kind::upToDate, std::nullopt});
}

void VersionChecker::setState(State state)
{
    // Setting an equal state emits nothing, but a repeated failure is still announced, since
    // checking comes in between.
    if (state == state_)
        return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}
