/*
 * Routes each action of the dialog to the connection model behind the current kind and turns the
 * models' signals into a few of its own. The switches over the kind pick the model: one each for
 * SFTP, FTP and direct WebDAV, one shared by S3 and R2, and one shared by the four share kinds.
 * Selecting a site sets the kind and fills that model; logging in connects it, and a connected
 * browser model is passed on through onConnected. Saved sites are matched by an identifier
 * computed from their fields, so code that changes a site must also move the selection.
 */
#include "AddServerView.h"

#include "app/localization/Localization.h"
#include "app/network/ConnectToServerModel.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

namespace {

// Blanks (spaces and tabs) trimmed from both ends, as the forms trim hosts.
QString addServerTrimmedBlanks(const QString& text)
{
    // The two ends move toward each other and stop when they meet, so a text of blanks alone gives
    // an empty result. Other white space, such as a line break, is kept.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString hostFirstNotice()
{
    return localized(u"Enter a host name first."_s);
}

QString savedNotice()
{
    return localized(u"Saved. It stays in the Saved Sites list."_s);
}

// The selected saved site when it is one of family T.
template <typename T>
std::optional<T> selectedOf(const std::optional<AddServerSite>& selected)
{
    // A site of another family counts as none. With an FTP site selected while the SFTP form is
    // shown, saving therefore adds an SFTP site and replaces nothing.
    if (selected)
        if (const auto* site = std::get_if<T>(&selected->value))
            return *site;
    return std::nullopt;
}

} // namespace

AddServerView::AddServerView(Kind kind, std::function<void(const QUrl& mounted)> onMounted, QObject* parent)
    : QObject(parent)
    , netfs_(std::make_unique<ConnectToServerModel>(std::move(onMounted)))
    , sftp_(std::make_shared<SFTPModel>())
    , objectStore_(std::make_shared<ObjectStoreModel>())
    , ftp_(std::make_shared<FTPModel>())
    , webdav_(std::make_shared<WebDAVModel>())
    , kind_(kind)
{
    // The lambda captures this and builds the RemoteConnection only when it is called. Capturing
    // the shared pointer would keep an extra reference in the signal connection, and the
    // destructor's use count could then never be 1.
    watch(sftp_.get(), [this] { return RemoteConnection(sftp_); });
    watch(objectStore_.get(), [this] { return RemoteConnection(objectStore_); });
    watch(ftp_.get(), [this] { return RemoteConnection(ftp_); });
    watch(webdav_.get(), [this] { return RemoteConnection(webdav_); });

    const auto sitesMoved = [this] { Q_EMIT sitesChanged(); };
    const auto stateMoved = [this] { Q_EMIT stateChanged(); };
    QObject::connect(sftp_.get(), &SFTPModel::recentsChanged, this, sitesMoved);
    QObject::connect(ftp_.get(), &FTPModel::recentsChanged, this, sitesMoved);
    QObject::connect(webdav_.get(), &WebDAVModel::recentsChanged, this, sitesMoved);
    QObject::connect(objectStore_.get(), &ObjectStoreModel::recentsChanged, this, sitesMoved);
    QObject::connect(netfs_.get(), &ConnectToServerModel::recentsChanged, this, sitesMoved);
    QObject::connect(sftp_.get(), &SFTPModel::serverChanged, this, stateMoved);
    QObject::connect(ftp_.get(), &FTPModel::serverChanged, this, stateMoved);
    QObject::connect(webdav_.get(), &WebDAVModel::serverChanged, this, stateMoved);
    QObject::connect(objectStore_.get(), &ObjectStoreModel::formChanged, this, stateMoved);
    QObject::connect(objectStore_.get(), &ObjectStoreModel::advancedEndpointChanged, this, stateMoved);
    QObject::connect(netfs_.get(), &ConnectToServerModel::addressChanged, this, stateMoved);
    QObject::connect(netfs_.get(), &ConnectToServerModel::isConnectingChanged, this, stateMoved);
    // setKind() returns early for the kind already set, so the first kind's prefix has to be put
    // in here.
    prefillAddress(kind_);
}

AddServerView::~AddServerView()
{
    // A mount still pending ends with the dialog; its result must not open
    // a folder in a window nobody asked any more.
    if (netfs_->isConnecting())
        netfs_->cancel();
    // A model that connected but found no window to take it (the window
    // closed meanwhile) ends its connection here; one the window holds
    // stays as it is.
    const auto endUnclaimed = [](const auto& model) {
        // A count of 1 means that only this object still holds the model. A connection kept by a
        // window raises the count, and the model is then left connected.
        if (model.use_count() == 1 && model->isConnected())
            model->disconnect();
    };
    endUnclaimed(sftp_);
    endUnclaimed(objectStore_);
    endUnclaimed(ftp_);
    endUnclaimed(webdav_);
}

void AddServerView::watch(RemoteBrowserModel* browser, std::function<RemoteConnection()> connection)
{
    // Only the change to connected is passed on. onConnected is looked up when the signal arrives,
    // so it may be set after construction, and an empty one is skipped.
    QObject::connect(browser, &RemoteBrowserModel::isConnectedChanged, this, [this, connection](bool connected) {
        if (connected && onConnected)
            onConnected(connection());
    });
    QObject::connect(browser, &RemoteBrowserModel::isBusyChanged, this, [this] { Q_EMIT stateChanged(); });
    QObject::connect(browser, &RemoteBrowserModel::errorChanged, this, [this] { Q_EMIT stateChanged(); });
    // A password saved or removed here that the keyring did not confirm is
    // told whichever kind of site the dialog shows by then.
    QObject::connect(browser, &RemoteBrowserModel::keyringUnconfirmed, this,
                     [this](const QString& message) { setNotice(message); });
}

AddServerKind AddServerView::initialKind(const QString& requested)
{
    // Raw values are tried first, then the two family names: "r2" gives R2, "objectStore" gives
    // S3, and an unknown word such as "gopher" gives SFTP.
    if (const std::optional<Kind> kind = AddServerKinds::fromRawValue(requested))
        return *kind;
    if (requested == u"objectStore"_s)
        return Kind::s3;
    if (requested == u"share"_s)
        return Kind::smb;
    return Kind::sftp;
}

void AddServerView::setKind(Kind kind)
{
    if (kind == kind_)
        return;
    // The kind and the address are both in place before the signals go out, so a listener that
    // reads canLogIn() or currentError() gets the answer for the new form.
    kind_ = kind;
    prefillAddress(kind);
    Q_EMIT kindChanged();
    Q_EMIT stateChanged();
}

void AddServerView::setSelectedSite(const QString& id)
{
    if (id == selectedSite_)
        return;
    selectedSite_ = id;
    Q_EMIT selectedSiteChanged();
}

void AddServerView::setNotice(const std::optional<QString>& notice)
{
    if (notice == notice_)
        return;
    // Stored before the signal, so a listener that calls notice() reads the new text. An equal
    // notice returns above without a signal.
    notice_ = notice;
    Q_EMIT noticeChanged();
}

// ---- The bar

bool AddServerView::isBusy() const
{
    // Only the current kind's model is asked, so an attempt still running under another kind does
    // not make this form busy.
    switch (kind_) {
    case Kind::sftp:
        return sftp_->isBusy();
    case Kind::ftp:
        return ftp_->isBusy();
    case Kind::s3:
    case Kind::r2:
        return objectStore_->isBusy();
    case Kind::webdavDirect:
        return webdav_->isBusy();
    case Kind::smb:
    case Kind::webdav:
    case Kind::afp:
    case Kind::nfs:
        return netfs_->isConnecting();
    }
    return false;
}

bool AddServerView::canLogIn() const
{
    // Being busy rules out logging in, which keeps a second attempt from starting on the same
    // model.
    if (isBusy())
        return false;
    switch (kind_) {
    case Kind::sftp:
        return !addServerTrimmedBlanks(sftp_->server().host).isEmpty();
    case Kind::ftp:
        return !addServerTrimmedBlanks(ftp_->server().host).isEmpty();
    case Kind::s3:
    case Kind::r2:
        // flavor() has a value for s3 and r2 only. The dereference relies on these case labels;
        // adding another kind here without a flavour would be undefined behaviour.
        return objectStore_->canConnect(*AddServerKinds::flavor(kind_));
    case Kind::webdavDirect:
        return webdav_->server().baseURL().has_value();
    case Kind::smb:
    case Kind::webdav:
    case Kind::afp:
    case Kind::nfs:
        return netfs_->normalizedURL().has_value();
    }
    return false;
}

std::optional<QString> AddServerView::currentError() const
{
    switch (kind_) {
    case Kind::sftp:
        return sftp_->error();
    case Kind::ftp:
        return ftp_->error();
    case Kind::s3:
    case Kind::r2:
        return objectStore_->error();
    case Kind::webdavDirect:
        return webdav_->error();
    default:
        return std::nullopt;
    }
}

void AddServerView::logIn()
{
    // Checked again here, so a call with an incomplete form or during an attempt does nothing,
    // whatever the caller checked before.
    if (!canLogIn())
        return;
    switch (kind_) {
    // Connects and puts the connection first; the saved site it was edited
    // from, and its password, change only on Save.
    case Kind::sftp:
        sftp_->connect();
        break;
    case Kind::ftp:
        ftp_->connect();
        break;
    case Kind::s3:
    case Kind::r2:
        // Connects and puts the connection first; the saved site it was
        // edited from, and its secret, change only on Save.
        objectStore_->connect(*AddServerKinds::flavor(kind_));
        break;
    case Kind::webdavDirect:
        webdav_->connect();
        break;
    case Kind::smb:
    case Kind::webdav:
    case Kind::afp:
    case Kind::nfs:
        netfs_->connect();
        break;
    }
}

void AddServerView::save()
{
    // Read before anything is saved: the branches below change the saved lists, and the old
    // identifier may then match no site.
    const std::optional<Site> selected = selectedSavedSite();
    switch (kind_) {
    case Kind::sftp: {
        const SFTPServer server = sftp_->server();
        if (addServerTrimmedBlanks(server.host).isEmpty()) {
            setNotice(hostFirstNotice());
            return;
        }
        // The selected SFTP site, if there is one, goes along as the entry being edited, so the
        // model can tell an edit from a new site.
        sftp_->save(server, selectedOf<SFTPServer>(selected));
        setSelectedSite(Site{server}.id());
        break;
    }
    case Kind::ftp: {
        if (addServerTrimmedBlanks(ftp_->server().host).isEmpty()) {
            setNotice(hostFirstNotice());
            return;
        }
        // The old entry goes first. After an edit, such as port 21 to 2121, it would otherwise
        // stay beside the new one; with nothing edited, forgetting it after the save would remove
        // the entry just written.
        if (selected)
            if (const auto* site = std::get_if<FTPServer>(&selected->value))
                ftp_->forget(*site);
        ftp_->rememberServer();
        setSelectedSite(Site{ftp_->server()}.id());
        break;
    }
    case Kind::s3:
    case Kind::r2: {
        // A returned message ends the save: it becomes the notice and the selection stays where it
        // was. The callback lets the model put a further message in the same notice.
        if (const std::optional<QString> message =
                objectStore_->saveSite(*AddServerKinds::flavor(kind_), selectedOf<ObjectStoreConfig>(selected), this,
                                       [this](const QString& unsaved) { setNotice(unsaved); })) {
            setNotice(*message);
            return;
        }
        // The first entry of the model's list is taken to be the site just saved, so this depends
        // on saving putting it in front. With an empty list the selection does not move.
        if (!objectStore_->recents().isEmpty())
            setSelectedSite(Site{objectStore_->recents().first()}.id());
        break;
    }
    case Kind::webdavDirect: {
        // This is the same condition canLogIn() uses for this kind, so an address that can be
        // saved is also one that Log In accepts.
        if (!webdav_->server().baseURL()) {
            setNotice(localized(u"Enter a server address such as https://nas.example.com/dav."_s));
            return;
        }
        if (selected)
            if (const auto* site = std::get_if<WebDAVServer>(&selected->value))
                webdav_->forget(*site);
        webdav_->saveSite();
        setSelectedSite(Site{webdav_->server()}.id());
        break;
    }
    case Kind::smb:
    case Kind::webdav:
    case Kind::afp:
    case Kind::nfs: {
        if (!netfs_->normalizedURL()) {
            setNotice(localized(u"Enter a server address such as smb://nas.example.com/share."_s));
            return;
        }
        // Stays empty unless a share is selected; with one, the model learns which saved address
        // the new text takes the place of.
        std::optional<QString> replacing;
        if (selected)
            if (const auto* site = std::get_if<Site::Share>(&selected->value))
                replacing = site->address;
        const QString address = netfs_->address();
        netfs_->rememberServer(address, replacing);
        // The identifier has to equal the one sites() builds from the stored address, character
        // for character, or no row would be selected. Blanks around the typed text are therefore
        // trimmed.
        setSelectedSite(Site{Site::Share{address.trimmed()}}.id());
        break;
    }
    }
    // Reached only when no branch returned early, so it does not overwrite the message of a save
    // that was refused.
    setNotice(savedNotice());
}

void AddServerView::cancelOrClose()
{
    // During an attempt this only cancels and the dialog stays open; closing takes another call
    // once the model is no longer busy.
    if (isBusy())
        cancelCurrent();
    else if (onClose)
        onClose();
}

void AddServerView::cancelCurrent()
{
    switch (kind_) {
    case Kind::sftp:
        sftp_->cancel();
        break;
    case Kind::ftp:
        ftp_->disconnect();
        break;
    case Kind::webdavDirect:
        webdav_->cancel();
        break;
    case Kind::s3:
    case Kind::r2:
        objectStore_->cancel();
        break;
    case Kind::smb:
    case Kind::webdav:
    case Kind::afp:
    case Kind::nfs:
        netfs_->cancel();
        break;
    }
    // Sent from here as well, so the bar reads its state again without depending on what the model
    // announces.
    Q_EMIT stateChanged();
}

void AddServerView::prefillAddress(Kind kind)
{
    const std::optional<QString> prefix = AddServerKinds::addressPrefix(kind);
    if (!prefix)
        return;
    const QString typed = netfs_->address().trimmed();
    static const QStringList bare{u"smb://"_s, u"https://"_s, u"afp://"_s, u"nfs://"_s};
    if (typed.isEmpty() || bare.contains(typed))
        netfs_->setAddress(*prefix);
}

// ---- Saved sites

QList<AddServerSite> AddServerView::sites() const
{
    QList<Site> list;
    for (const SFTPServer& server : sftp_->recents())
        list.append(Site{server});
    for (const FTPServer& server : ftp_->recents())
        list.append(Site{server});
    for (const WebDAVServer& server : webdav_->recents())
        list.append(Site{server});
    for (const ObjectStoreConfig& config : objectStore_->recents())
        list.append(Site{config});
    for (const QString& address : netfs_->recents())
        list.append(Site{Site::Share{address}});
    return list;
}

std::optional<AddServerSite> AddServerView::selectedSavedSite() const
{
    // Identifiers of saved sites start with their family, such as "sftp:", so none can equal
    // "new". An identifier whose site has since gone from the lists also ends in none, below.
    if (selectedSite_ == newSiteID)
        return std::nullopt;
    for (const Site& site : sites())
        if (site.id() == selectedSite_)
            return site;
    return std::nullopt;
}

void AddServerView::newSite()
{
    setNotice(std::nullopt);
    setSelectedSite(newSiteID);
    sftp_->setServer(SFTPServer{QString(), QString(), 22, QString()});
    sftp_->setPassword(QString());
    // Set directly because prefillAddress() would keep an address already typed. Kinds without a
    // prefix leave the address empty.
    netfs_->setAddress(AddServerKinds::addressPrefix(kind_).value_or(QString()));
    Q_EMIT formsRefilled();
}

void AddServerView::select(const Site& site)
{
    setNotice(std::nullopt);
    setSelectedSite(site.id());
    if (const auto* server = std::get_if<SFTPServer>(&site.value)) {
        // Here and in the branches below the kind changes before the model is filled. For a share
        // this order matters: setKind() may write a bare prefix, which the full address then
        // replaces.
        setKind(Kind::sftp);
        sftp_->use(*server);
    } else if (const auto* config = std::get_if<ObjectStoreConfig>(&site.value)) {
        // A site with a custom endpoint has no kind of its own. It opens in the S3 form, with the
        // advanced endpoint turned on below.
        setKind(config->provider == ObjectStoreConfig::Provider::CloudflareR2 ? Kind::r2 : Kind::s3);
        objectStore_->useRecent(*config);
        objectStore_->setAdvancedEndpoint(config->provider == ObjectStoreConfig::Provider::Custom);
    } else if (const auto* share = std::get_if<Site::Share>(&site.value)) {
        setKind(kindForShareAddress(share->address));
        netfs_->setAddress(share->address);
    } else if (const auto* ftp = std::get_if<FTPServer>(&site.value)) {
        setKind(Kind::ftp);
        ftp_->use(*ftp);
    } else {
        setKind(Kind::webdavDirect);
        webdav_->use(std::get<WebDAVServer>(site.value));
    }
    // setKind() is silent when the kind stays the same, for instance between two SFTP sites, so
    // the change is announced here. Both signals come after the model is filled, so the views read
    // the new values.
    Q_EMIT stateChanged();
    Q_EMIT formsRefilled();
}

void AddServerView::confirmRemoveSelected()
{
    // This is a copy taken before the question, so the site removed is the one named in it even if
    // the selection moves while the alert is open.
    const std::optional<Site> site = selectedSavedSite();
    if (!site)
        return;
    const int answer =
        alertPresenter({localizedFormat(u"Remove “%@” from the saved sites?"_s, {site->title()}),
                        localized(u"Only the saved entry is removed. Nothing on the server is changed."_s),
                        {localized(u"Remove"_s), localized(u"Cancel"_s)}});
    // 0 stands for the first button in the list, "Remove". Any other answer leaves the site saved,
    // so the order of the buttons must not change without this test.
    if (answer == 0)
        remove(*site);
}

void AddServerView::remove(const Site& site)
{
    if (const auto* server = std::get_if<SFTPServer>(&site.value))
        sftp_->forget(*server);
    else if (const auto* config = std::get_if<ObjectStoreConfig>(&site.value))
        objectStore_->forget(*config);
    else if (const auto* share = std::get_if<Site::Share>(&site.value))
        netfs_->removeRecent(share->address);
    else if (const auto* ftp = std::get_if<FTPServer>(&site.value))
        ftp_->forget(*ftp);
    else
        webdav_->forget(std::get<WebDAVServer>(site.value));
    // Without this the selection would keep the identifier of a site that is no longer listed.
    // Removing a site that is not selected leaves the selection alone.
    if (selectedSite_ == site.id())
        setSelectedSite(newSiteID);
    setNotice(localizedFormat(u"Removed “%@” from the saved sites."_s, {site.title()}));
}

AddServerKind AddServerView::kindForShareAddress(const QString& address)
{
    const QStringList pieces = address.split(u':', Qt::SkipEmptyParts);
    const QString scheme = pieces.isEmpty() ? QString() : pieces.first().toLower();
    const QString written = scheme + u"://"_s;
    // Kinds without a prefix are passed over, so the result is one of the share kinds, as select()
    // needs for a share.
    for (const Kind kind : AddServerKinds::all())
        if (const std::optional<QString> prefix = AddServerKinds::addressPrefix(kind); prefix && written.startsWith(*prefix))
            return kind;
    return Kind::smb;
}
