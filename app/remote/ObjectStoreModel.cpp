/*
 * Drives the browser of one storage bucket: it turns the form into a checked config, connects an
 * S3Client, shows a prefix as a folder and runs the operations on its objects. connect starts its
 * own operation, because there is no client yet; later requests go through perform, which cancels
 * the running one, hands the client to the work and applies the result or shows the error. The
 * work uses captured copies, while result handlers hold the model by QPointer and check it first.
 * Creating, renaming and deleting end in a new listing, which replaces prefix, history and rows
 * together. Downloads are staged in a folder of their own and then moved into place.
 */
#include "ObjectStoreModel.h"
#include "RemoteFolderModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/platform/SystemBeep.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemoteName.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanError.h"
#include "core/transfer/TransferPlanner.h"
#include "core/transfer/ItemNameList.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

ObjectStoreModel::Services standardObjectStoreServices()
{
    // queueLocalMove is not set here. Until the app sets it, finishDownload has nothing to hand
    // the files to and removes the staging folder.
    ObjectStoreModel::Services services;
    services.logsFileOperations = [] { return false; };
    services.copyText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    return services;
}

RemoteEntry objectStoreRemoteEntry(const ObjectStoreEntry& entry)
{
    // The key is not copied into the row. It stays in objects_, where selectedObjects compares it
    // with the selection.
    RemoteEntry row;
    row.name = entry.name;
    row.kind = entry.isFolder ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
    row.size = entry.size;
    return row;
}

} // namespace

ObjectStoreModel::Services& ObjectStoreModel::services()
{
    // One set for the whole process, made at the first call and returned by reference, so a change
    // made through it reaches each model until resetServices puts the standard set back.
    static Services services = standardObjectStoreServices();
    return services;
}

void ObjectStoreModel::resetServices()
{
    services() = standardObjectStoreServices();
}

ObjectStoreModel::ObjectStoreModel(QObject* parent) : RemoteBrowserModel(parent), recents_(ObjectStoreRecents::load())
{
}

ObjectStoreModel::~ObjectStoreModel() = default;

// ---- Fields

void ObjectStoreModel::setForm(const ObjectStoreForm& form)
{
    // An equal form emits nothing, which also stops the loop that a view would start by writing
    // its fields back on formChanged.
    if (form_ == form)
        return;
    form_ = form;
    Q_EMIT formChanged();
}

void ObjectStoreModel::setAdvancedEndpoint(bool advanced)
{
    if (advancedEndpoint_ == advanced)
        return;
    advancedEndpoint_ = advanced;
    Q_EMIT advancedEndpointChanged();
}

void ObjectStoreModel::setConfig(const std::optional<ObjectStoreConfig>& config)
{
    if (config_ == config)
        return;
    config_ = config;
    Q_EMIT configChanged();
}

void ObjectStoreModel::setPrefix(const QString& prefix)
{
    if (prefix_ == prefix)
        return;
    prefix_ = prefix;
    Q_EMIT prefixChanged();
}

void ObjectStoreModel::setObjects(const QList<ObjectStoreEntry>& objects, const QStringList& leftOut)
{
    // objects_ is replaced before the rows, so code that reacts to the new rows already finds the
    // objects that belong to them. There is no check for equality: a reload with the same content
    // still emits objectsChanged.
    objects_ = objects;
    QList<RemoteEntry> rows;
    rows.reserve(objects.size());
    for (const ObjectStoreEntry& entry : objects)
        rows.append(objectStoreRemoteEntry(entry));
    setEntries(rows, leftOut);
    Q_EMIT objectsChanged();
}

void ObjectStoreModel::setRecents(const QList<ObjectStoreConfig>& recents)
{
    recents_ = recents;
    Q_EMIT recentsChanged();
}

void ObjectStoreModel::setHistory(const QStringList& back, const QStringList& forward)
{
    if (backStack_ == back && forwardStack_ == forward)
        return;
    // Both stacks are stored before the one signal, so a listener never sees a new back stack
    // beside an old forward stack.
    backStack_ = back;
    forwardStack_ = forward;
    Q_EMIT historyChanged();
}

QList<ObjectStoreEntry> ObjectStoreModel::selectedObjects() const
{
    // The result follows the order of the listing, not of the selection, and a selected key that
    // is no longer listed drops out.
    QList<ObjectStoreEntry> chosen;
    for (const ObjectStoreEntry& entry : objects_)
        if (selection().contains(entry.key))
            chosen.append(entry);
    return chosen;
}

