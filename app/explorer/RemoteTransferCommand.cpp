/*
 * Moves and copies items between a server pane and a folder pane, and puts server items on the
 * clipboard and takes them off again. perform and paste both end in downloadInto or uploadInto,
 * which choose a route by the kind of connection. SFTP goes on to upload or download here, where a
 * question is asked and a RemoteTransferJob is built and queued; the other models are handed the
 * work directly. Alerts and queueing pass through the replaceable Services. A question can let the
 * model be destroyed before it returns, so both SFTP routes hold it in a QPointer meanwhile.
 */
#include "RemoteTransferCommand.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/OperationCenter.h"
#include "app/explorer/ServerClipboard.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/SystemBeep.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/RemoteFolderModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/transfer/RemoteTransferJob.h"
#include "core/filemodel/ShownName.h"

#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/LocalURL.h"
#include "core/remote/RemoteConflicts.h"
#include "core/remote/RemotePath.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Starts out empty, which perform reads as "use the standard one". Being a function-local static,
// it is built at the first call and so can be set at any point of the program's start.
RemoteTransferCommand::Performer& installedRemoteTransferPerformer()
{
    static RemoteTransferCommand::Performer performer;
    return performer;
}

RemoteTransferCommand::Services standardRemoteTransferServices()
{
    RemoteTransferCommand::Services services;
    services.alertPresenter = presentAlertModally;
    // The job is appended before the start call so that it is among the jobs that call can pick
    // from.
    services.queue = [](const std::shared_ptr<RemoteTransferJob>& job) {
        OperationCenter& center = OperationCenter::shared();
        center.appendRemoteJob(job);
        center.startRemoteTransferJobs();
    };
    return services;
}

// How many conflicting names a question lists.
constexpr qsizetype listedConflictLimit = 8;

// Gives the index of the chosen button. Without a presenter it gives -1, which matches no button
// the callers test for, so a missing presenter acts like Cancel.
int askRemoteTransfer(const Alert& alert)
{
    const AlertPresenter& present = RemoteTransferCommand::services().alertPresenter;
    return present ? present(alert) : -1;
}

// A refusal: the message and the default button only.
void refuseRemoteTransfer(const QString& message)
{
    // Callers pass the untranslated text, as it is localized here. The buttons stay as Alert sets
    // them and the answer is dropped, since a refusal leaves nothing to choose.
    Alert alert;
    alert.message = localized(message);
    askRemoteTransfer(alert);
}

// The count line of the conflicts, then the first of their names, one a line.
QString conflictParagraph(const QString& countLine, const QStringList& conflicts)
{
    // The count is that of the whole list while the names stop at the limit: 11 conflicts give a
    // line saying 11, followed by the first eight names.
    return localizedFormat(countLine, {qlonglong(conflicts.size())}) + u'\n'
        + oneLineNames(conflicts.mid(0, listedConflictLimit));
}

// The name a folder goes by in a question: its last component, or the whole
// path for the root.
QString transferFolderName(const QUrl& folder)
{
    // Works on path bytes, since a local file name need not be valid text. The loop cuts trailing
    // slashes, so "/home/a/" is named "a", and its size test leaves the root as "/" instead of an
    // empty path.
    QByteArray path = LocalURL::path(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const QByteArray name = BytePath::name(path);
    return ShownName::ofBytes(name.isEmpty() ? path : name);
}

// Kept untranslated because refuseRemoteTransfer localizes its argument. Both the SFTP and the
// object-store download use it for a tab that shows a virtual location.
const QString openFolderRefusal = u"Open a folder in the other pane to download into it."_s;

} // namespace

RemoteTransferCommand::Services& RemoteTransferCommand::services()
{
    // One set for the whole process, handed out by mutable reference: a member replaced through it
    // stays replaced until resetServices.
    static Services services = standardRemoteTransferServices();
    return services;
}

void RemoteTransferCommand::resetServices()
{
    // Assigns into the existing object instead of making a new one, so a reference taken earlier
    // from services() stays valid and sees the standard members.
    services() = standardRemoteTransferServices();
}

