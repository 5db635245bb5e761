/*
 * Drives a server pane: it turns the user's actions into sftp batches, runs them on workers and
 * applies the answers to the pane on return. Connecting goes from the saved password through the
 * host key check to a first listing, and applyListing is the step that marks the model connected,
 * counts it and updates the history. Workers get the server, folder and service functions as
 * copies taken at the start, so a later change in the pane does not reach them. Uploads go through
 * staging items noted in the transfer journal beforehand, and downloads through a local staging
 * folder that each ending has to clear. Operations that end with a message list the folder again
 * and pass the message along, since starting a batch clears the error.
 */
#include "SFTPModel.h"

#include "app/platform/RecentSites.h"
#include "HostKeyConfirmation.h"
#include "RemoteFolderModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/platform/TextEditor.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/platform/SecretStore.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/ListedNames.h"
#include "core/remote/PermissionMode.h"
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPEcho.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/SFTPTransfers.h"
#include "core/remote/StagingLeftovers.h"
#include "core/ssh/HostKeyPrompt.h"
#include "core/ssh/SFTPItemDownload.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHCommand.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/ssh/SSHOptions.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanError.h"
#include "core/transfer/TransferPlanner.h"
#include "core/transfer/ItemNameList.h"

#include <QDateTime>
#include <utility>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Spaces and tabs, not line breaks.
QString trimmedBlanks(const QString& text)
{
    // Both ends move inwards and stop at each other, so a text of blanks only ends with start
    // equal to end and gives an empty string. For "  a b" followed by a tab, start is 2 and end is
    // 5, and mid(2, 3) gives "a b": blanks inside stay.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Asks the server who is signed in, and takes that answer only when it parses. Otherwise the user
// name comes from the ssh configuration output; that answer fills users alone and no group
// memberships, so checks based on groups have nothing to go by.
std::optional<RemoteIdentity> standardIdentity(const SFTPServer& server)
{
    if (const auto arguments = SSHCommand::identityArguments(SSHOptions::common(server), server))
        if (const std::optional<QString> output = SSHCommand::output(*arguments))
            if (std::optional<RemoteIdentity> identity = RemoteIdentity::parse(*output))
                return identity;
    const auto arguments = SSHCommand::configurationArguments(server);
    const std::optional<QString> output = arguments ? SSHCommand::output(*arguments) : std::nullopt;
    if (!output)
        return std::nullopt;
    for (const QString& line : output->split(u'\n')) {
        // The space belongs to the match: other configuration keys start with "user" too, such as
        // "userknownhostsfile". mid(5) then skips "user ", so "user anna" gives "anna".
        if (!line.startsWith(u"user "_s))
            continue;
        RemoteIdentity identity;
        identity.users = {line.mid(5).trimmed()};
        return identity;
    }
    return std::nullopt;
}

SFTPModel::Services standardServices()
{
    // queueLocalMove and openWithDefaultProgram are not assigned here. finishDownload and
    // openLocal test them before the call, and code that wants them has to set them through
    // services().
    SFTPModel::Services services;
    services.runBatch = [](const SFTPServer& server, const QStringList& lines, const CancelToken& cancel) {
        return run(server, lines, cancel);
    };
    services.runInFolder = [](const SFTPServer& server, const QString& folder, const QList<SSHFolderSteps::Step>& steps,
                              const CancelToken& cancel) { return SSHFolderSteps::run(server, folder, steps, cancel); };
    services.checkHostKey = [](const SFTPServer& server) { return HostKeyCheck::run(server); };
    services.lookUpIdentity = standardIdentity;
    // Three cases come out empty alike: no arguments for this path, no output from the command,
    // and output that holds no digest. The caller can only read it as "not known", not as "the
    // file is gone".
    services.digestServerFile = [](const SFTPServer& server, const QString& remotePath) -> std::optional<QByteArray> {
        const auto arguments = SSHCommand::digestArguments(SSHOptions::common(server), server, remotePath);
        const std::optional<QString> output = arguments ? SSHCommand::output(*arguments) : std::nullopt;
        return output ? SSHCommand::parseDigest(*output) : std::nullopt;
    };
    services.readPassword = [](const QString& account, QObject* receiver, SFTPModel::SecretAnswer answer) {
        SecretStore::readAsync(SFTPModel::keychainService, account, receiver, answer);
    };
    services.writePassword = [](const QString& account, const QString& password, QObject* receiver,
                                SFTPModel::KeyringDone done) {
        SecretStore::writeAsync(SFTPModel::keychainService, account, password, receiver, std::move(done));
    };
    services.removePassword = [](const QString& account, QObject* receiver, SFTPModel::KeyringDone done) {
        SecretStore::removeAsync(SFTPModel::keychainService, account, receiver, std::move(done));
    };
    services.openInTextEditor = [](const QUrl& file) { return TextEditor::open({file}); };
    return services;
}

// The folder is deleted before its journal record is dropped. If the program ends between the two,
// the record still names the folder; the other order could leave a folder that nothing knows of.
void removeDownloadFolder(const QString& temporary)
{
    (void)FileOps::removeRecursive(FileOps::encodePath(temporary));
    transferJournal().remove(QUrl::fromLocalFile(temporary));
}

// Whether the server folder `folder` lists `name` now (one batch run);
// nothing when it cannot be listed.
std::optional<bool> sftpFolderHolds(const decltype(SFTPModel::Services::runBatch)& run, const SFTPServer& server,
                                    const QString& folder, const QString& name, const CancelToken& cancel)
{
    // Without a full path the question would be asked about some other folder, so it is not asked.
    // Callers must keep "nothing" apart from "false": rename goes on with its second try only on a
    // definite false.
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    const RemoteMerge::Lister lister =
        SFTPTransfers::folderLister([&](const QStringList& lines) -> std::expected<QString, QString> {
            const std::expected<QString, SFTPError> output = run(server, lines, cancel);
            if (!output)
                return std::unexpected(output.error().message);
            return *output;
        });
    const auto listed = lister(folder);
    if (!listed)
        return std::nullopt;
    // The comparison is exact, including case: a listed "Photo.jpg" does not count as "photo.jpg".
    // rename depends on this to tell an item of exactly the new name from the item's own name in
    // other case.
    return std::ranges::any_of(*listed, [&](const RemoteEntry& entry) { return entry.name == name; });
}

} // namespace

// One set of functions for all models, built on first use. Operations copy the function they need
// before the worker starts, so replacing a service here changes later operations and not the ones
// under way.
SFTPModel::Services& SFTPModel::services()
{
    static Services services = standardServices();
    return services;
}

void SFTPModel::resetServices()
{
    // Replaces the whole set, so functions that the standard set does not assign are lost as well
    // and have to be installed again.
    services() = standardServices();
}

// Connected panes per server display name. applyListing adds one at a pane's first listing and
// disconnect takes it off; at zero the shared password of the server is dropped.
QHash<QString, int>& SFTPModel::connectionCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

QList<SFTPServer> SFTPModel::storedRecents()
{
    return RecentSites::load<SFTPServer>(recentServersKey);
}

SFTPModel::SFTPModel(QObject* parent) : RemoteBrowserModel(parent), recents_(storedRecents())
{
}

// The edits are held by shared pointers, so letting go of edits_ need not end them. Watching is
// stopped explicitly, and the two detached tasks are cancelled through their own tokens.
SFTPModel::~SFTPModel()
{
    if (hostKeyTask_)
        hostKeyTask_->cancel();
    if (identityLookup_)
        identityLookup_->cancel();
    for (const auto& edit : std::as_const(edits_))
        edit->stopWatching();
}

// Like the setters below, it signals real changes only. Code that needs listeners to read the
// model again for the same server has to emit serverChanged itself, as use does.
void SFTPModel::setServer(const SFTPServer& server)
{
    if (server_ == server)
        return;
    server_ = server;
    Q_EMIT serverChanged(server_);
}

void SFTPModel::setPath(const QString& path)
{
    if (path_ == path)
        return;
    path_ = path;
    Q_EMIT pathChanged(path_);
}

// Takes both stacks at once because a step back or forward moves a path from one to the other.
// Listeners get one signal, after both have their new value.
void SFTPModel::setHistory(const QStringList& back, const QStringList& forward)
{
    if (back == backStack_ && forward == forwardStack_)
        return;
    backStack_ = back;
    forwardStack_ = forward;
    Q_EMIT historyChanged();
}

void SFTPModel::setIdentity(const std::optional<RemoteIdentity>& identity)
{
    if (identity_ == identity)
        return;
    identity_ = identity;
    Q_EMIT identityChanged();
}

void SFTPModel::setFolderEntry(const std::optional<RemoteEntry>& entry)
{
    if (folderEntry_ == entry)
        return;
    folderEntry_ = entry;
    Q_EMIT folderEntryChanged();
}

// ---- Saved sites and passwords

QString SFTPModel::keychainAccount(const SFTPServer& server)
{
    // Destination and port are the whole key of a saved password. save compares this key to decide
    // whether an edited site still owns its old keyring entry.
    return server.destination() + u':' + QString::number(server.port);
}

// The key under which the journal keeps staging items of a server. Noting, settling and cleaning
// must all build it here, or a later connection would not find what an earlier upload left.
QString SFTPModel::stagingServer(const SFTPServer& server)
{
    return u"sftp://"_s + keychainAccount(server);
}

