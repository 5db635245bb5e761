/*
 * Posts desktop notifications at a limited rate per key and leads a click back to the link it
 * belongs to. A link and its server id are joined in links_ once the id arrives; a click that
 * comes earlier waits in unclaimedClicks_, and whichever of the two comes second emits
 * linkActivated.
 */
#include "Notifier.h"

#include "app/platform/DesktopNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QPointer>

Notifier& Notifier::shared()
{
    static Notifier* notifier = new Notifier(UserDefaults::standard());
    return *notifier;
}

Notifier::Notifier(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , desktop_(new DesktopNotifications(this))
{
    connect(desktop_, &DesktopNotifications::actionInvoked, this, &Notifier::actionInvoked);
    connect(desktop_, &DesktopNotifications::closed, this, [this](quint32 id) { links_.remove(id); });
}

Notifier::~Notifier() = default;

void Notifier::postThrottledNotification(const QString& key, const QString& title, const QString& body,
                                         const std::optional<QUrl>& link)
{
    const QString stored = defaultsKey(key);
    const QDateTime current = now();
    if (const std::optional<QString> text = defaults_.stringValue(stored)) {
        const QDateTime last = QDateTime::fromString(*text, Qt::ISODate);
        // With 3600 seconds passed this returns; at exactly 86400 it goes on, since the comparison
        // is strict.
        if (last.isValid() && last <= current && last.secsTo(current) < throttleInterval.count())
            return;
    }
    defaults_.setString(stored, current.toUTC().toString(Qt::ISODate));

    const bool clickable = link && link->isValid();
    if (!clickable) {
        desktop_->notify(title, body, false);
        return;
    }
    const QUrl target = *link;
    // The id may arrive after this object is gone; the guarded pointer then turns the callback
    // into a no-op.
    QPointer<Notifier> self(this);
    desktop_->notify(title, body, true, [self, target](quint32 id) {
        if (!self)
            return;
        // The server's id may come back after a click on the notification.
        if (self->unclaimedClicks_.removeAll(id) > 0)
            Q_EMIT self->linkActivated(target);
        else
            self->links_.insert(id, target);
    });
}

void Notifier::resetThrottle(const QString& key)
{
    defaults_.remove(defaultsKey(key));
}

void Notifier::actionInvoked(quint32 id, const QString& action)
{
    if (action != DesktopNotifications::defaultAction())
        return;
    const auto found = links_.constFind(id);
    if (found == links_.constEnd()) {
        // Another program's notification, or ours before its id arrived.
        unclaimedClicks_.append(id);
        // Clicks on other programs' notifications may never be claimed, so the list is capped: the
        // 65th entry pushes out the oldest.
        if (unclaimedClicks_.size() > maxUnclaimedClicks)
            unclaimedClicks_.removeFirst();
        return;
    }
    // A copy, because a slot may change links_ and so invalidate the iterator.
    const QUrl link = *found;
    Q_EMIT linkActivated(link);
}
