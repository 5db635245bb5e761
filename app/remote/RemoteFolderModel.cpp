/*
 * Keeps the folder, history and typed password that the FTP and WebDAV browsers share, and does
 * their navigation and keyring access. Navigation ends in the protocol's own list(), and a
 * successful listing comes back through applyListing, which updates history, path, selection and
 * entries in that order. Keyring calls go through one replaceable set of services shared by all
 * models. Tally turns finished files and bytes into the progress of a transfer job.
 */
#include "RemoteFolderModel.h"

#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/SecretStore.h"
#include "core/remote/ListedNames.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPTransfers.h"
#include "core/transfer/ItemNameList.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Fills in the keyring members alone. startProgressJob, now and downloadFetched stay empty, so the
// queue has to be installed separately before transfers can start.
RemoteFolderModel::Services standardFolderServices()
{
    RemoteFolderModel::Services services;
    services.readPassword = [](const QString& service, const QString& account, QObject* receiver,
                               RemoteFolderModel::SecretAnswer answer) {
        SecretStore::readAsync(service, account, receiver, answer);
    };
    services.writePassword = [](const QString& service, const QString& account, const QString& password,
                                QObject* receiver, RemoteFolderModel::KeyringDone done) {
        SecretStore::writeAsync(service, account, password, receiver, std::move(done));
    };
    services.removePassword = [](const QString& service, const QString& account, QObject* receiver,
                                 RemoteFolderModel::KeyringDone done) {
        SecretStore::removeAsync(service, account, receiver, std::move(done));
    };
    return services;
}

} // namespace

RemoteFolderModel::Services& RemoteFolderModel::services()
{
    // Built at the first call and returned by reference, so a member replaced by one caller is
    // seen by all models.
    static Services services = standardFolderServices();
    return services;
}

void RemoteFolderModel::resetServices()
{
    // Replaces the whole set, so an installed startProgressJob is dropped too and must be set
    // again.
    services() = standardFolderServices();
}

void RemoteFolderModel::readKeyring(const QString& service, const QString& account, QObject* receiver,
                                    SecretAnswer answer)
{
    // The answer is given in both branches; a caller that opens its connection from it would
    // otherwise wait forever.
    if (const auto& read = services().readPassword)
        read(service, account, receiver, std::move(answer));
    else
        answer(std::nullopt);
}

void RemoteFolderModel::writeKeyring(const QString& service, const QString& account, const QString& password,
                                     const QString& site)
{
    // The model is the receiver, which ties the answer to its lifetime, as the callback uses
    // `this`.
    if (const auto& write = services().writePassword)
        write(service, account, password, this, [this, site](bool confirmed) {
            if (!confirmed)
                tellKeyringUnconfirmed(passwordNotSavedText(site));
        });
}

void RemoteFolderModel::removeKeyring(const QString& service, const QString& account, const QString& site)
{
    if (const auto& remove = services().removePassword)
        remove(service, account, this, [this, site](bool confirmed) {
            if (!confirmed)
                tellKeyringUnconfirmed(passwordNotRemovedText(site));
        });
}

void RemoteFolderModel::openWithSavedPassword(const QString& service, std::function<QString()> account,
                                              std::function<void()> open)
{
    if (!password().isEmpty())
        return open();
    // The account is remembered because the form can change before the keyring answers. If "ann"
    // was asked for and the form now says "bob", the saved password is ignored, but `open` still
    // runs.
    const QString asked = account();
    awaitSecret([service, asked](QObject* receiver, SecretAnswer answer) { readKeyring(service, asked, receiver, answer); },
                [this, asked, account = std::move(account), open = std::move(open)](const std::optional<QString>& saved) {
                    if (saved && password().isEmpty() && account() == asked)
                        setPassword(*saved);
                    open();
                });
}

void RemoteFolderModel::Tally::report(qint64 size, double fraction) const
{
    if (!progress.setFraction)
        return;
    // A size below zero counts as no bytes, yet the file keeps its fixed weight. Example: of two
    // files of 65536 bytes each, one is done and the other half way. Done is 131072, current 65536
    // and whole 262144, which gives 0.75.
    const double current = double(std::max<qint64>(size, 0) + fileWeight) * std::clamp(fraction, 0.0, 1.0);
    const double whole = double(bytes + fileWeight * qint64(files));
    const double done = double(bytesDone + fileWeight * qint64(filesDone));
    // A job with nothing to count reports 0 instead of dividing by zero, and the cap holds when
    // files turn out larger than the total had allowed for.
    progress.setFraction(whole <= 0 ? 0.0 : std::min((done + current) / whole, 1.0));
}