// Notes all staging items or none. If the third of three cannot be recorded, at is 2, the records
// 0 and 1 are taken back and the result is false; the upload then stops before anything is sent,
// so no record names an item that was never there.
bool SFTPModel::noteStaged(const SFTPServer& server, const QList<SFTPTransfers::UploadBatch::Staged>& staged)
{
    const QString journal = stagingServer(server);
    for (qsizetype at = 0; at < staged.size(); ++at) {
        if (StagingLeftovers::record(journal, staged[at].path))
            continue;
        for (qsizetype noted = 0; noted < at; ++noted)
            StagingLeftovers::settled(journal, staged[noted].path);
        return false;
    }
    return true;
}

// Closes the journal records of one upload batch. After a success every record goes; after a
// failure only those whose items removeStagingItems reports as gone, so the others can still be
// found at a later connection.
void SFTPModel::settleStaged(const SFTPServer& server, const QList<SFTPTransfers::UploadBatch::Staged>& staged,
                             bool sent)
{
    const QString journal = stagingServer(server);
    QStringList paths;
    for (const SFTPTransfers::UploadBatch::Staged& item : staged)
        paths.append(item.path);
    if (sent) {
        StagingLeftovers::settledAll(journal, paths);
    } else {
        // A cancel or a failure leaves nothing half sent: what the server
        // still answers for goes now.
        StagingLeftovers::settledAll(journal, removeStagingItems(server, paths));
    }
    // What the server does not answer for now waits for the next connection.
    StagingLeftovers::released(journal, paths);
}

// Needs no model, so the worker started in applyListing can finish even when the pane that
// connected has closed meanwhile. With nothing on record it returns before any contact with the
// server.
void SFTPModel::cleanStagingLeftovers(const SFTPServer& server)
{
    const QString journal = stagingServer(server);
    if (transferJournal().serverStagings(journal).isEmpty())
        return;
    StagingLeftovers::cleanAll(journal,
                               [&server](const QStringList& staging) { return removeStagingItems(server, staging); });
}

namespace {

// Deletes the staging item `name` of `folder` without a listing of the
// folder: as a file, else as a folder with everything inside. True once
// nothing is at that name; nothing once the server cannot be reached.
std::optional<bool> removeByName(const SFTPServer& server, const QString& folder, const QString& name)
{
    // The plain file is tried first because one short batch settles it. Only when rm fails for
    // another reason than a missing item or a lost connection is the name treated as a folder.
    const auto removed = run(server, {u"cd "_s + SFTPCommands::quotedDotted(folder),
                                      u"rm "_s + SFTPCommands::quotedDotted(name)});
    if (removed)
        return true;
    if (SSHFailure::isConnectionLoss(removed.error()))
        return std::nullopt;
    // The message may come from cd or from rm. In both cases nothing is at that name, which is all
    // the caller wants to know.
    if (removed.error().message.contains(u"No such file"_s))
        return true;
    // No listing gave this entry, so it is made up from the name. The kind is assumed to be folder
    // because rm has just failed on it, and it is what makes the walk look inside.
    RemoteEntry staged;
    staged.name = name;
    staged.kind = RemoteEntry::Kind::folder;
    const auto tree = SFTPTreeWalk::deleteRecursively({staged}, folder, server);
    if (tree)
        return tree->isEmpty(); // what sftp cannot be given stays, and so does the item
    if (SSHFailure::isConnectionLoss(tree.error()))
        return std::nullopt;
    // False means that the server answers but the item is still there: the caller keeps its record
    // and goes on with the next name. An empty answer instead makes the caller stop.
    return false;
}

} // namespace

// Returns the paths whose records may be struck off: deleted now, missing already, or not staging
// items at all. A path left out of the result stays on record. Paths are grouped by folder so that
// one listing and one rm batch can serve several items.
QStringList SFTPModel::removeStagingItems(const SFTPServer& server, const QStringList& paths)
{
    QStringList gone;
    QStringList folders;
    QHash<QString, QStringList> byFolder;
    for (const QString& path : paths) {
        // The check stands before every command, because these paths lead to deletions with
        // everything inside. One that lacks the staging form or cannot be written on a batch line
        // is reported as gone, which drops its record without touching the server.
        if (!StagingLeftovers::isStagingPath(path) || !SFTPCommands::fitsBatchLine(path)) {
            gone.append(path); // never ours to delete
            continue;
        }
        const QString folder = RemotePath::parent(path);
        // The hash has no order of its own; this list keeps the folders in the order in which they
        // were first met.
        if (!byFolder.contains(folder))
            folders.append(folder);
        byFolder[folder].append(path.section(u'/', -1));
    }
    for (const QString& folder : folders) {
        const QStringList& names = byFolder[folder];
        // What the folder's listing cannot tell goes by its name alone: a
        // folder that takes new entries but shows none, a name the listing
        // cannot show.
        QStringList byName;
        QStringList files;
        QList<RemoteEntry> trees;
        // One listing sorts the names into four groups: gone already, files for a single rm batch,
        // folders for the tree walk, and names that have to be tried one by one.
        const auto listed = run(server, {u"cd "_s + SFTPCommands::quotedDotted(folder), u"ls -la"_s});
        if (!listed) {
            // With the connection lost, each further folder would only fail as well. The loop
            // ends, and what was found gone so far is still reported.
            if (SSHFailure::isConnectionLoss(listed.error()))
                break;
            // A folder that is gone holds nothing.
            if (listed.error().message.contains(u"No such file"_s)) {
                for (const QString& name : names)
                    gone.append(RemotePath::join(folder, name));
                continue;
            }
            // A folder that refuses its listing may still allow deletions, so each name is tried
            // without one.
            byName = names;
        } else {
            const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(*listed);
            // One "ls -la" was sent, so one listing is expected. With any other number the output
            // cannot be matched to the folder, and its names stay on record instead of being taken
            // for gone.
            if (listings.size() != 1)
                continue;
            for (const QString& name : names) {
                const auto found = std::ranges::find_if(listings.first(),
                                                        [&](const RemoteEntry& entry) { return entry.name == name; });
                // This test has to come before the one for a missing name. A name the listing
                // cannot show is absent from it even while the item exists, and would otherwise be
                // struck off the record with the item left on the server.
                if (!SFTPListing::shows(name))
                    byName.append(name);
                else if (found == listings.first().end())
                    gone.append(RemotePath::join(folder, name));
                else if (found->kind == RemoteEntry::Kind::folder)
                    trees.append(*found);
                else
                    files.append(name);
            }
        }
        // The files count as gone only when the whole batch succeeded. After a failure some may
        // have been deleted already; they stay on record, and the next cleaning finds them missing
        // from the listing and reports them then.
        if (!files.isEmpty()) {
            QStringList lines{u"cd "_s + SFTPCommands::quotedDotted(folder)};
            for (const QString& name : files)
                lines.append(u"rm "_s + SFTPCommands::quotedDotted(name));
            if (run(server, lines).has_value())
                for (const QString& name : files)
                    gone.append(RemotePath::join(folder, name));
        }
        // The walk answers with the items it had to leave. Only an empty answer proves the trees
        // gone, so one item left behind keeps the records of all trees in this folder.
        if (!trees.isEmpty())
            if (const auto deleted = SFTPTreeWalk::deleteRecursively(trees, folder, server); deleted && deleted->isEmpty())
                for (const RemoteEntry& tree : trees)
                    gone.append(RemotePath::join(folder, tree.name));
        for (const QString& name : byName) {
            const std::optional<bool> removed = removeByName(server, folder, name);
            // An empty answer means the connection is lost. Unlike a plain false it ends the whole
            // run, since the remaining names and folders could not be reached either.
            if (!removed)
                return gone;
            if (*removed)
                gone.append(RemotePath::join(folder, name));
        }
    }
    return gone;
}

// The answer is called in any case, with nothing when no reader is installed. connect starts its
// key check from this answer and would wait forever without it.
void SFTPModel::savedPassword(const SFTPServer& server, QObject* receiver, SecretAnswer answer)
{
    if (const auto& read = services().readPassword)
        read(keychainAccount(server), receiver, std::move(answer));
    else
        answer(std::nullopt);
}

void SFTPModel::use(const SFTPServer& server)
{
    setServer(server);
    // Cleared before the lookup starts, so the password of the site shown before cannot be used
    // for the new one while the keyring is still being read.
    password_.clear();
    awaitSecret([server](QObject* receiver, SecretAnswer answer) { savedPassword(server, receiver, answer); },
                [this, server](const std::optional<QString>& saved) {
                    // Kept only while the form still shows the site and nothing was typed.
                    if (saved && server_ == server && password_.isEmpty()) {
                        // The server is the same as before, so setServer would stay silent; that
                        // is why the signal below is emitted by hand.
                        password_ = *saved;
                        // The form shows the password: let it read the model again.
                        Q_EMIT serverChanged(server_);
                    }
                });
}

// The site's name is copied now, because the keyring may answer after the form has moved on to
// another site and the message must still name the right one.
void SFTPModel::storePassword(const QString& password, const SFTPServer& server)
{
    if (const auto& write = services().writePassword)
        write(keychainAccount(server), password, this, [this, site = server.displayName()](bool confirmed) {
            if (!confirmed)
                tellKeyringUnconfirmed(passwordNotSavedText(site));
        });
}