QString ObjectStoreModel::connectionLabel() const
{
    // The config of the connection goes before the form, which may have been edited since. With an
    // empty display name and the bucket "photos" the label is "photos".
    if (!config_)
        return form_.bucket;
    return config_->displayName.isEmpty() ? config_->bucket : config_->displayName;
}

QString ObjectStoreModel::bucketName() const
{
    return config_ ? config_->bucket : form_.bucket;
}

// ---- The form and saved connections

void ObjectStoreModel::useRecent(const ObjectStoreConfig& config, std::function<void()> then)
{
    ObjectStoreForm form = form_;
    form.fill(config);
    // The secret of the site used before must not stand beside the new site's fields while the
    // keyring is asked.
    form.secret.clear();
    setForm(form);
    // The filled form is captured as a yardstick. If the user types a secret or picks another site
    // before the answer comes, form_ differs from it and the late secret is dropped.
    awaitSecret(
        [config](QObject* receiver, SecretAnswer answer) { ObjectStoreKeychain::secret(config, receiver, answer); },
        [this, form, then = std::move(then)](const std::optional<QString>& secret) {
            // Kept only while the form is as it was filled.
            if (secret && form_ == form) {
                ObjectStoreForm withSecret = form;
                withSecret.secret = *secret;
                setForm(withSecret);
            }
            // This runs whether or not a secret was found or taken over, so the callback has to
            // read the form as it is now.
            if (then)
                then();
        });
}

void ObjectStoreModel::forget(const ObjectStoreConfig& config)
{
    removeSecret(config);
    setRecents(ObjectStoreRecents::removing(config, recents_));
}

void ObjectStoreModel::removeSecret(const ObjectStoreConfig& config)
{
    // The display name is copied into the callback, because the config is a reference that may be
    // gone when the keyring answers. The site leaves the recents in forget without waiting for
    // that answer.
    ObjectStoreKeychain::remove(ObjectStoreKeychain::account(config), this,
                                [this, name = config.displayName](bool removed) {
                                    if (!removed)
                                        tellKeyringUnconfirmed(localizedFormat(
                                            u"The secret key for %@ could not be removed from the keyring."_s, {name}));
                                });
}

std::optional<QString> ObjectStoreModel::saveSite(const std::optional<ObjectStoreConfig>& replacing,
                                                  QObject* receiver, std::function<void(const QString&)> unsaved)
{
    // Both checks come before the first change, so a form that fails leaves recents and keyring as
    // they were. The returned text is the reason. An empty result means that the site was saved,
    // not that the secret was: a failure there is told later through unsaved.
    const auto made = form_.makeConfig();
    if (!made)
        return message(made.error());
    if (const auto valid = made->validate(); !valid)
        return message(valid.error());
    const QString secret = form_.secret.trimmed();
    // Runs before the new secret is stored, since it may remove the secret of the replaced site.
    remember(*made, replacing);
    // An empty secret is not stored, so saving a site without typing one leaves the keyring entry
    // of an unchanged account alone.
    if (form_.remember && !secret.isEmpty())
        ObjectStoreKeychain::store(secret, *made, receiver, [unsaved = std::move(unsaved)](bool saved) {
            if (!saved && unsaved)
                unsaved(localized(u"Saved, but the secret key could not be saved in the keyring."_s));
        });
    return std::nullopt;
}

std::optional<QString> ObjectStoreModel::saveSite(ObjectStoreFlavor flavor,
                                                  const std::optional<ObjectStoreConfig>& replacing,
                                                  QObject* receiver, std::function<void(const QString&)> unsaved)
{
    // The site a Log In of the same form would remember, not another one.
    takeFlavor(flavor);
    return saveSite(replacing, receiver, std::move(unsaved));
}

bool ObjectStoreModel::canConnect(ObjectStoreFlavor flavor) const
{
    // Looks just at whether the needed fields are filled. Whether their content is valid is
    // decided in connect, by makeConfig, validate and the trimmed secret.
    if (form_.bucket.isEmpty() || form_.accessKeyID.isEmpty() || form_.secret.isEmpty())
        return false;
    if (flavor == ObjectStoreFlavor::r2)
        return !form_.accountID.isEmpty();
    // The endpoint counts only while the advanced field is on, but the region is needed either
    // way. R2 has returned above with its account ID instead.
    if (advancedEndpoint_ && form_.endpoint.isEmpty())
        return false;
    return !form_.region.isEmpty();
}

