/*
 * Holds what a server pane displays and announces each change by a signal. Most setters compare,
 * store, then emit, so an unchanged value stays silent and a listener reads the new one. Running
 * work is tied to one token in operation_: whoever starts or disconnects cancels the old token
 * first, and a late answer checks its own token before it touches the model. The text helpers turn
 * lists of skipped items and keyring failures into sentences for the user.
 */
#include "RemoteBrowserModel.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemoteMerge.h"
#include "core/transfer/ItemNameList.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

RemoteBrowserModel::~RemoteBrowserModel()
{
    operation_.cancel();
}

void RemoteBrowserModel::disconnect()
{
    // Cancelling comes first, so that a listing still under way cannot refill the entries cleared
    // below. Listeners of isConnectedChanged then find the listing already empty.
    cancelOperation();
    setEntries({});
    setConnected(false);
}

bool RemoteBrowserModel::isOutOfSight(const QUrl& folder) const
{
    return folderInSight && !folderInSight(folder);
}

QString RemoteBrowserModel::downloadPlace(const QUrl& folder) const
{
    const QString path = folder.toLocalFile();
    // For /home/u/Music this gives "Music" while a pane shows the folder, else "/home/u/Music".
    return isOutOfSight(folder) ? path : QFileInfo(path).fileName();
}

QString RemoteBrowserModel::outOfSightText(const QUrl& folder) const
{
    return isOutOfSight(folder) ? Localizer::lookup(u"No pane shows this folder."_s) : QString();
}

void RemoteBrowserModel::setSelection(const QSet<QString>& names)
{
    if (selection_ == names)
        return;
    selection_ = names;
    Q_EMIT selectionChanged();
}

QList<RemoteEntry> RemoteBrowserModel::selectedEntries() const
{
    QList<RemoteEntry> chosen;
    // Walking the entries rather than the set gives listing order and passes over selected names
    // that are not listed.
    for (const RemoteEntry& entry : entries_)
        if (selection_.contains(entry.name))
            chosen.append(entry);
    return chosen;
}

void RemoteBrowserModel::setConnected(bool connected)
{
    if (isConnected_ == connected)
        return;
    isConnected_ = connected;
    Q_EMIT isConnectedChanged(connected);
}

void RemoteBrowserModel::setEntries(const QList<RemoteEntry>& entries, const QStringList& leftOut)
{
    // Both lists count: the same entries with a different leftOut still emit entriesChanged.
    if (entries_ == entries && leftOut_ == leftOut)
        return;
    entries_ = entries;
    leftOut_ = leftOut;
    Q_EMIT entriesChanged();
}

QString RemoteBrowserModel::stagingRefusal(int error, const QByteArray& into)
{
    PlatformError refused = PlatformError::posix(error, into);
    if (error == EACCES || error == ENOENT)
        refused.folder = refused.path; // the folder refused the new entry, or is gone
    return refused.localizedDescription();
}

QString RemoteBrowserModel::leftOutText(const QStringList& names, const QString& base)
{
    return localizedFormat(u"%ld items with names this server cannot send were left out: %@"_s,
                           {QVariant::fromValue(qint64(names.size())), ItemNameList::shown(names, base)});
}

QString RemoteBrowserModel::notUploadedText(const QStringList& leftOut, const QString& from)
{
    return localizedFormat(u"%ld items were not uploaded: %@"_s,
                           {qlonglong(leftOut.size()), ItemNameList::shown(leftOut, from)});
}

QString RemoteBrowserModel::notUploadedText(const QStringList& leftOut, const QStringList& unshown, const QString& from)
{
    QStringList others = leftOut;
    // With leftOut a, b, c and unshown b, the first sentence counts two items (a, c) and the
    // second one (b), so no path is named twice. Paths match by exact text.
    others.removeIf([&](const QString& path) { return unshown.contains(path); });
    return joinSentences({others.isEmpty() ? QString() : notUploadedText(others, from),
                          unshown.isEmpty() ? QString() : leftOutText(unshown, from)});
}

void RemoteBrowserModel::setBusy(bool busy)
{
    if (isBusy_ == busy)
        return;
    isBusy_ = busy;
    Q_EMIT isBusyChanged(busy);
}

void RemoteBrowserModel::setStatus(const std::optional<QString>& status)
{
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

void RemoteBrowserModel::setError(const std::optional<QString>& error)
{
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

void RemoteBrowserModel::tellKeyringUnconfirmed(const QString& message)
{
    // The error is stored first, so listeners of keyringUnconfirmed can already read it. A
    // repeated message emits only keyringUnconfirmed.
    setError(message);
    Q_EMIT keyringUnconfirmed(message);
}

QString RemoteBrowserModel::passwordNotSavedText(const QString& site)
{
    return localizedFormat(u"The password for %@ could not be saved in the keyring."_s, {site});
}

QString RemoteBrowserModel::passwordNotRemovedText(const QString& site)
{
    return localizedFormat(u"The password for %@ could not be removed from the keyring."_s, {site});
}

void RemoteBrowserModel::cancelOperation()
{
    operation_.cancel();
}

void RemoteBrowserModel::awaitSecret(const SecretRead& read, SecretAnswer then)
{
    cancelOperation();
    if (!read) {
        // Without a reader the callback runs before this call returns.
        then(std::nullopt);
        return;
    }
    CancelToken token;
    operation_ = token;
    // Busy must be set before the read, which may answer at once; set afterwards, it would stay
    // on.
    setBusy(true);
    read(this, [this, token, then = std::move(then)](const std::optional<QString>& secret) {
        // A cancelled answer leaves busy alone, as the flag may by now belong to a newer
        // operation.
        if (token.isCancelled())
            return;
        setBusy(false);
        then(secret);
    });
}