void SFTPModel::removePassword(const SFTPServer& server)
{
    if (const auto& remove = services().removePassword)
        remove(keychainAccount(server), this, [this, site = server.displayName()](bool confirmed) {
            if (!confirmed)
                tellKeyringUnconfirmed(passwordNotRemovedText(site));
        });
}

// An empty password leaves the keyring alone: signing in by key, for example, does not delete a
// saved entry. With a password, savesPassword_ decides between writing it and removing an entry
// saved earlier.
void SFTPModel::storePassword(const SFTPServer& site)
{
    if (password_.isEmpty())
        return;
    if (savesPassword_)
        storePassword(password_, site);
    else
        removePassword(site);
}

void SFTPModel::remember(const SFTPServer& site)
{
    RecentSites::putFirst(recents_, site, recentLimit);
    writeRecents();
}

// Saving and signalling are kept together here, so that listeners reading the list on the signal
// and the stored settings agree.
void SFTPModel::writeRecents()
{
    RecentSites::save(recentServersKey, recents_);
    Q_EMIT recentsChanged();
}

// Saves an edited site in place of the old one. The old password goes only if the account key
// changed; with the same key the entry already belongs to the new site, and removing it would lose
// the password whenever the form holds none to write again.
void SFTPModel::save(const SFTPServer& site, const std::optional<SFTPServer>& replacing)
{
    if (replacing) {
        recents_.removeAll(*replacing);
        if (keychainAccount(*replacing) != keychainAccount(site))
            removePassword(*replacing);
    }
    remember(site);
    storePassword(site);
}

void SFTPModel::forget(const SFTPServer& site)
{
    removePassword(site);
    recents_.removeAll(site);
    writeRecents();
}

// ---- Connection and listing

void SFTPModel::connect()
{
    // A host of blanks only is no host: nothing is started and no message is shown.
    if (trimmedBlanks(server_.host).isEmpty())
        return;
    // One key check at a time: the earlier one is cancelled before its token is replaced, since
    // hostKeyTask_ holds only the latest.
    if (hostKeyTask_)
        hostKeyTask_->cancel();
    // Used on two paths: at once when a password is typed, else from the keyring's answer. In both
    // the password must be settled first, because this step puts it into the shared store.
    const auto checkHostKey = [this] {
        const QString label = server_.displayName();
        // The shared store is keyed by display name. An empty password removes the entry, so that
        // one left by an earlier try is not taken for this one.
        if (password_.isEmpty())
            SSHConnectionSharing::passwords().remove(label);
        else
            SSHConnectionSharing::passwords().insert(label, password_);
        setBusy(true);
        setError(std::nullopt);
        setStatus(localized(u"Checking the server's key…"_s));
        CancelToken token;
        hostKeyTask_ = token;
        runDetached<HostKeyStatus>(
            token, [check = services().checkHostKey, server = server_](const CancelToken&) { return check(server); },
            [this](const HostKeyStatus& status) { hostKeyChecked(status); });
    };
    // A password already in the model wins, and the keyring is not asked at all.
    if (!password_.isEmpty())
        return checkHostKey();
    setError(std::nullopt);
    // The account is noted before the wait, because the form may be edited while the keyring
    // answers.
    const QString account = keychainAccount(server_);
    awaitSecret([server = server_](QObject* receiver, SecretAnswer answer) { savedPassword(server, receiver, answer); },
                [this, account, checkHostKey](const std::optional<QString>& saved) {
                    // The saved password is taken only if nothing was typed meanwhile and the form
                    // still means the same account. The key check follows in either case, since a
                    // server may accept a key and need no password.
                    if (saved && password_.isEmpty() && keychainAccount(server_) == account)
                        password_ = *saved;
                    checkHostKey();
                });
}

// Takes over when the key check is done. Only an unknown key is put to the user; every other
// status goes straight on to open, whose batch then reports what stands in the way.
void SFTPModel::hostKeyChecked(const HostKeyStatus& status)
{
    setBusy(false);
    setStatus(std::nullopt);
    if (status.kind == HostKeyStatus::Kind::unknown) {
        // The question lets other events run while it is up, so server_ may change. The copy makes
        // sure that the answer is applied to the server that was named in the question.
        const SFTPServer asked = server_;
        QPointer<SFTPModel> guard(this);
        const HostKeyPrompt::Answer answer = HostKeyPrompt::confirmUnknownHostKey(alertPresenter, asked, status.key);
        if (!guard) // the window closed while the question was up
            return;
        // Accept goes on only once the key has been saved; if that fails, the error is shown and
        // no connection is tried. Connecting once passes the key line to the ssh options in place
        // of saving it through the prompt. Cancel simply returns, as busy and status were cleared
        // above.
        switch (answer) {
        case HostKeyPrompt::Answer::accept:
            if (const auto saved = HostKeyPrompt::trustHostKey(status.key.line); !saved) {
                setError(saved.error());
                return;
            }
            break;
        case HostKeyPrompt::Answer::connectOnce:
            SSHOptions::trustOnce(asked, status.key.line);
            break;
        case HostKeyPrompt::Answer::cancel:
            return;
        }
    }
    // The true says that this listing is part of connecting. applyListing then remembers the site
    // and stores the password, which thus happens only after the server has really answered with a
    // folder.
    open(server_.startPath, true, Move::navigate);
}

// The key check runs outside the model's current operation and has its own token, so both have to
// be cancelled. The status comes last, to replace the progress text.
void SFTPModel::cancel()
{
    if (hostKeyTask_)
        hostKeyTask_->cancel();
    cancelOperation();
    setBusy(false);
    setStatus(localized(u"Cancelled"_s));
}

// The common way to run lines for the pane: it replaces the current operation, shows the progress
// and sorts the result. failureText may give its own words for an error; when it is absent or has
// none, the general wording is used. onFailure gets the error itself, not those words.
void SFTPModel::runBatch(const QStringList& lines, const QString& progress,
                         std::function<void(const QString&)> onSuccess, std::function<void(const SFTPError&)> onFailure,
                         std::function<std::optional<QString>(const SFTPError&)> failureText)
{
    using Result = std::expected<QString, SFTPError>;
    cancelOperation();
    setBusy(true);
    setError(std::nullopt);
    setStatus(progress);
    startOperation<Result>(
        [run = services().runBatch, server = server_, lines](const CancelToken& cancel) {
            return run(server, lines, cancel);
        },
        [this, onSuccess = std::move(onSuccess), failureText = std::move(failureText)](const Result& result) {
            // Busy and status are reset before onSuccess is called, because that often starts the
            // next batch, such as a reload. The other way round, this line would clear the state
            // of the batch just started.
            setBusy(false);
            setStatus(std::nullopt);
            if (result)
                onSuccess(*result);
            else if (const std::optional<QString> said = failureText ? failureText(result.error()) : std::nullopt)
                setError(said);
            else
                setError(SSHFailure::lostOrMessage(result.error()));
        },
        [onFailure = std::move(onFailure)](const Result& result) {
            if (!result && onFailure)
                onFailure(result.error());
        });
}

// With no folder known, "pwd" takes the place of cd: it changes nothing, so the lines after it act
// in the login folder.
QString SFTPModel::cdLine() const
{
    return path_.isEmpty() ? u"pwd"_s : u"cd "_s + SFTPCommands::quoted(path_);
}

// A listing with no message to carry over.
void SFTPModel::open(const QString& path, bool connecting, Move move)
{
    list(path, connecting, move, std::nullopt);
}

// Lists a folder in one batch, or in two when some names need confirming, and gives the result to
// applyListing. runBatch clears the error at its start, so a message that must outlive the listing
// comes in as keptError and is set again once the listing has been applied.
void SFTPModel::list(const QString& path, bool connecting, Move move, const std::optional<QString>& keptError)
{
    QStringList lines;
    // An empty path sends no cd, and the listing shows the login folder. "pwd" comes before "ls
    // -la" in both cases, so the answer tells which folder was really listed.
    if (!path.isEmpty())
        lines.append(u"cd "_s + SFTPCommands::quoted(path));
    lines << u"pwd"_s << u"ls -la"_s;
    // Copied before the batch starts, so that the history gets the folder that was shown when the
    // user asked.
    const QString oldPath = path_;
    // A folder that is not there is named, in place of sftp's "stat remote:
    // …"; one the server would not let be read is said so, as every server
    // pane says it (never an empty listing).
    const auto worded = [path](const SFTPError& error) -> std::optional<QString> {
        // A refusal is looked for first. The wording for a missing folder needs a path to name, so
        // with an empty path the general message is left to runBatch.
        if (std::optional<QString> refused = SSHFailure::refusedFolder(error))
            return refused;
        return path.isEmpty() ? std::nullopt : SSHFailure::missingFolder(error, path);
    };
    runBatch(lines, localized(u"Loading…"_s), [this, path, oldPath, move, connecting, keptError](const QString& output) {
        SFTPListing::Folder listing = SFTPListing::folder(output);
        if (listing.unconfirmed.isEmpty()) {
            applyListing(output, path, oldPath, move, connecting, std::move(listing));
            if (keptError)
                setError(keptError);
            return;
        }
        // Names a line break may have made up: each is asked for on its own.
        const QString shown = remoteWorkingDirectory(output).value_or(path);
        // The second batch starts afresh and needs the folder as the server named it; the
        // requested path may be empty. Nothing of the first answer is applied yet: if this batch
        // fails, the pane keeps its former listing.
        runBatch(SFTPListing::confirmLines(shown, listing.unconfirmed), localized(u"Loading…"_s),
                 [this, output, listing, shown, path, oldPath, move, connecting, keptError](const QString& answers) {
                     SFTPListing::Folder checked = listing;
                     const QList<RemoteEntry> found = SFTPListing::confirmed(answers, shown, listing.unconfirmed);
                     // What the server did not confirm is named whole, line breaks and all.
                     checked.leftOut.append(SFTPListing::unconfirmedWhole(output, listing.unconfirmed, found));
                     checked.entries.append(found);
                     // The first output is passed on because the working directory is read from
                     // it. The entries come from the checked listing, so the output is not parsed
                     // for them again.
                     applyListing(output, path, oldPath, move, connecting, std::move(checked));
                     if (keptError)
                         setError(keptError);
                 });
    }, {}, worded);
}