void RemoteTransferCommand::setPerformer(Performer performer)
{
    installedRemoteTransferPerformer() = std::move(performer);
}

void RemoteTransferCommand::perform(bool move) const
{
    // An installed performer takes over completely: it runs before the checks of performStandard
    // and has to decide about panes and servers itself.
    if (const auto& performer = installedRemoteTransferPerformer()) {
        performer(window_, fromPane_, move);
        return;
    }
    performStandard(move);
}

void RemoteTransferCommand::performStandard(bool move) const
{
    // Has to come first. RuduzovaModel::remote reports a folder for a second pane that is not
    // shown, so a single server pane would otherwise pass for "server to folder" and download into
    // a tab the user cannot see.
    if (!window_.showsTwoPanes()) {
        refuseRemoteTransfer(u"Split the window to copy between a server and a folder: one pane shows the server, "
                             u"the other the folder."_s);
        return;
    }
    // The constructor limits fromPane_ to 0 or 1, so 1 - fromPane_ is the opposite pane: 0 gives 1
    // and 1 gives 0.
    const bool sourceIsServer = window_.remote(fromPane_).connection.has_value();
    const bool otherIsServer = window_.remote(1 - fromPane_).connection.has_value();
    if (sourceIsServer && !otherIsServer)
        downloadFromSource(move);
    else if (!sourceIsServer && otherIsServer)
        uploadFromSource(move);
    else if (sourceIsServer && otherIsServer)
        refuseRemoteTransfer(u"Copying between two servers is not supported yet. Download to a local folder first."_s);
    else
        SystemBeep::beep();
}

void RemoteTransferCommand::downloadFromSource(bool move) const
{
    // Dereferences the connection without a test, so it may be called only after performStandard
    // has found a server in the source pane.
    downloadInto(window_, *window_.remote(fromPane_).connection, 1 - fromPane_, move);
}

void RemoteTransferCommand::downloadInto(RuduzovaModel& window, const RemoteConnection& connection, int into,
                                         bool move, const std::function<void()>& alsoChanged)
{
    // Takes the tab that is in front in the target pane now. The SFTP route reads its folder
    // before the question is asked, so a tab switched later does not redirect the job.
    const PaneModel& destination = window.pane(into).active();
    if (const std::shared_ptr<SFTPModel> sftp = connection.sftp()) {
        download(*sftp, destination, move, alsoChanged);
        return;
    }
    if (const std::shared_ptr<ObjectStoreModel> store = connection.objectStore()) {
        // The store is given just a URL and no tab, so the virtual location has to be refused
        // here; the SFTP download makes the same test itself.
        if (destination.virtualLocation()) {
            refuseRemoteTransfer(openFolderRefusal);
            return;
        }
        store->download(destination.url(), move);
        return;
    }
    // FTP and WebDAV: the server items stay, whatever the command.
    auto* folderModel = qobject_cast<RemoteFolderModel*>(connection.browser());
    if (!folderModel) {
        SystemBeep::beep();
        return;
    }
    // otherPaneFolder expects the source pane and looks at the opposite one, hence 1 - into: for
    // into 1 it gets 0 and reads pane 1 again. It is set before download so that the model can ask
    // for the folder from the start.
    folderModel->destinationFolder = otherPaneFolder(window, 1 - into);
    folderModel->download(folderModel->selectedEntries());
}

void RemoteTransferCommand::uploadFromSource(bool move) const
{
    // An empty selection gives an empty list and is not stopped here; the SFTP upload answers it
    // with a beep.
    QList<QUrl> urls;
    for (const FileItem& item : window_.actionItems(fromPane_))
        urls.append(item.url);
    uploadInto(*window_.remote(1 - fromPane_).connection, urls, move);
}

