#include "ConnectToServerModel.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/UserDefaults.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The address as it may be kept and shown: an address that names a password
// ("smb://user:password@server") loses it. The password goes to the mount only.
QString addressWithoutPassword(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.password().isEmpty())
        return address;
    return url.toString(QUrl::RemovePassword);
}

} // namespace

ConnectToServerModel::ConnectToServerModel(std::function<void(const QUrl& folder)> onMounted, QObject* parent)
    : QObject(parent)
    , recents_(UserDefaults::standard().stringListValue(QString::fromLatin1(recentServersKey)).value_or(QStringList()))
    , onMounted_(std::move(onMounted))
{
}

void ConnectToServerModel::setAddress(const QString& address)
{
    if (address == address_)
        return;
    address_ = address;
    Q_EMIT addressChanged();
}

std::optional<QUrl> ConnectToServerModel::normalizedURL() const
{
    QString text = trimmedOfBlanks(address_);
    if (text.size() < 7)
        return std::nullopt;
    if (!text.contains(u"://"))
        text.prepend(u"smb://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    static const QStringList schemes = {u"smb"_s, u"afp"_s, u"nfs"_s, u"cifs"_s, u"webdav"_s, u"http"_s, u"https"_s};
    if (url.scheme().isEmpty() || !schemes.contains(url.scheme().toLower()))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

void ConnectToServerModel::connect()
{
    const std::optional<QUrl> url = normalizedURL();
    if (!url) {
        setErrorMessage(localized(u"Enter a server address such as smb://server/share."_s));
        return;
    }
    setErrorMessage(std::nullopt);
    setConnecting(true);
    QPointer<ConnectToServerModel> self(this);
    const QUrl server = *url;
    requestID = NetworkMounter::mount(server, true, [self, server](int status, const QStringList& mountPoints) {
        if (self)
            self->finishMount(server, status, mountPoints);
    });
}

void ConnectToServerModel::cancel()
{
    NetworkMounter::cancel(requestID);
    requestID.reset();
    setConnecting(false);
}

void ConnectToServerModel::finishMount(const QUrl& url, int status, const QStringList& mountPoints)
{
    setConnecting(false);
    requestID.reset();
    NetworkVolumes::shared().refreshNetworkVolumes();
    if (status == NetworkMounter::statusCancelled || status == NetworkMounter::statusUserCancelled)
        return;
    if (status == NetworkMounter::statusMounted || status == NetworkMounter::statusAlreadyMounted) {
        if (!mountPoints.isEmpty()) {
            mounted(url, QUrl::fromLocalFile(mountPoints.first()));
            return;
        }
        if (status == NetworkMounter::statusAlreadyMounted)
            if (const std::optional<QUrl> volume = NetworkVolumes::mountedVolume(url)) {
                mounted(url, *volume);
                return;
            }
    }
    const QString server = url.host().isEmpty() ? url.toString() : url.host();
    // GIO's numbers say nothing to a user: the reason, when one is known, in our words.
    QString message = localizedFormat(u"Could not connect to %@."_s, {server});
    if (const std::optional<QString> reason = NetworkMounter::failureReason(status))
        message += u' ' + *reason;
    setErrorMessage(message);
}

void ConnectToServerModel::mounted(const QUrl& url, const QUrl& folder)
{
    addRecent(rememberAs.value_or(url.toString()));
    rememberAs.reset();
    if (onMounted_)
        onMounted_(folder);
}

void ConnectToServerModel::addRecent(const QString& typed)
{
    const QString address = addressWithoutPassword(typed);
    QStringList recents = recents_;
    recents.removeAll(address);
    recents.prepend(address);
    if (recents.size() > recentLimit)
        recents.resize(recentLimit);
    setRecents(recents);
}

void ConnectToServerModel::removeRecent(const QString& address)
{
    QStringList recents = recents_;
    recents.removeAll(address);
    setRecents(recents);
}

void ConnectToServerModel::rememberServer(const QString& address, const std::optional<QString>& replacing)
{
    QStringList recents = recents_;
    if (replacing)
        recents.removeAll(*replacing);
    recents_ = recents;
    addRecent(address.trimmed());
}

void ConnectToServerModel::setRecents(const QStringList& recents)
{
    recents_ = recents;
    UserDefaults::standard().setStringList(QString::fromLatin1(recentServersKey), recents_);
    Q_EMIT recentsChanged();
}

void ConnectToServerModel::setConnecting(bool connecting)
{
    if (connecting == isConnecting_)
        return;
    isConnecting_ = connecting;
    Q_EMIT isConnectingChanged();
}

void ConnectToServerModel::setErrorMessage(const std::optional<QString>& message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = message;
    Q_EMIT errorMessageChanged();
}