// Takes over a listing that arrived, whichever move asked for it. History, path and entries change
// here and not when the request is made, so a failed listing leaves the pane where it was.
void SFTPModel::applyListing(const QString& output, const QString& requested, const QString& oldPath, Move move,
                             bool connecting, std::optional<SFTPListing::Folder> parsed)
{
    // Runs at the first listing after a connect or a disconnect. Later listings skip it, so a pane
    // is counted once however many folders it shows.
    if (!isConnected()) {
        const QString label = server_.displayName();
        // The label is kept because server_ may be edited while connected; disconnect must lower
        // the same count that was raised here.
        countedServer_ = label;
        connectionCounts()[label] += 1;
        masterHold_ = std::make_shared<SSHConnectionSharing::MasterHold>(server_);
        setConnected(true);
        // What uploads that lost this server left there goes now.
        if (!transferJournal().serverStagings(stagingServer(server_)).isEmpty())
            QThreadPool::globalInstance()->start([server = server_] { cleanStagingLeftovers(server); });
    }
    // The server's own answer to "pwd" is preferred to what was asked for. After an empty request
    // it is what gives path_ a real folder; the requested path serves only when the output names
    // none.
    const QString newPath = remoteWorkingDirectory(output).value_or(requested);

    QStringList back = backStack_;
    QStringList forward = forwardStack_;
    // An example: with /a and /b behind it and /c shown, going back to /b leaves /a in the back
    // stack and puts /c on the forward stack. Going forward is the mirror image.
    switch (move) {
    case Move::back:
        if (!back.isEmpty())
            back.removeLast();
        if (!oldPath.isEmpty())
            forward.append(oldPath);
        break;
    case Move::forward:
        if (!forward.isEmpty())
            forward.removeLast();
        if (!oldPath.isEmpty())
            back.append(oldPath);
        break;
    case Move::navigate:
        // A listing of the folder already shown is no step. reload uses this: it asks with
        // navigate too, and neither adds to the back stack nor loses the forward stack.
        if (!oldPath.isEmpty() && oldPath != newPath) {
            back.append(oldPath);
            forward.clear();
        }
        break;
    }
    setHistory(back, forward);
    SFTPListing::Folder listing = parsed ? std::move(*parsed) : SFTPListing::folder(output, false);
    // The entry of the folder itself is what folderIsReadOnly judges, so it is replaced with every
    // listing.
    setFolderEntry(listing.self);
    startIdentityLookup();

    QList<RemoteEntry> listed = std::move(listing.entries);
    // Staging items of uploads are no items of the user's and are hidden. Without this, another
    // pane could offer a half-sent file for download or deletion.
    listed.removeIf([](const RemoteEntry& entry) { return entry.name.startsWith(uploadStagingPrefix); });
    // Every name becomes a local path somewhere (downloads, edits): the
    // listing keeps only names of one item each.
    ListedNames::dropUnplain(listed, "sftp");
    // The items left out are named as the program shows names, not with
    // sftp's escapes.
    QStringList leftOut;
    leftOut.reserve(listing.leftOut.size());
    for (const QString& name : std::as_const(listing.leftOut))
        leftOut.append(SFTPListing::shownName(name));
    setEntries(RemoteEntry::sortForListing(std::move(listed)), leftOut);
    // The selection refers to the listing just replaced and would point at items that are no
    // longer shown.
    setSelection({});
    setPath(newPath);

    // Only now is it known that the server let the user in. Storing any earlier could put a
    // mistyped password over a good one in the keyring.
    if (connecting) {
        remember(server_);
        storePassword(server_);
    }
}

void SFTPModel::go(const QString& toPath)
{
    // Blanks around a typed path are dropped. With /srv shown, "docs" becomes /srv/docs and "/etc"
    // stays as it is; an empty text, or the folder already shown, does nothing.
    const QString typed = trimmedBlanks(toPath);
    // Each batch starts in the login folder: a relative path is taken from
    // the folder shown.
    const QString path = typed.isEmpty() || typed.startsWith(u'/') ? typed : RemotePath::join(path_, typed);
    if (!isConnected() || path.isEmpty() || path == path_)
        return;
    open(path, false, Move::navigate);
}

// Only asks for the folder. The stacks are changed in applyListing, so after a failed listing the
// same step can be tried again.
void SFTPModel::goBack()
{
    if (backStack_.isEmpty())
        return;
    const QString target = backStack_.last(); // a copy: the stacks change under a listing
    open(target, false, Move::back);
}

void SFTPModel::goForward()
{
    if (forwardStack_.isEmpty())
        return;
    const QString target = forwardStack_.last();
    open(target, false, Move::forward);
}

void SFTPModel::reload()
{
    // A copy for the same reason as in goBack: path_ is set again when the listing arrives.
    const QString shown = path_;
    open(shown, false, Move::navigate);
}

// The new model connects and is counted through its own first listing. connecting is false there,
// so the site is not remembered again and the keyring is not touched. password_ is not copied, so
// the copy must not be expected to know it.
std::shared_ptr<SFTPModel> SFTPModel::duplicate() const
{
    auto copy = std::make_shared<SFTPModel>();
    copy->server_ = server_;
    copy->savesPassword_ = savesPassword_;
    copy->alertPresenter = alertPresenter;
    copy->open(path_.isEmpty() ? server_.startPath : path_, false, Move::navigate);
    return copy;
}

// Brings the model back to its state before connect. The operation is cancelled first, and the
// count is lowered while isConnected still holds; the fields of the pane are emptied after that.
void SFTPModel::disconnect()
{
    cancelOperation();
    // The edits end with the connection: from here on, saving one of the local copies is no longer
    // watched for.
    for (const auto& edit : std::as_const(edits_))
        edit->stopWatching();
    edits_.clear();
    if (identityLookup_)
        identityLookup_->cancel();
    identityLookup_.reset();
    setIdentity(std::nullopt);
    setFolderEntry(std::nullopt);
    if (isConnected() && countedServer_) {
        QHash<QString, int>& counts = connectionCounts();
        // With two panes on a server the first to leave makes 2 into 1 and the password stays for
        // the other; the second makes it 0 and the password goes. A missing count is read as 1,
        // and max keeps the result from falling below zero.
        const int left = std::max(0, counts.value(*countedServer_, 1) - 1);
        counts[*countedServer_] = left;
        if (left == 0)
            SSHConnectionSharing::passwords().remove(server_.displayName());
    }
    // The master goes with its last pane, terminal or job.
    masterHold_.reset();
    countedServer_.reset();
    setBusy(false);
    setConnected(false);
    setEntries({});
    setPath(QString());
    setStatus(std::nullopt);
    setError(std::nullopt);
    setHistory({}, {});
}

// ---- Who is signed in

void SFTPModel::startIdentityLookup()
{
    // One lookup per connection. The token stays set after the lookup has ended, so one that found
    // nothing is not repeated for every folder opened; disconnect clears it.
    if (identity_ || identityLookup_)
        return;
    CancelToken token;
    identityLookup_ = token;
    runDetached<std::optional<RemoteIdentity>>(
        token, [lookUp = services().lookUpIdentity, server = server_](const CancelToken&) {
            return lookUp ? lookUp(server) : std::nullopt;
        },
        [this](const std::optional<RemoteIdentity>& identity) { setIdentity(identity); });
}

// Has three answers: true, false, and nothing when the listing gave no entry for the folder or its
// rights cannot be judged. Callers must not take "nothing" for writable or read-only.
std::optional<bool> SFTPModel::folderIsReadOnly() const
{
    if (!folderEntry_)
        return std::nullopt;
    switch (RemoteAccess::canModify(*folderEntry_, identity_).verdict) {
    case RemoteAccess::denied:
        return true;
    case RemoteAccess::allowed:
        return false;
    case RemoteAccess::unknown:
        break;
    }
    return std::nullopt;
}

bool SFTPModel::ensureCanChangeFolder()
{
    // Only a definite true refuses. When the rights are unknown the change is tried, and the
    // server has the last word.
    if (folderIsReadOnly() != true)
        return true;
    // folderEntry_ is set here, because folderIsReadOnly answers true only when there is an entry
    // to judge.
    setError(localizedFormat(u"You cannot change this folder (%@)."_s, {folderEntry_->permissionsSummary()}));
    return false;
}