void ObjectStoreModel::takeFlavor(ObjectStoreFlavor flavor)
{
    // The provider in the form is overwritten, so this has to run before makeConfig. For a flavor
    // other than r2 the advanced switch decides: on gives Custom, off gives AwsS3.
    ObjectStoreForm form = form_;
    if (flavor == ObjectStoreFlavor::r2)
        form.provider = ObjectStoreConfig::Provider::CloudflareR2;
    else
        form.provider = advancedEndpoint_ ? ObjectStoreConfig::Provider::Custom : ObjectStoreConfig::Provider::AwsS3;
    setForm(form);
}

void ObjectStoreModel::remember(const ObjectStoreConfig& config, const std::optional<ObjectStoreConfig>& replacing)
{
    QList<ObjectStoreConfig> list = recents_;
    if (replacing) {
        // The replaced site is taken out first, so an edited site does not appear twice, once with
        // its old and once with its new values.
        list = ObjectStoreRecents::removing(*replacing, list);
        // When both configs lead to the same keyring account they share one secret, and removing
        // it for the old site would take it from the new one.
        if (ObjectStoreKeychain::account(*replacing) != ObjectStoreKeychain::account(config))
            removeSecret(*replacing);
    }
    setRecents(ObjectStoreRecents::remembering(config, list));
}

void ObjectStoreModel::connect(ObjectStoreFlavor flavor)
{
    takeFlavor(flavor);
    connect();
}

void ObjectStoreModel::connect()
{
    // A validation error is folded into the same result as a form that could not be made, so one
    // branch below reports both.
    auto made = form_.makeConfig();
    if (made) {
        if (auto valid = made->validate(); !valid)
            made = std::unexpected(valid.error());
    }
    if (!made) {
        setError(message(made.error()));
        return;
    }
    const QString secret = form_.secret.trimmed();
    // Checked after the config, so a wrong bucket or region is reported before a missing secret.
    // The reason is a key of the table in configurationMessage.
    if (secret.isEmpty()) {
        setError(configurationMessage(u"secretAccessKey"_s));
        return;
    }
    // Config, secret and the remember choice are taken now. Edits to the form while the connection
    // is being made do not change what is connected, remembered or stored.
    const ObjectStoreConfig config = *made;
    const auto client = std::make_shared<S3Client>(config, secret);
    const bool remember = form_.remember;

    cancelOperation();
    setBusy(true);
    setError(std::nullopt);
    setStatus(localized(u"Connecting…"_s));
    using Listing = S3Client::Result<S3Client::Listing>;
    QPointer<ObjectStoreModel> self(this);
    startOperation<Listing>(
        [client, config](const CancelToken& cancel) -> Listing {
            // The check and the first listing are one operation, and the model counts as connected
            // only after both succeeded.
            if (auto checked = client->checkConnection(cancel); !checked)
                return std::unexpected(checked.error());
            return client->listing(config.startPrefix, cancel);
        },
        [self, client, config, secret, remember](const Listing& listing) {
            if (!self)
                return;
            if (!listing) {
                // A failed attempt returns before client, config and listing are touched, so an
                // earlier connection stays as it was.
                self->setBusy(false);
                self->setStatus(std::nullopt);
                self->setError(message(listing.error()));
                return;
            }
            self->client_ = client;
            self->setConfig(config);
            // The site enters the recents after a successful connection whatever the remember
            // choice was; that choice decides only about the secret.
            self->remember(config, std::nullopt);
            // The client already holds the secret, so it leaves the form here. The captured copy
            // is what goes to the keyring below.
            ObjectStoreForm form = self->form_;
            form.secret.clear();
            self->setForm(form);
            self->setPrefix(config.startPrefix);
            self->setObjects(listing->entries, listing->leftOut);
            self->setSelection({});
            self->setBusy(false);
            self->setStatus(std::nullopt);
            // Set after client, config, prefix and objects, so code that reacts to the connection
            // finds them in place. The keyring comes later still, as its message would otherwise
            // be wiped by the cleared status.
            self->setConnected(true);
            // Told when the keyring answers, which a stand-in may do at once.
            if (remember)
                ObjectStoreKeychain::store(secret, config, self, [self](bool saved) {
                    if (self && !saved)
                        self->setStatus(
                            localized(u"Connected, but the secret key could not be saved in the keyring."_s));
                });
        });
}

