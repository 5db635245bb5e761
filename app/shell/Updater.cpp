/*
 * Puts a check of the feed address and key in front of an UpdateFramework. The constructor only
 * stores its arguments; start() makes the check, starts the framework and then subscribes to its
 * can-check value, which reaches canCheckForUpdates_ and the signal through the event loop. The
 * other calls forward straight to the framework and do nothing, or answer false, when it is null.
 */
#include "Updater.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#ifndef VOREL_UPDATE_FEED_URL
#define VOREL_UPDATE_FEED_URL ""
#endif
#ifndef VOREL_UPDATE_PUBLIC_KEY
#define VOREL_UPDATE_PUBLIC_KEY ""
#endif

namespace {

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString Updater::buildFeedAddress()
{
    return QStringLiteral(VOREL_UPDATE_FEED_URL);
}

QString Updater::buildPublicKey()
{
    return QStringLiteral(VOREL_UPDATE_PUBLIC_KEY);
}

Updater& Updater::shared()
{
    // The shared instance gets no framework, so start() returns early on it. It is never deleted.
    static Updater* updater = new Updater(nullptr, buildFeedAddress(), buildPublicKey());
    return *updater;
}

Updater::Updater(std::unique_ptr<UpdateFramework> framework, QString feedAddress, QString publicKey,
                 QObject* parent)
    : QObject(parent)
    , framework_(std::move(framework))
    , feedAddress_(std::move(feedAddress))
    , publicKey_(std::move(publicKey))
{
}

Updater::~Updater() = default;

bool Updater::isConfigured(const QString& feedAddress, const QString& publicKey)
{
    // The scheme as written: QUrl would lower-case it.
    const QString address = trimmedOfSpacesAndTabs(feedAddress);
    const QUrl feed(address, QUrl::StrictMode);
    if (!feed.isValid() || !address.startsWith(QStringLiteral("https:")) || feed.host().isEmpty())
        return false;
    return !trimmedOfSpacesAndTabs(publicKey).isEmpty();
}

bool Updater::isConfigured() const
{
    return isConfigured(feedAddress_, publicKey_);
}

void Updater::start()
{
    if (!isConfigured() || !framework_ || started_)
        return;
    started_ = true;
    framework_->startUpdater();
    QPointer<Updater> self(this);
    framework_->observeCanCheck([self](bool canCheck) {
        if (!self)
            return;
        // The handler may run on another thread, so the field is written and the signal sent from
        // this object's own thread. Even the first value arrives only once the event loop runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, canCheck] {
                if (!self || self->canCheckForUpdates_ == canCheck)
                    return;
                self->canCheckForUpdates_ = canCheck;
                Q_EMIT self->canCheckForUpdatesChanged(canCheck);
            },
            Qt::QueuedConnection);
    });
}

void Updater::checkForUpdates()
{
    if (framework_)
        framework_->checkForUpdates();
}

bool Updater::automaticChecks() const
{
    return framework_ && framework_->automaticallyChecksForUpdates();
}

void Updater::setAutomaticChecks(bool checks)
{
    if (framework_)
        framework_->setAutomaticallyChecksForUpdates(checks);
}