void RemoteTransferCommand::uploadInto(const RemoteConnection& connection, const QList<QUrl>& urls, bool move)
{
    // A pane whose server signed out shows its sign-in form: every kind says so.
    if (const RemoteBrowserModel* browser = connection.browser(); browser && !browser->isConnected()) {
        // Asked once before the kinds are told apart, so the object-store and folder models are
        // not handed files while signed out.
        refuseRemoteTransfer(u"Connect to the server first."_s);
        return;
    }
    if (const std::shared_ptr<SFTPModel> sftp = connection.sftp()) {
        upload(urls, *sftp, move);
        return;
    }
    if (const std::shared_ptr<ObjectStoreModel> store = connection.objectStore()) {
        store->upload(urls, move);
        return;
    }
    // FTP and WebDAV: the local items stay, whatever the command.
    auto* folderModel = qobject_cast<RemoteFolderModel*>(connection.browser());
    if (!folderModel) {
        SystemBeep::beep();
        return;
    }
    folderModel->upload(urls);
}

void RemoteTransferCommand::copyFromServer(RuduzovaModel& window, int pane, bool cut)
{
    const std::optional<RemoteConnection> connection = window.remote(pane == 1 ? 1 : 0).connection;
    RemoteBrowserModel* browser = connection ? connection->browser() : nullptr;
    if (!browser || browser->selection().isEmpty()) {
        SystemBeep::beep();
        return;
    }
    // What counts as the open folder depends on the kind: a path for SFTP and the folder models, a
    // prefix for an object store. paste works it out in the same way and compares the two, so both
    // places must change together.
    QString folder;
    if (const std::shared_ptr<SFTPModel> sftp = connection->sftp())
        folder = sftp->path();
    else if (const std::shared_ptr<ObjectStoreModel> store = connection->objectStore())
        folder = store->prefix();
    else if (auto* folderModel = qobject_cast<RemoteFolderModel*>(browser))
        folder = folderModel->path();
    // The selection is a set without a dependable order; sorting makes the clipboard list the same
    // for the same selection.
    QStringList names(browser->selection().cbegin(), browser->selection().cend());
    names.sort();
    QStringList places;
    // The readable places start with the server label. Object-store names follow it as they are,
    // while other names are first joined to the folder: label "host", folder "/srv" and name
    // "a.txt" give "host:/srv/a.txt".
    const QString prefix = connection->serverLabel() + u':';
    for (const QString& name : names)
        places.append(connection->objectStore() ? prefix + name : prefix + RemotePath::join(folder, name));
    // The window and the id of the front tab go along so that paste can later look up what that
    // tab shows by then.
    ServerClipboard::put(*connection, folder, names, places, cut, &window,
                         window.pane(pane == 1 ? 1 : 0).active().id());
}