// ---- Life cycle

std::shared_ptr<ObjectStoreModel> ObjectStoreModel::duplicate() const
{
    // Fields are written directly, since nobody listens to the new model yet; the setters are used
    // for what the base class keeps too. Both models share one client, and the copy starts without
    // history.
    auto copy = std::make_shared<ObjectStoreModel>();
    copy->form_ = form_;
    copy->config_ = config_;
    copy->client_ = client_;
    copy->prefix_ = prefix_;
    copy->setObjects(objects_, leftOut());
    copy->setConnected(isConnected());
    return copy;
}

void ObjectStoreModel::disconnect()
{
    // Comes first, so that a late result does not fill the model again after it was cleared.
    // config_ and the form stay, which lets connectionLabel still name the last site.
    cancelOperation();
    client_.reset();
    setConnected(false);
    setObjects({});
    setPrefix(QString());
    setStatus(std::nullopt);
    setError(std::nullopt);
    setBusy(false);
    setHistory({}, {});
}

void ObjectStoreModel::cancel()
{
    // Ends just the operation: client, listing and history stay, and the next request can start at
    // once.
    cancelOperation();
    setBusy(false);
    setStatus(localized(u"Cancelled"_s));
}

// ---- The operation pattern

template <typename T>
void ObjectStoreModel::perform(const QString& status,
                               std::function<S3Client::Result<T>(const S3Client&, const CancelToken&)> operation,
                               std::function<void(const T&)> then, std::function<void()> onFailure)
{
    // Without a client neither callback runs. A caller that prepared something to clean up, as
    // downloadSelection does, has to check client_ itself beforehand.
    if (!client_)
        return;
    // The work holds its own share of the client, so disconnect or a new connection can replace
    // client_ while a request still uses the old one.
    const std::shared_ptr<S3Client> client = client_;
    // The newest request wins: a listing started while another one loads takes its place.
    cancelOperation();
    setBusy(true);
    setError(std::nullopt);
    setStatus(status);
    QPointer<ObjectStoreModel> self(this);
    startOperation<S3Client::Result<T>>(
        [client, operation = std::move(operation)](const CancelToken& cancel) { return operation(*client, cancel); },
        [self, then = std::move(then)](const S3Client::Result<T>& result) {
            if (!self)
                return;
            // Busy and status are cleared before the handler, not after it. The handler may start
            // the next request, as reload does, or set a closing text, and clearing later would
            // undo either.
            self->setBusy(false);
            self->setStatus(std::nullopt);
            if (result)
                then(*result);
            else
                self->setError(message(result.error()));
        },
        [onFailure = std::move(onFailure)](const S3Client::Result<T>& result) {
            // Does not touch the model, so cleaning up, such as removing a staging folder, does
            // not depend on the model being alive.
            if (!result && onFailure)
                onFailure();
        });
}

// ---- Listing and navigation

void ObjectStoreModel::list(const QString& prefix, Move move, const std::optional<QString>& status)
{
    // Taken at the call, because the history needs the folder being left. Prefix, stacks and rows
    // change only in the success handler, so a failed load leaves the shown folder and its history
    // as they were.
    const QString oldPrefix = prefix_;
    QPointer<ObjectStoreModel> self(this);
    perform<S3Client::Listing>(
        localized(u"Loading…"_s),
        [prefix](const S3Client& client, const CancelToken& cancel) { return client.listing(prefix, cancel); },
        [self, prefix, oldPrefix, move, status](const S3Client::Listing& listing) {
            if (!self)
                return;
            self->setPrefix(prefix);
            QStringList back = self->backStack_;
            QStringList forward = self->forwardStack_;
            switch (move) {
            case Move::navigate:
                // A reload lists the same prefix and must neither add a step nor drop the forward
                // stack. Going from "a/" to "a/b/" puts "a/" on the back stack; going back then
                // takes it off and puts "a/b/" on the forward stack.
                if (oldPrefix != prefix) {
                    back.append(oldPrefix);
                    forward.clear();
                }
                break;
            case Move::back:
                if (!back.isEmpty())
                    back.removeLast();
                forward.append(oldPrefix);
                break;
            case Move::forward:
                if (!forward.isEmpty())
                    forward.removeLast();
                back.append(oldPrefix);
                break;
            }
            self->setHistory(back, forward);
            self->setObjects(listing.entries, listing.leftOut);
            self->setSelection({});
            // Set last, since perform has just cleared the status. This is how a text such as the
            // number of deleted items outlives the listing that follows it.
            self->setStatus(status);
        });
}