std::optional<QString> SFTPModel::signedInName() const
{
    if (identity_) {
        // A set has no fixed order; sorting makes the same identity give the same name each time.
        // Names made of digits only are skipped, so "1000" and "anna" give "anna".
        QStringList names = identity_->users.values();
        names.sort();
        for (const QString& name : std::as_const(names))
            if (!name.isEmpty() && !std::ranges::all_of(name, [](QChar c) { return c.isDigit(); }))
                return name;
    }
    // The name in the site's settings is the second choice, for when the lookup has not answered
    // or brought numbers only.
    if (!server_.user.isEmpty())
        return server_.user;
    return std::nullopt;
}

// ---- File operations

bool SFTPModel::requestNewFolder()
{
    // The result tells whether the request was dealt with, not whether a folder may be made: it is
    // also true when ensureCanChangeFolder refused and showed its message.
    if (!isConnected() || isBusy())
        return false;
    if (ensureCanChangeFolder())
        Q_EMIT newFolderRequested();
    return true;
}

void SFTPModel::createFolder(const QString& named)
{
    const QString name = trimmedBlanks(named);
    // A slash would make the text a path and create the folder somewhere else than in the one
    // shown.
    if (name.isEmpty() || name.contains(u'/'))
        return;
    if (!ensureCanChangeFolder())
        return;
    runBatch({cdLine(), u"mkdir "_s + SFTPCommands::quotedDotted(name)}, localized(u"Creating folder…"_s),
             [this](const QString&) { reload(); });
}

// Fetches the selection into a staging folder within the destination; finishDownload then moves
// what arrived into place. Each way out after the folder has been made must remove it or pass it
// on.
void SFTPModel::downloadSelection()
{
    const std::optional<QUrl> destination = destinationFolder ? destinationFolder() : std::nullopt;
    if (!destination || !destination->isLocalFile()) {
        setError(localized(u"Open an explorer window to choose where downloads go."_s));
        return;
    }
    QStringList names;
    for (const RemoteEntry& entry : selectedEntries())
        names.append(entry.name);
    if (names.isEmpty())
        return;
    // The name is new for each download, so two downloads into one destination do not share a
    // folder, and the leading dot hides it from ordinary listings.
    const QString temporary = QDir(destination->toLocalFile())
                                  .filePath(u".vorel-sftp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Mode 0700 keeps other users out while the files arrive. mkdir also fails when something is
    // already at that name, so a folder made by someone else is never taken over.
    if (::mkdir(FileOps::encodePath(temporary).constData(), 0700) != 0) {
        setError(stagingRefusal(errno, FileOps::encodePath(destination->toLocalFile())));
        return;
    }
    // The record lets a later run know of the folder if the program ends in mid-download. Failing
    // to write it is only logged, and the download goes on.
    if (!transferJournal().recordPartialCopy(QUrl::fromLocalFile(temporary)))
        qWarning("sftp: the download folder could not be recorded in the transfer journal");
    const std::optional<QStringList> lines = SFTPCommands::downloadBatch(names, path_, temporary);
    // No lines means that a name could not be written into a batch. The folder was made just
    // before, so it has to be removed on this path too.
    if (!lines) {
        removeDownloadFolder(temporary);
        setError(SFTPModel::lineBreakRefusal());
        return;
    }
    const QUrl to = *destination;
    // Filled in before the worker starts, while path_ and server_ still describe the folder the
    // items come from; the pane may show another one by the time they land.
    DownloadLanding landing;
    landing.staging = QUrl::fromLocalFile(temporary);
    landing.serverFolder = server_.displayName() + u':' + path_;
    landing.title = localizedFormat(u"Download %ld items from %@"_s, {qlonglong(names.size()), server_.displayName()});
    // Each item arrives or fails on its own.
    using Result = std::expected<QList<SFTPItemDownload::Failed>, SFTPError>;
    cancelOperation();
    setBusy(true);
    setError(std::nullopt);
    setStatus(localizedFormat(u"Downloading %ld items…"_s, {qlonglong(names.size())}));
    startOperation<Result>(
        [run = services().runBatch, server = server_, names, lines = *lines](const CancelToken& cancel) {
            // Receives the full batch together with the names, so it can tell item by item what
            // failed. Only an error that concerns the whole download comes back as a failed
            // result.
            return SFTPItemDownload::download<SFTPError>(
                names, lines, [&](const QStringList& batch) { return run(server, batch, cancel); },
                [&](const SFTPError& error) { return SFTPItemDownload::lineFailure(error, cancel); });
        },
        [this, temporary, to, landing](const Result& result) {
            setBusy(false);
            setStatus(std::nullopt);
            if (!result) {
                setError(SSHFailure::lostOrMessage(result.error()));
                return;
            }
            finishDownload(temporary, to, landing, *result);
        },
        [temporary](const Result& result) {
            // A download that failed as a whole is cleared here. After a result with items, the
            // folder belongs to finishDownload and must stay.
            if (!result)
                removeDownloadFolder(temporary);
        });
}

// Moves what arrived from the staging folder to the destination through the queue. Failed items
// are removed and named first, so the others can still land.
void SFTPModel::finishDownload(const QString& temporary, const QUrl& destination, const DownloadLanding& landing,
                               const QList<SFTPItemDownload::Failed>& failed)
{
    // What a failed item left (part of a file or folder) never lands.
    QStringList failedNames;
    QStringList reasons;
    for (const SFTPItemDownload::Failed& item : failed) {
        failedNames.append(item.name);
        reasons.append(item.reason);
        // The name comes from the server and is joined to a local path for a recursive removal.
        // One that is not a single plain name is not used, so it cannot lead out of the staging
        // folder.
        if (BytePath::isPlainName(QStringView(item.name)))
            (void)FileOps::removeRecursive(FileOps::encodePath(QDir(temporary).filePath(item.name)));
    }
    if (!failed.isEmpty())
        setError(RemoteFolderModel::notDownloadedText(failedNames, reasons));
    // What to move is read from the disk and not from the selection, because only the disk tells
    // what arrived. A folder that cannot be read counts as empty.
    const QStringList found = FileOps::childNames(temporary).value_or(QStringList());
    if (found.isEmpty()) {
        removeDownloadFolder(temporary);
        return;
    }
    QList<QUrl> sources;
    for (const QString& name : found)
        sources.append(QUrl::fromLocalFile(QDir(temporary).filePath(name)));
    auto plan = TransferPlanner::plan(TransferKind::move, sources, destination);
    if (!plan) {
        // The items arrived but cannot be moved into place: say why.
        removeDownloadFolder(temporary);
        setError(transferErrorMessage(plan.error()));
        return;
    }
    // An item of the same name at the destination is kept beside the new one, so the download
    // replaces nothing and needs no question.
    plan->resolveConflicts(ConflictResolution::keepBoth);
    const auto& queue = services().queueLocalMove;
    // With no queue installed nothing can be moved into place, and the items go with the staging
    // folder.
    if (!queue) {
        removeDownloadFolder(temporary);
        return;
    }
    // The folder still holds the items now, so its removal is handed to the queue along with the
    // plan and not done here. The function holds the path alone and does not need the model.
    queue(*plan, landing, [temporary] { removeDownloadFolder(temporary); });
    setStatus(joinSentences(
        {localizedFormat(u"Downloaded %ld items to %@"_s, {qlonglong(found.size()), downloadPlace(destination)}),
         outOfSightText(destination)}));
}

// Asks about names already on the server, then plans, notes, sends and settles the batch on a
// worker. The order on the worker matters: the staging items must be on record before the first
// line that creates one is sent.
void SFTPModel::upload(const QList<QUrl>& items)
{
    if (!isConnected() || items.isEmpty())
        return;
    if (!ensureCanChangeFolder())
        return;
    // Serves twice: for the question about replacing, and for the batch planner, which needs the
    // kind of each item already there.
    QHash<QString, RemoteEntry::Kind> replacing;
    for (const RemoteEntry& entry : entries())
        replacing.insert(entry.name, entry.kind);
    QStringList conflicting;
    for (const QUrl& url : items)
        if (replacing.contains(url.fileName()))
            conflicting.append(url.fileName());
    if (!conflicting.isEmpty()) {
        Alert alert;
        alert.message = localizedFormat(u"%ld items already exist on the server"_s, {qlonglong(conflicting.size())});
        // Names the first eight at most, to keep the question short; the message above gives the
        // full number.
        alert.informativeText = oneLineNames(conflicting.mid(0, 8));
        alert.buttons = {localized(u"Replace"_s), localized(u"Cancel"_s)};
        QPointer<SFTPModel> guard(this);
        // Without a presenter the answer is -1, which counts as Cancel; only 0, the first button,
        // replaces anything. The model may be gone after the question, so guard is tested before
        // any member is used again.
        const int answer = alertPresenter ? alertPresenter(alert) : -1;
        if (!guard || answer != 0)
            return;
    }
    QList<SFTPTransfers::UploadItem> uploads;
    for (const QUrl& url : items)
        uploads.append(SFTPTransfers::UploadItem{url.toLocalFile(), url.fileName()});
    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTime());
    // The batch is planned on the worker: folders on both sides are listed
    // there to be merged.
    using Result = std::expected<SFTPTransfers::UploadBatch, QString>;
    const qlonglong count = items.size();
    // The folder of the first item. It is used after the upload to shorten the paths of items that
    // were left out.
    const QString from = QFileInfo(items.first().toLocalFile()).path();
    setBusy(true);
    setError(std::nullopt);
    setStatus(localizedFormat(u"Uploading %ld items…"_s, {count}));
    startOperation<Result>(
        [run = services().runBatch, server = server_, uploads, into = path_, replacing,
         stamp](const CancelToken& cancel) -> Result {
            // The planner expects plain text for errors, so the wording for a lost connection is
            // chosen here, while the error still has its kind.
            const SFTPTransfers::BatchRun batchRun = [&](const QStringList& lines) -> std::expected<QString, QString> {
                const std::expected<QString, SFTPError> listed = run(server, lines, cancel);
                if (!listed)
                    return std::unexpected(SSHFailure::lostOrMessage(listed.error()));
                return *listed;
            };
            const auto batch =
                SFTPTransfers::uploadBatch(uploads, into, replacing, stamp, SFTPTransfers::folderLister(batchRun));
            if (!batch)
                return std::unexpected(batch.error());
            // If the records cannot be written, nothing is sent: a connection lost during such an
            // upload would leave staging items that no later cleaning could find.
            if (!noteStaged(server, batch->staged))
                return std::unexpected(localized(u"The list of interrupted transfers could not be written."_s));
            const auto sent = run(server, batch->lines, cancel);
            // Settled before the errors are looked at, so that every kind of failure below has its
            // staging items cleaned up, and not only those handled last.
            settleStaged(server, batch->staged, sent.has_value());
            // The plain rename refused a name another program took after
            // the listing; its staging item is gone.
            if (!sent)
                if (const auto refused = SFTPEcho::refusedRename(sent.error().output, sent.error().message);
                    refused && batch->places.contains(*refused))
                    return std::unexpected(RemoteFolderModel::takenMeanwhileText(batch->places.value(*refused)));
            if (!sent) {
                // Names the user's file that the server could not write, in place of its staging
                // path. A lost connection keeps its own message, because there the file is not
                // what went wrong.
                if (const std::optional<QString> unwritten = unwrittenUploadText(batch->stagedItems, sent.error().message);
                    unwritten && !SSHFailure::isConnectionLoss(sent.error()))
                    return std::unexpected(*unwritten);
                return std::unexpected(SSHFailure::lostOrMessage(sent.error()));
            }
            return *batch;
        },
        [this, count, from](const Result& result) {
            setBusy(false);
            setStatus(std::nullopt);
            if (!result) {
                setError(result.error());
                return;
            }
            // All was sent only when both lists are empty: leftOut has what could not be given to
            // sftp, and failed has files that could not be read.
            if (result->leftOut.isEmpty() && result->failed.isEmpty()) {
                setStatus(localizedFormat(u"Uploaded %ld items"_s, {count}));
                reload();
                return;
            }
            // The folder is listed again as it now is; what was not sent stays
            // in view: the files that could not be read, then what was left out.
            QStringList unsent;
            for (const SFTPTransfers::UploadBatch::Unsent& file : result->failed)
                unsent.append(file.path);
            QStringList sentences;
            if (!unsent.isEmpty())
                sentences.append(RemoteFolderModel::failedUploadText(unsent, result->failed.front().reason, true));
            if (!result->leftOut.isEmpty())
                sentences.append(notUploadedText(result->leftOut, result->unshown, from));
            const QString note = joinSentences(sentences);
            setError(note);
            // The note is passed along although it was set just above, since the listing clears
            // the error when it starts.
            list(path_, false, Move::navigate, note);
        });
}