bool RemoteTransferCommand::paste(RuduzovaModel& window, int into, bool moving)
{
    const int pane = into == 1 ? 1 : 0;
    const std::optional<RemoteConnection> target = window.remote(pane).connection;
    // Server items are looked at before local files. Each way out of this block returns true,
    // refusals and beeps included, because the caller would otherwise go on with an ordinary
    // paste.
    if (ServerClipboard::holdsServerItems()) {
        if (target) {
            refuseRemoteTransfer(
                u"Copying between two servers is not supported yet. Download to a local folder first."_s);
            return true;
        }
        const std::optional<ServerClipboard::Items> items = ServerClipboard::current();
        if (!items) {
            refuseRemoteTransfer(u"Connect to the server first."_s);
            return true;
        }
        // The copied items, as long as their pane is still signed in to the
        // same server as the same user and still shows their folder: a model
        // that signed in elsewhere may hold other files under the same names.
        RemoteBrowserModel* browser = items->connection.browser();
        if (!browser->isConnected()) {
            refuseRemoteTransfer(u"Connect to the server first."_s);
            return true;
        }
        // The tab they were cut in may show another connection since (Add
        // Server into the same tab): signed in otherwise there, the pane no
        // longer shows these items.
        std::optional<RemoteConnection> tabNow;
        if (items->window)
            tabNow = items->window->remote(items->tab).connection;
        std::optional<RemoteConnection> signedInOtherwise;
        // Two ways to be signed in otherwise: the copied connection itself now has another
        // account, or the tab now shows a different connection with another account. A different
        // connection with the same account passes.
        if (items->connection.account() != items->account)
            signedInOtherwise = items->connection;
        else if (tabNow && *tabNow != items->connection && tabNow->account() != items->account)
            signedInOtherwise = tabNow;
        if (signedInOtherwise) {
            Alert alert;
            alert.message = localizedFormat(u"The items on the clipboard are on “%@”, but their pane is now signed in "
                                            u"to “%@”. Copy them again to paste them."_s,
                                            {items->server, signedInOtherwise->serverLabel()});
            askRemoteTransfer(alert);
            return true;
        }
        QString folder;
        if (const std::shared_ptr<SFTPModel> sftp = items->connection.sftp())
            folder = sftp->path();
        else if (const std::shared_ptr<ObjectStoreModel> store = items->connection.objectStore())
            folder = store->prefix();
        else if (auto* folderModel = qobject_cast<RemoteFolderModel*>(browser))
            folder = folderModel->path();
        // The names mean something only inside the folder they were copied from. If the pane has
        // moved on, the same names could pick other files, so the paste ends with a beep.
        if (folder != items->folder) {
            SystemBeep::beep();
            return true;
        }
        // The download routes read the model's current selection and take no list of names, so the
        // clipboard's names are selected first. This replaces whatever was selected there since
        // the copy.
        browser->setSelection(QSet<QString>(items->names.cbegin(), items->names.cend()));
        // A move lists the folder again in every pane of the window that
        // shows it on that server, not only in the connection it went through.
        std::function<void()> alsoChanged;
        if (const std::shared_ptr<SFTPModel> from = items->connection.sftp()) {
            QList<std::function<void()>> reloads;
            // Matches by host and port and leaves out the source model, which the job reloads
            // anyway. Whether a model still shows the folder is tested by the reload closure when
            // it runs.
            for (const RemoteConnection& other : window.remoteConnections())
                if (const std::shared_ptr<SFTPModel> sftp = other.sftp(); sftp && sftp != from
                    && sftp->server().host == from->server().host && sftp->server().port == from->server().port)
                    reloads.append(reloadServerFolder(*sftp, items->folder));
            if (!reloads.isEmpty())
                alsoChanged = [reloads] {
                    for (const auto& reload : reloads)
                        reload();
                };
        }
        downloadInto(window, items->connection, pane, moving || items->cut, alsoChanged);
        return true;
    }
    // The single case that returns false: neither server items on the clipboard nor a server in
    // the target pane.
    if (!target)
        return false;
    const QList<QUrl> urls = Pasteboard::localFileURLs();
    if (urls.isEmpty()) {
        SystemBeep::beep();
        return true;
    }
    bool move = moving;
    // A cut counts only while the pasteboard is unchanged since: cut at count 7 and pasted at 7 is
    // a move, at 8 a copy. The mark is cleared on use, so pasting the same files a second time
    // copies them.
    if (const std::optional<qint64> cut = Pasteboard::cutChangeCount(); cut && *cut == Pasteboard::changeCount()) {
        Pasteboard::setCutChangeCount(std::nullopt);
        move = true;
    }
    uploadInto(*target, urls, move);
    return true;
}