void ObjectStoreModel::reload()
{
    list(prefix_);
}

void ObjectStoreModel::go(const QString& toPrefix)
{
    // The folder already shown is not listed again; reload is there for that.
    if (isConnected() && toPrefix != prefix_)
        list(toPrefix);
}

void ObjectStoreModel::goBack()
{
    // The target is read but not taken off. list removes it when the listing has arrived, so the
    // step is still there after a failure.
    if (!backStack_.isEmpty())
        list(backStack_.last(), Move::back);
}

void ObjectStoreModel::goForward()
{
    if (!forwardStack_.isEmpty())
        list(forwardStack_.last(), Move::forward);
}

void ObjectStoreModel::goUp()
{
    // Counts as an ordinary step, so the folder being left goes on the back stack and the forward
    // stack is emptied.
    if (!prefix_.isEmpty())
        list(parentPrefix(prefix_));
}

QString ObjectStoreModel::parentPrefix(const QString& prefix)
{
    // Skipping empty parts drops the one behind the closing slash; otherwise removeLast would
    // remove just that. "a/b/c/" becomes a, b, c and then "a/b/", while "a/" becomes the empty
    // prefix, the top of the bucket.
    QStringList parts = prefix.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    return parts.isEmpty() ? QString() : parts.join(u'/') + u'/';
}

// ---- Texts

QString ObjectStoreModel::message(const ObjectStoreError& error)
{
    using Kind = ObjectStoreError::Kind;
    switch (error.kind) {
    case Kind::Network:
        switch (error.networkCode) {
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return localized(u"You appear to be offline. Check your internet connection."_s);
        case QNetworkReply::TimeoutError:
            return localized(u"The server did not answer in time. Try again."_s);
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
            return localized(u"Could not reach the server. Check the endpoint, account ID or region."_s);
        default:
            return localizedFormat(u"Could not reach the server: %@"_s, {error.text});
        }
    case Kind::InvalidConfiguration:
        return configurationMessage(error.text);
    case Kind::Server:
        // Signed requests carry the time, and the service refuses one that is too far from its own
        // clock. The user can mend this, so it has a text of its own.
        if (error.code == u"RequestTimeTooSkewed"_s)
            return localized(u"Your computer's clock is off. Fix the date and time in the system settings and try again."_s);
        // Shows the error code if there is one, else the message, else a question mark.
        return localizedFormat(u"The storage service answered with an error (%ld): %@"_s,
                               {qlonglong(error.status), error.code.value_or(error.message.value_or(u"?"_s))});
    case Kind::Unauthorized:
        return localized(
            u"Access denied. Check the access key ID and secret access key, and that they may use this bucket."_s);
    case Kind::NotFound:
        return localized(u"Bucket or folder not found. Check the bucket name and the region or account ID."_s);
    case Kind::InvalidResponse:
        return localized(u"The storage service sent an answer that could not be read."_s);
    case Kind::Cancelled:
        return localized(u"Cancelled"_s);
    case Kind::File:
        return error.file.localizedDescription();
    }
    // The switch has no default, so a compiler can warn about a kind added later. Such a kind
    // would end here.
    return localized(u"The storage service sent an answer that could not be read."_s);
}