// The server's message names the staging path. It is looked up among the staged items to find the
// user's own; when the failure is of another kind, or the path is none of theirs, the answer is
// empty and the caller uses its general text.
std::optional<QString> SFTPModel::unwrittenUploadText(const QHash<QString, QString>& stagedItems,
                                                      const QString& failure)
{
    const std::optional<QString> path = SSHFailure::unwrittenServerFile(failure);
    const std::optional<QString> item = path ? SFTPTransfers::userItem(stagedItems, *path) : std::nullopt;
    if (!item)
        return std::nullopt;
    return RemoteFolderModel::failedUploadText({*item}, SSHFailure::notSavedOnServerMessage(), false);
}

QString SFTPModel::unshownText(QStringList paths, const QString& from)
{
    paths.sort();
    QStringList escaped;
    // The first place is held free for the sentence about names the listing cannot show. It is
    // built last, when all such names are known, but is to be read first.
    QStringList sentences{QString()};
    // The slash at the end keeps the match to whole folder names: from /srv the path /srv/a/b is
    // shown as a/b, while /srv2/x stays whole.
    const QString below = from.endsWith(u'/') ? from : from + u'/';
    for (const QString& path : std::as_const(paths)) {
        const QString shown =
            SFTPListing::shownName(!from.isEmpty() && path.startsWith(below) ? path.mid(below.size()) : path);
        // The two kinds are worded apart: names with a line break get a sentence each, while the
        // others are collected into one list.
        if (!path.contains(u'\n')) {
            escaped.append(shown);
            continue;
        }
        sentences.append(localizedFormat(u"“%@” cannot be sent with sftp: its name holds a line break."_s, {shown}));
    }
    if (!escaped.isEmpty())
        sentences.front() = leftOutText(escaped);
    return joinSentences(sentences);
}

// Built like unshownText, with the first sentence filled in at the end, but for items that did
// arrive. The paths are shown whole, as no folder is given to shorten them by.
QString SFTPModel::keptOriginalsText(QStringList paths)
{
    paths.sort();
    QStringList escaped;
    QStringList sentences{QString()};
    for (const QString& path : std::as_const(paths)) {
        const QString shown = SFTPListing::shownName(path);
        if (!path.contains(u'\n')) {
            escaped.append(shown);
            continue;
        }
        sentences.append(localizedFormat(
            u"“%@” arrived, but its original stays on the server, as sftp cannot be given a name with a line break."_s,
            {shown}));
    }
    if (!escaped.isEmpty())
        sentences.front() = localizedFormat(
            u"%ld items arrived, but their originals stay on the server, as its listing cannot show their names: %@"_s,
            {qlonglong(escaped.size()), ItemNameList::shown(escaped)});
    return joinSentences(sentences);
}

void SFTPModel::rename(const RemoteEntry& entry, const QString& to)
{
    const std::optional<QString> name = RemoteName::validated(to);
    // A name that is not valid, or the one the item already has, ends here without a message and
    // without asking the server.
    if (!name || *name == entry.name)
        return;
    if (!ensureCanChangeFolder())
        return;
    // A first look at the listing on screen spares a round trip. It may be out of date, which is
    // why the worker also asks for a rename that refuses a taken name.
    if (std::ranges::any_of(entries(), [&](const RemoteEntry& listed) { return listed.name == *name; })) {
        setError(localizedFormat(u"“%@” already exists on the server."_s, {*name}));
        return;
    }
    // Whether the rename went (false: another user gave the name to an item
    // of theirs after the listing, which the folder listed again shows).
    using Result = std::expected<bool, QString>;
    cancelOperation();
    setBusy(true);
    setError(std::nullopt);
    setStatus(localized(u"Renaming…"_s));
    startOperation<Result>(
        [run = services().runBatch, server = server_, cd = cdLine(), folder = path_, from = entry.name, to = *name,
         caseOnly = entry.name.compare(*name, Qt::CaseInsensitive) == 0](const CancelToken& cancel) -> Result {
            using SFTPCommands::quotedDotted;
            const QString names = quotedDotted(from) + u' ' + quotedDotted(to);
            // "rename -l" asks for the plain rename, which refuses a name
            // another user gave an item after the listing (sftp's default
            // replaces it). Its refusal gives no reason: the listing tells.
            const auto renamed = run(server, {cd, u"rename -l "_s + names}, cancel);
            if (renamed)
                return true;
            const QString failure = SSHFailure::lostOrMessage(renamed.error());
            // After a cancel or a lost connection there is no use in asking the server what it
            // holds, so the first failure is reported.
            if (cancel.isCancelled() || SSHFailure::isConnectionLoss(renamed.error()))
                return std::unexpected(failure);
            // The answer decides what the refusal meant: true is a taken name and false a free
            // one. For "photo.jpg" to "Photo.jpg", false lets sftp's own rename try; "nothing"
            // does not, because that rename could replace an item nobody has seen.
            const std::optional<bool> held = sftpFolderHolds(run, server, folder, to, cancel);
            if (held == true)
                return false;
            // A server that ignores case refuses a name that differs only in
            // case from the item's own; with nothing of exactly that name
            // there, sftp's own rename goes.
            if (!caseOnly || held != false)
                return std::unexpected(failure);
            if (const auto plain = run(server, {cd, u"rename "_s + names}, cancel); !plain)
                return std::unexpected(SSHFailure::lostOrMessage(plain.error()));
            return true;
        },
        [this](const Result& result) {
            setBusy(false);
            setStatus(std::nullopt);
            if (!result) {
                setError(result.error());
                return;
            }
            if (*result) {
                reload();
                return;
            }
            // The listing is fetched again so that the item which took the name comes into view
            // together with the message.
            list(path_, false, Move::navigate, RemoteName::takenOnServer());
        });
}