void RemoteTransferCommand::upload(const QList<QUrl>& items, SFTPModel& model, bool move)
{
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    if (!model.isConnected() || !model.path().startsWith(u'/')) {
        refuseRemoteTransfer(u"Connect to the server first."_s);
        return;
    }
    // The folder entry is needed as well, because the message quotes its permissions; without one
    // the upload goes on to the question.
    if (model.folderIsReadOnly() == true && model.folderEntry()) {
        Alert alert;
        alert.message = localizedFormat(u"You cannot change this folder (%@)."_s,
                                        {model.folderEntry()->permissionsSummary()});
        askRemoteTransfer(alert);
        return;
    }

    const QString place = oneLineText(model.server().displayName() + u':' + model.path());
    QStringList names;
    for (const QUrl& url : items)
        names.append(url.fileName());
    // Conflicts are found by name in the listing the model already holds, without asking the
    // server again.
    QSet<QString> listed;
    for (const RemoteEntry& entry : model.entries())
        listed.insert(entry.name);
    const QStringList conflicts = RemoteConflicts::existing(names, listed);

    Alert alert;
    alert.message = move ? localizedFormat(u"Move %ld items to “%@”?"_s, {qlonglong(items.size()), place})
                         : localizedFormat(u"Upload %ld items to “%@”?"_s, {qlonglong(items.size()), place});
    QStringList paragraphs;
    if (move)
        paragraphs.append(localized(u"After every item has arrived, the originals are moved to the Trash."_s));
    if (!conflicts.isEmpty())
        paragraphs.append(conflictParagraph(u"%ld items already exist on the server. Replacing keeps the old files in "
                                            u"a “.vorel-replaced” folder there and adds to folders of the same name."_s,
                                            conflicts));
    alert.informativeText = paragraphs.join(u"\n\n"_s);
    // The order of the buttons fixes the meaning of the answer below. With conflicts, 0 replaces,
    // 1 skips and 2 cancels; without them, 0 goes ahead and 1 cancels, which is why answer 1 is
    // tested together with the conflicts.
    if (!conflicts.isEmpty())
        alert.buttons = {localized(u"Replace"_s), localized(u"Skip These"_s), localized(u"Cancel"_s)};
    else
        alert.buttons = {move ? localized(u"Move"_s) : localized(u"Upload"_s), localized(u"Cancel"_s)};

    QPointer<SFTPModel> guard(&model);
    const int answer = askRemoteTransfer(alert);
    if (!guard)
        return;
    QList<QUrl> sent;
    if (answer == 0) {
        sent = items;
    } else if (answer == 1 && !conflicts.isEmpty()) {
        const QSet<QString> skipped(conflicts.cbegin(), conflicts.cend());
        for (const QUrl& url : items)
            if (!skipped.contains(url.fileName()))
                sent.append(url);
    } else {
        return;
    }
    // Skipping can leave nothing, as when three of three items exist already. The request below
    // also takes its local folder from the first item, so the list must not be empty there.
    if (sent.isEmpty())
        return;

    // The model as it is now that the question has closed.
    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::upload;
    request.kind = move ? TransferKind::move : TransferKind::copy;
    request.server = model.server();
    request.remoteFolder = model.path();
    // Dropping the file name and then the slash turns ".../docs/a.txt" into ".../docs". The first
    // item sent stands for the whole list.
    request.localFolder = sent.first().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    request.localSources = sent;
    request.localConflict = ConflictResolution::skip;
    // Filled from the listing once more instead of from `listed`, which dates from before the
    // question.
    for (const RemoteEntry& entry : model.entries())
        request.existing.insert(entry.name);
    const std::shared_ptr<RemoteTransferJob> job = RemoteTransferJob::make(request);
    // Set for copies and moves alike, since both add items to the server folder. The path is fixed
    // now, so a pane that has gone elsewhere by the end is left alone.
    job->onServerChanged = reloadServerFolder(model, model.path());
    if (services().queue)
        services().queue(job);
}