QString ObjectStoreModel::configurationMessage(const QString& reason)
{
    // The reasons are matched letter for letter, so rewording one where it is made means changing
    // it here too. An unknown reason gets the general text.
    static const QHash<QString, QString> texts = {
        {u"endpoint"_s, u"The endpoint is not a valid address."_s},
        {u"endpoint must use https"_s, u"The endpoint must start with https://."_s},
        {u"endpoint must not contain a path"_s, u"The endpoint must be just a host name, without a path."_s},
        {u"region"_s, u"The region is not valid for this service."_s},
        {u"bucket"_s, u"Enter the bucket name (without slashes or spaces)."_s},
        {u"accessKeyID"_s, u"Enter the access key ID."_s},
        {u"accountID"_s, u"Enter the Cloudflare account ID (letters and numbers only)."_s},
        {u"secretAccessKey"_s, u"Enter the secret access key."_s},
        {u"key"_s, u"This name is not valid for cloud storage (at most 1,024 bytes)."_s},
        {u"prefix"_s, u"This name is not valid for cloud storage (at most 1,024 bytes)."_s},
        {u"file larger than 5 GiB"_s, u"Files over 5 GiB cannot be uploaded yet."_s},
    };
    return localized(texts.value(reason, u"The connection settings are not valid."_s));
}

QString ObjectStoreModel::skippedText(const QStringList& keys)
{
    return localizedFormat(u"%ld items were skipped because their names are not safe to save: %@"_s,
                           {qlonglong(keys.size()), ItemNameList::shown(keys)});
}

// ---- Operations on objects

std::optional<QString> ObjectStoreModel::validatedName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // A slash would split the name into folder levels, and the two dot names mean a place rather
    // than an item. " photos " becomes "photos", while "a/b" gives nothing, and createFolder and
    // rename then return without a message.
    if (trimmed.isEmpty() || trimmed.contains(u'/') || trimmed == u"."_s || trimmed == u".."_s)
        return std::nullopt;
    return trimmed;
}

void ObjectStoreModel::createFolder(const QString& named)
{
    const std::optional<QString> name = validatedName(named);
    if (!name)
        return;
    // Compared with the listing shown, without a request. Files and folders count alike, and upper
    // and lower case differ, as they do in keys.
    if (std::ranges::any_of(objects_, [&](const ObjectStoreEntry& entry) { return entry.name == *name; })) {
        setError(localizedFormat(u"“%@” already exists here."_s, {*name}));
        return;
    }
    // With the prefix "docs/" and the name "new" the key is "docs/new/"; the closing slash marks a
    // folder.
    const QString key = prefix_ + *name + u'/';
    QPointer<ObjectStoreModel> self(this);
    perform<Unit>(
        localized(u"Creating folder…"_s),
        [key](const S3Client& client, const CancelToken& cancel) -> S3Client::Result<Unit> {
            if (auto made = client.createFolder(key, cancel); !made)
                return std::unexpected(made.error());
            return Unit{};
        },
        [self](const Unit&) {
            if (self)
                self->reload();
        });
}

void ObjectStoreModel::rename(const ObjectStoreEntry& entry, const QString& to)
{
    const std::optional<QString> name = validatedName(to);
    if (!name || *name == entry.name)
        return;
    if (std::ranges::any_of(objects_, [&](const ObjectStoreEntry& listed) { return listed.name == *name; })) {
        setError(localizedFormat(u"“%@” already exists here."_s, {*name}));
        return;
    }
    // The item stays in the folder shown, and just its last part changes: in "docs/" a file
    // becomes "docs/b.txt" and a folder "docs/b/".
    const QString newKey = prefix_ + *name + (entry.isFolder ? u"/"_s : QString());
    QPointer<ObjectStoreModel> self(this);
    // Whether the rename went: a copy replaces what is at its key, so the
    // folder is listed again right before, and a name another user took
    // after the listing shown is refused.
    perform<bool>(
        localized(u"Renaming…"_s),
        [entry, newKey, prefix = prefix_, name = *name](const S3Client& client,
                                                         const CancelToken& cancel) -> S3Client::Result<bool> {
            const auto listed = client.list(prefix, cancel);
            if (!listed)
                return std::unexpected(listed.error());
            if (std::ranges::any_of(*listed, [&](const ObjectStoreEntry& now) { return now.name == name; }))
                return false;
            if (entry.isFolder) {
                if (auto renamed = client.rename(entry.key, newKey, cancel); !renamed)
                    return std::unexpected(renamed.error());
                return true;
            }
            // With equal keys the copy would land on the object itself, and the delete after it
            // would remove the one object there is.
            if (newKey == entry.key)
                return true;
            if (auto copied = client.copy(entry.key, newKey, cancel); !copied)
                return std::unexpected(copied.error());
            // The old object goes only after the copy succeeded. A failure in between leaves both
            // objects rather than none.
            if (auto deleted = client.deleteObject(entry.key, cancel); !deleted)
                return std::unexpected(deleted.error());
            return true;
        },
        [self](const bool& renamed) {
            if (!self)
                return;
            // False means that the name was taken, not that a request failed. Nothing was changed
            // on the server then, so there is no new listing.
            if (renamed)
                self->reload();
            else
                self->setError(RemoteName::takenOnServer());
        });
}