void RemoteFolderModel::Tally::fileEnded(qint64 size, qsizetype count)
{
    filesDone += count;
    bytesDone += std::max<qint64>(size, 0);
    // The ended file is already in the totals, so a fraction of 0 adds nothing for a file under
    // way.
    report(0, 0);
    if (progress.setDetail)
        progress.setDetail(localizedFormat(u"%ld of %ld files"_s, {QVariant::fromValue(qint64(filesDone)),
                                                                     QVariant::fromValue(qint64(files))}) +
                           u" \u00B7 "_s +
                           localizedFormat(u"%@ of %@"_s, {ByteCount::fileStyle(bytesDone), ByteCount::fileStyle(bytes)}));
}

QString RemoteFolderModel::skippedNote(qsizetype skipped)
{
    return localizedFormat(u"%ld items were skipped because their names are not safe to save."_s,
                           {QVariant::fromValue(qint64(skipped))});
}

void RemoteFolderModel::goBack()
{
    if (history_.isEmpty())
        return;
    const QString previous = history_.takeLast();
    // Not recorded: otherwise the folder being left would go on the history, and going back twice
    // would return to it.
    list(previous, false);
}

void RemoteFolderModel::goUp()
{
    const QString parent = RemotePath::parent(path_);
    if (parent.isEmpty() || parent == path_)
        return;
    list(parent, true);
}

void RemoteFolderModel::reload()
{
    // Recording is harmless here, as applyListing adds nothing when the requested folder is the
    // one shown.
    list(path_, true);
}

void RemoteFolderModel::open(const RemoteEntry& entry)
{
    if (entry.kind == RemoteEntry::Kind::folder)
        list(RemotePath::join(path_, entry.name), true);
    else
        download({entry});
}

void RemoteFolderModel::applyListing(const QString& requested, QList<RemoteEntry> entries, bool recordingHistory,
                                     const QStringList& leftOut, EntryOrder order, const QStringList& shownTwice)
{
    ListedNames::dropUnplain(entries, "server folder");
    entries.removeIf([](const RemoteEntry& entry) { return entry.name.startsWith(uploadStagingPrefix); });
    // Must run before setPath, while path_ still names the folder being left. From "/pub" to
    // "/pub/a" the history gains "/pub". A model not yet connected records nothing, so a path set
    // in advance is not taken for a visited folder.
    if (recordingHistory && isConnected() && requested != path_ && !path_.isEmpty())
        history_.append(path_);
    setPath(requested);
    setSelection({});
    const bool twiceChanged = shownTwice_ != shownTwice;
    // Stored before setEntries, so whoever reacts to the new entries already reads the matching
    // names.
    shownTwice_ = shownTwice;
    setEntries(order == EntryOrder::sorted ? std::move(entries) : RemoteEntry::sortForListing(std::move(entries)),
               leftOut);
    // setEntries is not given these names, so a change in them is announced separately.
    if (twiceChanged)
        Q_EMIT entriesChanged();
}

QString RemoteFolderModel::shownTwiceText(const QStringList& names)
{
    return localizedFormat(u"The server's listing shows these names more than once, so they were left out: %@"_s,
                           {ItemNameList::shown(names)});
}

void RemoteFolderModel::setPath(const QString& path)
{
    if (path_ == path)
        return;
    path_ = path;
    // The title contains the folder, so the header changes along with the path.
    Q_EMIT pathChanged();
    Q_EMIT headerChanged();
}

void RemoteFolderModel::copyFolderState(const RemoteFolderModel& from)
{
    // Set directly, so no pathChanged or headerChanged is sent for the copied path. The history
    // and the choice to remember the password are not taken over.
    path_ = from.path_;
    shownTwice_ = from.shownTwice_;
    password_ = from.password_;
    setEntries(from.entries());
    // Connected comes last, so a reaction to it finds the path, password and entries in place.
    setConnected(from.isConnected());
}