void RemoteTransferCommand::download(SFTPModel& model, const PaneModel& into, bool move,
                                     const std::function<void()>& alsoChanged)
{
    // One copy of the selection serves the conflict check, the question and the job, so a
    // selection changed while the question is open does not alter what is fetched.
    const QList<RemoteEntry> entries = model.selectedEntries();
    if (entries.isEmpty() || !model.path().startsWith(u'/')) {
        SystemBeep::beep();
        return;
    }
    if (into.virtualLocation()) {
        refuseRemoteTransfer(openFolderRefusal);
        return;
    }
    // A move ends by deleting on the server, which a read-only folder rules out. A copy just
    // reads, so it is let through.
    if (move && model.folderIsReadOnly() == true) {
        refuseRemoteTransfer(u"You cannot delete items in this server folder, so they can only be copied (F5)."_s);
        return;
    }
    const QUrl destination = into.url();
    const QByteArray destinationPath = LocalURL::path(destination);
    QStringList conflicts;
    // The server's name is encoded as a local file name before the test, so that it is compared in
    // the form it would have on this disk.
    for (const RemoteEntry& entry : entries)
        if (FileMetadata::exists(LocalURL::child(destinationPath, QFile::encodeName(entry.name))))
            conflicts.append(entry.name);

    Alert alert;
    const QString folderName = transferFolderName(destination);
    const QString place = oneLineText(model.server().displayName() + u':' + model.path());
    alert.message = move ? localizedFormat(u"Move %ld items from “%@” to “%@”?"_s,
                                           {qlonglong(entries.size()), place, folderName})
                         : localizedFormat(u"Download %ld items to “%@”?"_s, {qlonglong(entries.size()), folderName});
    QStringList paragraphs;
    if (move)
        paragraphs.append(localized(u"After every item has arrived, the originals are deleted from the server. "
                                    u"This cannot be undone."_s));
    if (!conflicts.isEmpty())
        paragraphs.append(conflictParagraph(u"%ld items already exist in this folder."_s, conflicts));
    alert.informativeText = paragraphs.join(u"\n\n"_s);
    if (!conflicts.isEmpty())
        alert.buttons = {localized(u"Keep Both"_s), localized(u"Replace"_s), localized(u"Skip These"_s),
                         localized(u"Cancel"_s)};
    else
        alert.buttons = {move ? localized(u"Move"_s) : localized(u"Download"_s), localized(u"Cancel"_s)};

    QPointer<SFTPModel> guard(&model);
    const int answer = askRemoteTransfer(alert);
    if (!guard)
        return;
    ConflictResolution choice = ConflictResolution::skip;
    // The array follows the order of the buttons: 0 keeps both, 1 replaces, 2 skips. Cancel is 3
    // and a missing presenter gives -1, so both fall through to the return.
    if (!conflicts.isEmpty() && answer >= 0 && answer <= 2)
        choice = std::array{ConflictResolution::keepBoth, ConflictResolution::replace, ConflictResolution::skip}[answer];
    else if (conflicts.isEmpty() && answer == 0)
        choice = ConflictResolution::skip;
    else
        return;

    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::download;
    request.kind = move ? TransferKind::move : TransferKind::copy;
    request.server = model.server();
    request.remoteFolder = model.path();
    request.localFolder = destination;
    request.remoteEntries = entries;
    request.localConflict = choice;
    const std::shared_ptr<RemoteTransferJob> job = RemoteTransferJob::make(request);
    // A copy leaves the server as it was and needs no reload. The closure may run long after this
    // call, so it holds copies, and the reload inside checks that the model still exists.
    if (move)
        job->onServerChanged = [reload = reloadServerFolder(model, model.path()), alsoChanged] {
            reload();
            if (alsoChanged)
                alsoChanged();
        };
    if (services().queue)
        services().queue(job);
}

RemoteBrowserModel::DestinationFolder RemoteTransferCommand::otherPaneFolder(RuduzovaModel& window, int fromPane)
{
    const int other = fromPane == 1 ? 0 : 1;
    // Captures the pane's index and not its tab, so a tab switched between two calls changes the
    // answer.
    return [window = QPointer<RuduzovaModel>(&window), other]() -> std::optional<QUrl> {
        if (!window)
            return std::nullopt;
        return window->pane(other).active().url();
    };
}

std::function<void()> RemoteTransferCommand::reloadServerFolder(SFTPModel& model, const QString& path)
{
    return [model = QPointer<SFTPModel>(&model), path] {
        // A busy model is left to finish what it is doing, and one that shows another path is not
        // pulled back to this one.
        if (!model || !model->isConnected() || model->path() != path || model->isBusy())
            return;
        model->open(model->path());
    };
}