void ObjectStoreModel::deleteSelection()
{
    // Copied before the question is asked, so what is deleted is what the alert named, even if the
    // selection changes while it is open.
    const QList<ObjectStoreEntry> chosen = selectedObjects();
    if (chosen.isEmpty() || isBusy())
        return;
    Alert alert;
    alert.message = chosen.size() == 1
        ? localizedFormat(u"Delete “%@” from the bucket?"_s, {oneLineText(chosen.first().name)})
        : localizedFormat(u"Delete %ld items from the bucket?"_s, {qlonglong(chosen.size())});
    alert.informativeText = localized(u"Folders are deleted with everything inside. This cannot be undone."_s);
    alert.buttons = {localized(u"Delete"_s), localized(u"Cancel"_s)};
    QPointer<ObjectStoreModel> self(this);
    // Without a presenter the answer is -1 and nothing is deleted. The model may also be gone once
    // the alert closes, hence the check of self before anything else.
    const int answer = alertPresenter ? alertPresenter(alert) : -1;
    if (!self || answer != 0)
        return;
    perform<QString>(
        localized(u"Deleting…"_s),
        [chosen](const S3Client& client, const CancelToken& cancel) -> S3Client::Result<QString> {
            // Items go one after another, and the first failure ends the loop. What was deleted
            // before it stays deleted.
            for (const ObjectStoreEntry& entry : chosen) {
                if (cancel.isCancelled())
                    return std::unexpected(ObjectStoreError::cancelled());
                const auto deleted =
                    entry.isFolder ? client.deleteFolder(entry.key, cancel) : client.deleteObject(entry.key, cancel);
                if (!deleted)
                    return std::unexpected(deleted.error());
            }
            // Counts the chosen items, not the objects inside them: a folder with a hundred files
            // and a single file make 2.
            return localizedFormat(u"Deleted %ld items"_s, {qlonglong(chosen.size())});
        },
        [self](const QString& result) {
            // Calls list instead of reload, because reload has no way to pass the result text on.
            if (self)
                self->list(self->prefix_, Move::navigate, result);
        });
}

void ObjectStoreModel::copyShareLink(const ObjectStoreEntry& entry)
{
    if (!client_ || entry.isFolder)
        return;
    // The lifetime has to agree with the "next hour" promised in the status below.
    const auto link = client_->presignedURL(entry.key, shareLinkLifetime);
    if (!link) {
        setError(message(link.error()));
        return;
    }
    // The link is copied fully encoded, since a decoded character in its signature or key could
    // change what the server reads.
    if (services().copyText)
        services().copyText(link->toString(QUrl::FullyEncoded));
    setError(std::nullopt);
    setStatus(localizedFormat(u"Link copied. Anyone with it can download “%@” for the next hour."_s, {entry.name}));
}

// ---- The browser's download

void ObjectStoreModel::removeDownloadFolder(const QString& folder)
{
    (void)FileOps::removeRecursive(FileOps::encodePath(folder));
    (void)transferJournal().remove(QUrl::fromLocalFile(folder));
}