// Deletes the chosen items with all they hold, after a question. The entries are copied first, so
// a listing that changes while the question is up does not change what is deleted.
void SFTPModel::deleteSelection()
{
    const QList<RemoteEntry> chosen = selectedEntries();
    if (chosen.isEmpty() || isBusy())
        return;
    if (!ensureCanChangeFolder())
        return;
    // The walk joins names to this folder. If it is not a full path they could mean items
    // elsewhere, so nothing is deleted.
    if (!path_.startsWith(u'/')) {
        setError(localized(u"The remote folder is unknown; refresh and try again."_s));
        return;
    }
    Alert alert;
    alert.message = chosen.size() == 1
        ? localizedFormat(u"Delete “%@” from the server?"_s, {oneLineText(chosen.first().name)})
        : localizedFormat(u"Delete %ld items from the server?"_s, {qlonglong(chosen.size())});
    alert.informativeText = localized(u"Folders are deleted with everything inside. This cannot be undone."_s);
    alert.buttons = {localized(u"Delete"_s), localized(u"Cancel"_s)};
    QPointer<SFTPModel> guard(this);
    // As in upload, a missing presenter counts as Cancel, so nothing is deleted unasked.
    const int answer = alertPresenter ? alertPresenter(alert) : -1;
    if (!guard || answer != 0)
        return;
    using Result = std::expected<QStringList, SFTPError>;
    setBusy(true);
    setError(std::nullopt);
    setStatus(localized(u"Deleting…"_s));
    const qlonglong count = chosen.size();
    startOperation<Result>(
        [chosen, in = path_, server = server_](const CancelToken& cancel) {
            return SFTPTreeWalk::deleteRecursively(chosen, in, server, cancel);
        },
        [this, count, in = path_](const Result& result) {
            setBusy(false);
            // The list holds items that were left, so success needs both a result and an empty
            // list.
            if (result && result->isEmpty()) {
                setStatus(localizedFormat(u"Deleted %ld items"_s, {count}));
                reload();
            } else {
                // The folder as it now is: what went before the failure, or
                // beside an item another program replaced or one sftp
                // cannot be given, is gone.
                setStatus(std::nullopt);
                // Two endings share the path below: some items could not be given to sftp, or the
                // walk failed. Either way the message goes with the new listing, which shows what
                // is still there.
                const QString note = result ? unshownText(*result, in) : SSHFailure::lostOrMessage(result.error());
                setError(note);
                list(path_, false, Move::navigate, note);
            }
        });
}

// ---- Opening and editing

std::expected<QString, QString> SFTPModel::makeEditFolder()
{
    const QString base = AppPaths::cacheHome() + u"/VorelRuduzova/SFTP"_s;
    if (!QDir().mkpath(base))
        return std::unexpected(PlatformError::posix(errno, base).localizedDescription());
    // Each opened file gets a folder of its own, so it can keep its name: two files called
    // "notes.txt" from different server folders do not meet.
    const QString folder = base + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(FileOps::encodePath(folder).constData(), 0700) != 0)
        return std::unexpected(PlatformError::posix(errno, folder).localizedDescription());
    ::chmod(FileOps::encodePath(folder).constData(), 0700); // past the umask
    return folder;
}

void SFTPModel::openEntry(const RemoteEntry& entry, bool inEditor)
{
    const QString remotePath = RemotePath::join(path_, entry.name);
    // Everything that is not a plain file is opened as a folder, links included; if the server
    // cannot enter it, the listing fails with its message.
    if (entry.kind != RemoteEntry::Kind::file) {
        open(remotePath, false, Move::navigate);
        return;
    }
    // The name becomes a local path below: one plain name only.
    if (!BytePath::isPlainName(QStringView(entry.name)))
        return;
    const bool readOnly = RemoteAccess::canModify(entry, identity_).verdict == RemoteAccess::denied;
    // A file already being edited is not fetched again, as that could overwrite changes not yet
    // uploaded. Its local copy is just brought up once more.
    if (const auto found = edits_.constFind(remotePath); found != edits_.cend()) {
        openLocal(QUrl::fromLocalFile((*found)->local()), inEditor);
        return;
    }
    const std::expected<QString, QString> folder = makeEditFolder();
    if (!folder) {
        setError(folder.error());
        return;
    }
    const QString local = *folder + u'/' + entry.name;
    // Both paths are full, so no cd is needed. "-p" keeps the file's times and permission bits on
    // the local copy.
    runBatch({u"get -p "_s + SFTPCommands::quoted(remotePath) + u' ' + SFTPCommands::quoted(local)},
             localizedFormat(u"Opening “%@”…"_s, {entry.name}),
             [this, readOnly, local, inEditor, entry, remotePath](const QString&) {
                 finishOpening(readOnly, local, inEditor, entry, remotePath);
             });
}

void SFTPModel::finishOpening(bool readOnly, const QString& local, bool inEditor, const RemoteEntry& entry,
                              const QString& remotePath)
{
    // No RemoteEdit is made for such a file: nothing watches the copy and nothing is uploaded. It
    // is not entered in edits_ either, so opening it again fetches it anew. Mode 0444 lets the
    // editor show that it is read-only.
    if (readOnly) {
        ::chmod(FileOps::encodePath(local).constData(), 0444);
        openLocal(QUrl::fromLocalFile(local), inEditor);
        setStatus(localizedFormat(u"“%@” is read-only for you on the server (%@); changes are not uploaded."_s,
                                  {entry.name, entry.permissionsSummary()}));
        return;
    }
    QPointer<SFTPModel> guard(this);
    // The digest is taken here, before any program opens the file, so it describes the content as
    // it was downloaded. The edit reaches the model only through guard, because it may still
    // report after the pane has closed.
    auto edit = std::make_shared<RemoteEdit>(
        local, server_, remotePath, FileDigest::sha256Hex(FileOps::encodePath(local)),
        [guard](const std::optional<QString>& status, const std::optional<QString>& error) {
            if (!guard)
                return;
            guard->setStatus(status);
            guard->setError(error);
        },
        [guard](const Alert& alert) { return guard && guard->alertPresenter ? guard->alertPresenter(alert) : -1; },
        services().runBatch, services().digestServerFile);
    edit->onSaved = [guard](const QString& savedPath, const RemoteEntry& saved) {
        if (guard)
            guard->showSavedEntry(savedPath, saved);
    };
    // Entered and watched before the editor opens, so that even a quick first save is noticed and
    // a second opening finds this edit.
    edits_.insert(remotePath, edit);
    edit->startWatching(editCheckInterval);
    openLocal(QUrl::fromLocalFile(local), inEditor);
    setStatus(localizedFormat(u"Editing “%@”: saving it uploads it to the server."_s, {entry.name}));
}

// Puts one saved file into the listing without asking the server again, which also keeps the
// selection. It does so only while the pane still shows that folder, and staging items stay hidden
// here as in applyListing.
void SFTPModel::showSavedEntry(const QString& savedPath, const RemoteEntry& saved)
{
    if (!isConnected() || RemotePath::parent(savedPath) != path_ || saved.name.startsWith(uploadStagingPrefix))
        return;
    QList<RemoteEntry> listed = entries();
    const auto found =
        std::ranges::find_if(listed, [&](const RemoteEntry& entry) { return entry.name == saved.name; });
    // A file that is not in the listing, perhaps deleted on the server meanwhile, is added.
    // Sorting afterwards puts it where a full listing would.
    if (found != listed.end())
        *found = saved;
    else
        listed.append(saved);
    setEntries(RemoteEntry::sortForListing(listed));
}

// The default program comes first unless an editor was asked for. If none is installed as a
// service, or it reports failure, the text editor is used instead.
void SFTPModel::openLocal(const QUrl& file, bool inEditor)
{
    const Services& with = services();
    if (!inEditor && with.openWithDefaultProgram && with.openWithDefaultProgram(file))
        return;
    if (with.openInTextEditor)
        with.openInTextEditor(file);
}

// ---- Permissions

PermissionRequest SFTPModel::permissionRequest(const QList<RemoteEntry>& entries) const
{
    PermissionRequest request;
    std::optional<RemoteEntry> blocking;
    // The first entry the user may not change is enough for the warning. While the identity is
    // unknown there is nothing to judge by, and no warning is given.
    if (identity_)
        for (const RemoteEntry& entry : entries)
            if (!identity_->mayChangeMode(entry)) {
                blocking = entry;
                break;
            }
    request.subject = entries.size() == 1 ? u"“"_s + entries.first().name + u"”"_s
                                          : localizedFormat(u"%ld items"_s, {qlonglong(entries.size())});
    // The form starts from the first entry, also when several are chosen; 0644 stands only when
    // there is no entry or its permission text cannot be read.
    request.mode = 0644;
    if (!entries.isEmpty())
        if (const std::optional<int> mode = PermissionMode::modeFromSymbolic(entries.first().permissions))
            request.mode = *mode;
    request.owner = entries.isEmpty() ? u"?"_s : entries.first().owner;
    request.group = entries.isEmpty() ? u"?"_s : entries.first().group;
    request.hasFolders = std::ranges::any_of(entries, [](const RemoteEntry& entry) {
        return entry.kind == RemoteEntry::Kind::folder;
    });
    if (identity_)
        for (const RemoteIdentity::Group& group : identity_->memberships)
            request.groups.append(GroupChoice{group.name + u" ("_s + group.id + u')', group.id});
    // sftp's chgrp takes a group number and no name. That is why the choices above carry the id as
    // their value and show the name only in the label.
    request.groupMustBeNumber = true;
    if (blocking)
        request.warning = localizedFormat(
            u"Only the owner (%@) or root can change this on the server; you are signed in as someone else."_s,
            {blocking->owner});
    request.canTryAnyway = false;
    return request;
}