void ObjectStoreModel::downloadSelection()
{
    const std::optional<QUrl> destination = destinationFolder ? destinationFolder() : std::nullopt;
    if (!destination || !destination->isLocalFile()) {
        setError(localized(u"Open an explorer window to choose where downloads go."_s));
        return;
    }
    const QList<ObjectStoreEntry> chosen = selectedObjects();
    // Checked before the staging folder is made: perform returns without calling back when there
    // is no client, and the folder would stay behind.
    if (chosen.isEmpty() || isBusy() || !client_)
        return;
    // The staging folder lies inside the destination and so on the same file system, where a
    // finished file can be moved by renaming. The UUID keeps downloads into the same folder apart.
    const QString temporary = QDir(destination->toLocalFile())
                                  .filePath(downloadFolderPrefix
                                            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir fails on a name that exists instead of reusing it, and mode 0700 keeps other users out
    // while files arrive.
    if (::mkdir(FileOps::encodePath(temporary).constData(), 0700) != 0) {
        setError(stagingRefusal(errno, FileOps::encodePath(destination->toLocalFile())));
        return;
    }
    // Recorded before the first object is fetched. If that fails the download still goes on, with
    // a warning in the log; removeDownloadFolder takes the record out again.
    if (!transferJournal().recordPartialCopy(QUrl::fromLocalFile(temporary)))
        qWarning("objectstore: the download folder could not be recorded in the transfer journal");
    const QString prefix = prefix_;
    QPointer<ObjectStoreModel> self(this);
    const QUrl to = *destination;
    perform<DownloadOutcome>(
        localizedFormat(u"Downloading %ld items…"_s, {qlonglong(chosen.size())}),
        [self, chosen, prefix, temporary](const S3Client& client, const CancelToken& cancel) {
            return downloadObjects(chosen, prefix, temporary, client, cancel, [self, cancel](qsizetype i, qsizetype n) {
                // Progress is posted to the main thread, where the status is set. The token is
                // asked again there, because a step posted before a cancel can arrive after it and
                // would overwrite "Cancelled".
                postToMain([self, cancel, i, n] {
                    if (self && !cancel.isCancelled())
                        self->setStatus(
                            localizedFormat(u"Downloading %ld of %ld files…"_s, {qlonglong(i), qlonglong(n)}));
                });
            });
        },
        [self, temporary, to, landing = downloadLanding(temporary, chosen.size())](const DownloadOutcome& outcome) {
            std::optional<QString> skipped;
            if (!outcome.skipped.isEmpty())
                skipped = skippedText(outcome.skipped);
            if (!self)
                return;
            self->finishDownload(temporary, to, skipped, landing);
            // What arrived is in place; the objects that failed are named.
            if (!outcome.failed.isEmpty())
                self->setError(RemoteFolderModel::notDownloadedText(outcome.failed, outcome.reasons));
        },
        [temporary] { removeDownloadFolder(temporary); });
}

DownloadLanding ObjectStoreModel::downloadLanding(const QString& temporary, qsizetype count) const
{
    DownloadLanding landing;
    landing.staging = QUrl::fromLocalFile(temporary);
    // With the label "photos" and the prefix "docs/" this is "photos:docs/". It is built when the
    // download starts, so it names the folder the objects came from.
    landing.serverFolder = connectionLabel() + u':' + prefix_;
    landing.title = localizedFormat(u"Download %ld items from %@"_s, {qlonglong(count), connectionLabel()});
    return landing;
}

void ObjectStoreModel::finishDownload(const QString& temporary, const QUrl& destination,
                                      const std::optional<QString>& message, const DownloadLanding& landing)
{
    const QStringList found = FileOps::childNames(temporary).value_or(QStringList());
    // Nothing arrived, for example because the names were all skipped. The message saying so
    // becomes the status.
    if (found.isEmpty()) {
        removeDownloadFolder(temporary);
        setStatus(message);
        return;
    }
    QList<QUrl> sources;
    for (const QString& name : found)
        sources.append(QUrl::fromLocalFile(QDir(temporary).filePath(name)));
    // Only the top level of the staging folder is planned; a downloaded folder moves as one item
    // with its content.
    auto plan = TransferPlanner::plan(TransferKind::move, sources, destination);
    if (!plan) {
        // What arrived cannot be put in place: say why rather than drop it silently.
        removeDownloadFolder(temporary);
        setStatus(message);
        setError(transferErrorMessage(plan.error()));
        return;
    }
    const auto& queue = services().queueLocalMove;
    if (!queue) {
        removeDownloadFolder(temporary);
        setStatus(message);
        return;
    }
    // An item of the same name in the destination is kept beside the new one, so a download does
    // not replace a local file.
    plan->resolveConflicts(ConflictResolution::keepBoth);
    // The staging folder is still the source of the move, so its removal is handed to the queue as
    // a callback instead of being done here.
    queue(*plan, landing, {}, [temporary] { removeDownloadFolder(temporary); });
    // A text about skipped names goes before the count, which is that of top-level items.
    setStatus(message ? *message
                      : localizedFormat(u"Downloaded %ld items to %@"_s,
                                        {qlonglong(found.size()), downloadPlace(destination)}));
}