// Works in three stages: look at each chosen item again, walk the folders if the change goes
// deeper, then change. The change is made by a shell on the server where there is one, else by an
// sftp batch. Items found otherwise are left alone and named.
void SFTPModel::applyPermissions(const QList<RemoteEntry>& entries, const PermissionChange& change)
{
    if (!change.mode && !change.group)
        return;
    // The paths are built from this folder, so they have to be full ones.
    if (!path_.startsWith(u'/'))
        return;
    QList<RemoteEntry> chosen;
    for (const RemoteEntry& entry : entries)
        if (entry.kind != RemoteEntry::Kind::link) // a link's mode is never changed
            chosen.append(entry);
    if (chosen.isEmpty())
        return;
    // How many paths were changed, and the sentences naming the chosen items
    // left alone because the server lists them otherwise now.
    struct Applied {
        qsizetype changed = 0;
        QStringList leftAlone;
    };
    using Result = std::expected<Applied, SFTPError>;
    setBusy(true);
    setError(std::nullopt);
    setStatus(localized(u"Changing permissions…"_s));
    startOperation<Result>(
        [chosen, change, folder = path_, run = services().runBatch, inFolder = services().runInFolder,
         server = server_](const CancelToken& cancel) -> Result {
            // Right before the change: each chosen item as the server lists
            // it now. One that is a link now, of another kind or gone is left
            // alone and named.
            const auto listed = run(server, {u"cd "_s + SFTPCommands::quoted(folder), u"ls -la"_s}, cancel);
            if (!listed)
                return std::unexpected(listed.error());
            const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(*listed);
            // Without exactly one listing the items cannot be checked, and unchecked items are not
            // changed.
            if (listings.size() != 1)
                return std::unexpected(
                    SFTPError::failed(localized(u"Could not list every folder; nothing was changed."_s)));
            Applied applied;
            QStringList folders;
            QStringList files;
            QStringList folderNames;
            QStringList fileNames;
            for (const RemoteEntry& entry : chosen) {
                const auto now = std::ranges::find_if(listings.first(),
                                                      [&](const RemoteEntry& e) { return e.name == entry.name; });
                if (now != listings.first().end() && now->kind == RemoteEntry::Kind::link)
                    applied.leftAlone.append(Permissions::replacedByLinkText(entry.name));
                else if (now == listings.first().end() || now->kind != entry.kind)
                    applied.leftAlone.append(Permissions::replacedText(entry.name));
                else {
                    // Paths and bare names are kept side by side: sftp works with the paths, and
                    // the steps run inside the folder work with the names. The order of
                    // folderNames matters, because the answer points into it by index.
                    const bool isFolder = entry.kind == RemoteEntry::Kind::folder;
                    (isFolder ? folders : files) << RemotePath::join(folder, entry.name);
                    (isFolder ? folderNames : fileNames) << entry.name;
                }
            }
            // If every chosen item turned out to be different, the result is just the list of
            // those left alone, and no change is sent.
            QStringList paths = folders + files;
            if (paths.isEmpty())
                return applied;
            // The folders the walk found below the chosen ones.
            QStringList walkedFolders;
            // Found below the chosen folders, the items whose names the
            // listing cannot show and the recursion takes (a folder of
            // them for its files too, which cannot be reached; a link's
            // mode is never changed).
            QStringList unshown;
            if (change.recursion && !folders.isEmpty()) {
                // Enters no folder a link took the place of.
                const auto tree = SFTPTreeWalk::list(folders, server, cancel);
                if (!tree)
                    return std::unexpected(tree.error());
                walkedFolders = tree->folders;
                // The chosen items are in paths already and are changed whatever the recursion
                // says; it only decides what is added from below them.
                switch (*change.recursion) {
                case PermissionRecursion::all:
                    paths += tree->folders + tree->files;
                    break;
                case PermissionRecursion::files:
                    paths += tree->files;
                    break;
                case PermissionRecursion::folders:
                    paths += tree->folders;
                    break;
                }
                for (const RemoteEntry& item : tree->unshown)
                    if (item.kind == RemoteEntry::Kind::folder
                        || (item.kind == RemoteEntry::Kind::file && *change.recursion != PermissionRecursion::folders))
                        unshown.append(item.name);
            }
            // Where the server runs a shell, from inside each chosen folder
            // (checked to be that folder), by tools that follow no link
            // they meet; a folder that is elsewhere now is left alone.
            if (inFolder) {
                const QList<SSHFolderSteps::Step> steps = SSHFolderSteps::permissionSteps(
                    folderNames, fileNames, change.mode, change.group, change.recursion);
                // An empty answer means the steps could not be run this way, and the code goes on
                // to the sftp batch. A failure inside the answer is final and is not tried again
                // by the other way.
                if (const auto inside = inFolder(server, folder, steps, cancel)) {
                    if (!*inside)
                        return std::unexpected(inside->error());
                    if ((*inside)->topMoved)
                        return std::unexpected(SFTPError::failed(
                            localizedFormat(u"“%@” is a link now; nothing was changed."_s, {folder})));
                    // What was changed, as the server counted it (not what
                    // a folder another program swapped since used to hold).
                    applied.changed = (*inside)->counted;
                    // One item can be reported for several reasons or more than once; each
                    // sentence is kept only the first time.
                    const auto leave = [&applied](const QString& text) {
                        if (!applied.leftAlone.contains(text))
                            applied.leftAlone.append(text);
                    };
                    // The bound keeps out an index that has no folder name of its own, before it
                    // is used for the text.
                    for (const qsizetype index : (*inside)->moved)
                        if (index < folderNames.size())
                            leave(Permissions::replacedByLinkText(folderNames[index]));
                    // Items found otherwise by the time the server came to
                    // them, and links where the walk above saw an item to
                    // change or a folder.
                    for (const QString& below : (*inside)->leftAsLinks)
                        leave(Permissions::replacedByLinkText(below));
                    for (const QString& below : (*inside)->leftReplaced)
                        leave(Permissions::replacedText(below));
                    for (const QString& below : (*inside)->leftNotOwned)
                        leave(localizedFormat(
                            u"“%@” belongs to another account, so its permissions were not changed."_s, {below}));
                    for (const QString& below : (*inside)->leftOtherMode)
                        leave(localizedFormat(
                            u"The server did not give “%@” exactly the permissions asked for."_s, {below}));
                    if (!(*inside)->linksMet.isEmpty()) {
                        // An item to change, or a folder holding some.
                        QSet<QString> walked(paths.cbegin(), paths.cend());
                        walked.unite(QSet<QString>(walkedFolders.cbegin(), walkedFolders.cend()));
                        for (const QString& below : (*inside)->linksMet)
                            if (walked.contains(RemotePath::join(folder, below)))
                                leave(Permissions::replacedByLinkText(below));
                    }
                    // Returns here so that the sftp lines below do not make the same change a
                    // second time.
                    return applied;
                }
            }
            // "-h" changes the item at the path and never what a link put
            // there since leads to; a server without lsetstat@openssh.com
            // cannot, and gets the plain lines, the look above standing alone.
            const std::optional<QStringList> lines =
                SFTPCommands::permissionLines(paths, change.mode, change.group, true);
            if (!lines)
                return std::unexpected(SFTPError::failed(SFTPModel::lineBreakRefusal()));
            auto ran = run(server, *lines, cancel);
            // Only the one failure that says the server lacks these changes leads to the plain
            // lines. Any other error is reported as it is, and after a cancel no second batch is
            // sent.
            if (!ran && !cancel.isCancelled() && SSHFailure::lacksNoFollowChanges(ran.error()))
                ran = run(server, *SFTPCommands::permissionLines(paths, change.mode, change.group), cancel);
            if (!ran)
                return std::unexpected(ran.error());
            // The batch succeeded as a whole, so the number of paths given is the number changed;
            // unlike the shell, sftp returns no count of its own.
            applied.changed = paths.size();
            // sftp cannot be given what the listing cannot show: it was
            // left as it is, named.
            if (const QString left = unshownText(unshown, folder); !left.isEmpty())
                applied.leftAlone.append(left);
            return applied;
        },
        [this](const Result& result) {
            setBusy(false);
            // The plain success text appears only if nothing was left alone; otherwise the
            // sentences are shown in its place and without a count.
            if (result && result->leftAlone.isEmpty()) {
                setStatus(localizedFormat(u"Changed %ld items"_s, {qlonglong(result->changed)}));
                reload();
                return;
            }
            setStatus(std::nullopt);
            // The folder is listed again as it now is; the failure, or what
            // was left alone, stays in view.
            const QString note = result ? joinSentences(result->leftAlone) : SSHFailure::lostOrMessage(result.error());
            setError(note);
            // path_ is read now and not at the start, so a pane that has moved on meanwhile is
            // listed where it is.
            list(path_, false, Move::navigate, note);
        });
}

QString SFTPModel::lineBreakRefusal()
{
    return localized(u"A file name with a line break cannot be sent with sftp."_s);
}
