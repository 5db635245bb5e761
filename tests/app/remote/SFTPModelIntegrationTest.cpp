// The SFTP browser model against the shared OpenSSH server
// (tests/servers/sshd). ssh reads "~" from passwd, so every case runs as a
// throwaway user whose home is a test folder: the parent test (root) makes
// the user, prepares the server folder, reruns one DISABLED_ child test of
// this executable as that user, and checks what only root can see.
#include "app/remote/SFTPModel.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/OperationCenter.h"
#include "core/platform/FileOps.h"
#include "core/platform/ProcessRunner.h"
#include "core/remote/SFTPCommands.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHPrograms.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/FolderReplaceCase.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SSHMasterCheck.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using SSHTestLogin::isRunningAsChild;
using SSHTestLogin::sshdValue;

SFTPServer keyServer(const QString& startPath = {})
{
    SFTPServer server = SSHTestLogin::keyServer();
    server.startPath = startPath;
    return server;
}

// The server folder a case works in (made by the parent, named to the child).
QString remoteFolder()
{
    return qEnvironmentVariable("VOREL_TEST_REMOTE");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

using SSHMasterCheck::masterAlive;

QStringList names(const SFTPModel& model)
{
    QStringList result;
    for (const RemoteEntry& entry : model.entries())
        result.append(entry.name);
    return result;
}

// What the model shows, for a wait that gives up.
std::string stateOf(const SFTPModel& model)
{
    return QStringLiteral(" (busy %1, status \"%2\", error \"%3\", entries %4)")
        .arg(model.isBusy() ? u"yes"_s : u"no"_s, model.status().value_or(QString()), model.error().value_or(QString()),
             names(model).join(u", "_s))
        .toStdString();
}

std::optional<RemoteEntry> entryNamed(const SFTPModel& model, const QString& name)
{
    for (const RemoteEntry& entry : model.entries())
        if (entry.name == name)
            return entry;
    return std::nullopt;
}

// The answers the model's questions get, and the questions asked.
struct Answers {
    QList<int> queue;
    QList<Alert> asked;
    AlertPresenter presenter()
    {
        return [this](const Alert& alert) {
            asked.append(alert);
            return queue.isEmpty() ? -1 : queue.takeFirst();
        };
    }
};

// The keyring as a table in memory (the desktop's keyring has its own test).
QHash<QString, QString>& keyringTable()
{
    static QHash<QString, QString> table;
    return table;
}

void useKeyringTable()
{
    SFTPModel::Services& services = SFTPModel::services();
    services.readPassword = [](const QString& account, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(keyringTable().value(account));
    };
    services.writePassword = [](const QString& account, const QString& password, QObject*, const auto& done) {
        keyringTable().insert(account, password);
        done(true);
    };
    services.removePassword = [](const QString& account, QObject*, const auto& done) {
        keyringTable().remove(account);
        done(true);
    };
}

// A fresh server folder for one case, open to the throwaway user for reading.
QString makeRemoteFolder(const QString& name)
{
    const QString folder = sshdValue("VOREL_SSHD_DATA") + u"/model-"_s + name + u'-' + QString::number(::getpid());
    FileOps::removeRecursive(FileOps::encodePath(folder));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return folder;
}

// Whether the throwaway user knows the server's host key before its child runs.
enum class HostKey { known, unknown };

// The parent side of a case (after VOREL_MAKE_SSH_USER): runs the child
// test as the user, in the server folder `remote`.
void runChild(const QString& childTest, ThrowawayUser& user, const QString& remote, HostKey hostKey = HostKey::known)
{
    if (hostKey == HostKey::known) {
        ASSERT_TRUE(user.copyIn(sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    }
    SSHTestLogin::runAsThrowawayUser(childTest, user, {{u"VOREL_TEST_REMOTE"_s, remote}});
}

// Connects and waits for the first listing (or for the model to give up).
void connectAndWait(SFTPModel& model)
{
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()));
}

// The child side of a case: the keyring as a table, and `model` signed in
// to `server` (by default the case's server folder with the key login),
// its questions answered from `answers`.
void signIn(SFTPModel& model, Answers& answers, const std::optional<SFTPServer>& server = std::nullopt)
{
    ASSERT_TRUE(isRunningAsChild());
    useKeyringTable();
    model.setServer(server.value_or(keyServer(remoteFolder())));
    model.alertPresenter = answers.presenter();
    connectAndWait(model);
    ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
}

void waitIdle(SFTPModel& model)
{
    VOREL_WAIT_UNTIL(!model.isBusy());
}

// ---- connecting --------------------------------------------------------

TEST(SFTPModelAsUser, HostKeysSignInAndSharedConnections)
{
    VOREL_MAKE_SSH_USER(user);
    runChild(u"SFTPModelChild.DISABLED_Connecting"_s, user, makeRemoteFolder(u"connect"_s), HostKey::unknown);
}

TEST(SFTPModelChild, DISABLED_Connecting)
{
    ASSERT_TRUE(isRunningAsChild());
    useKeyringTable();
    const QString knownHosts = TestHome::path() + u"/.ssh/known_hosts"_s;
    const SFTPServer server = keyServer(remoteFolder());
    Answers answers;

    // Cancel: idle and unconnected.
    {
        SFTPModel model;
        model.setServer(server);
        model.alertPresenter = answers.presenter();
        answers.queue = {2};
        model.connect();
        VOREL_WAIT_UNTIL(answers.asked.size() == 1 && !model.isBusy());
        EXPECT_FALSE(model.isConnected());
        EXPECT_FALSE(model.status());
        EXPECT_FALSE(QFileInfo::exists(knownHosts));
        const QString text = answers.asked[0].informativeText;
        EXPECT_TRUE(text.contains(u"127.0.0.1 (port %1)"_s.arg(server.port))) << text.toStdString();
        EXPECT_TRUE(text.contains(u"ED25519 key fingerprint:\nSHA256:"_s)) << text.toStdString();
    }

    // Connect Once: listed, known_hosts left alone, the site remembered.
    SFTPModel first;
    first.setServer(server);
    first.alertPresenter = answers.presenter();
    answers.queue = {1};
    connectAndWait(first);
    ASSERT_TRUE(first.isConnected()) << first.error().value_or(QString()).toStdString();
    EXPECT_EQ(first.path(), remoteFolder());
    EXPECT_FALSE(QFileInfo::exists(knownHosts));
    EXPECT_EQ(first.recents(), QList<SFTPServer>{server});
    VOREL_WAIT_UNTIL(first.identity().has_value());
    EXPECT_EQ(first.signedInName(), sshdValue("VOREL_SSHD_USER"));

    // A second tab shares the master; the second disconnect ends it.
    std::shared_ptr<SFTPModel> second = first.duplicate();
    VOREL_WAIT_UNTIL(second->isConnected() && !second->isBusy());
    EXPECT_EQ(SFTPModel::connectionCounts().value(server.displayName()), 2);
    EXPECT_TRUE(masterAlive(server));
    first.disconnect();
    EXPECT_TRUE(masterAlive(server));
    second->disconnect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !masterAlive(server); }, vorelWaitMilliseconds(20000))) << "-O exit ends the master";

    // Accept, after copying the fingerprint: saved, listed.
    SFTPModel accepted;
    accepted.setServer(server);
    accepted.alertPresenter = answers.presenter();
    answers.asked.clear();
    answers.queue = {3, 0};
    connectAndWait(accepted);
    ASSERT_TRUE(accepted.isConnected()) << accepted.error().value_or(QString()).toStdString();
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(u"SHA256:"_s));
    EXPECT_TRUE(answers.asked[0].informativeText.contains(QGuiApplication::clipboard()->text()));
    EXPECT_TRUE(readAll(knownHosts).startsWith("[127.0.0.1]:"));
    accepted.disconnect();

    // A server whose "id" fails: the user name comes from ssh's own
    // configuration ("-G"), with no groups.
    const QString wrapper = TestHome::makeScratchFolder(u"bin"_s) + u"/ssh"_s;
    writeAll(wrapper, "#!/bin/sh\ncase \"$*\" in *\"id -un\"*) exit 1 ;; esac\nexec /usr/bin/ssh \"$@\"\n");
    QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SSHPrograms::ssh = wrapper;
    SFTPModel configured;
    configured.setServer(server);
    connectAndWait(configured);
    ASSERT_TRUE(configured.isConnected()) << configured.error().value_or(QString()).toStdString();
    VOREL_WAIT_UNTIL(configured.identity().has_value());
    EXPECT_EQ(configured.identity()->users, QSet<QString>{sshdValue("VOREL_SSHD_USER")});
    EXPECT_FALSE(configured.identity()->groups);
    configured.disconnect();
    SSHPrograms::ssh = u"/usr/bin/ssh"_s;
}

TEST(SFTPModelAsUser, APasswordUserMeetsTheFolderGuardAndReadOnlyFiles)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"guard"_s);
    writeAll(remote + u"/motd.txt"_s, "root's");
    ::chmod(QFile::encodeName(remote + u"/motd.txt"_s).constData(), 0644);
    runChild(u"SFTPModelChild.DISABLED_PasswordUser"_s, user, remote);
    EXPECT_EQ(readAll(remote + u"/motd.txt"_s), "root's") << "a read-only copy is never uploaded";
}

TEST(SFTPModelChild, DISABLED_PasswordUser)
{
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdValue("VOREL_SSHD_PORT").toInt(),
                            QString()};
    keyringTable().insert(SFTPModel::keychainAccount(server), sshdValue("VOREL_SSHD_PASSWORD"));
    SFTPModel::services().openWithDefaultProgram = [](const QUrl&) { return true; };
    SFTPModel::editCheckInterval = std::chrono::milliseconds(100);
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers, server));
    EXPECT_EQ(model.password(), sshdValue("VOREL_SSHD_PASSWORD")) << "the keyring's password";
    EXPECT_EQ(model.path(), u"/"_s) << "the login folder";
    VOREL_WAIT_UNTIL(model.identity().has_value());

    // "/" belongs to root.
    model.createFolder(u"mine"_s);
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith(u"You cannot change this folder (d"_s)) << model.error()->toStdString();
    EXPECT_TRUE(model.error()->endsWith(u"root:root)."_s)) << model.error()->toStdString();

    // A file of root's opens as a read-only copy and is never uploaded.
    model.go(remoteFolder());
    waitIdle(model);
    const std::optional<RemoteEntry> motd = entryNamed(model, u"motd.txt"_s);
    ASSERT_TRUE(motd);
    model.openEntry(*motd, false);
    VOREL_WAIT_UNTIL(!model.isBusy() && model.status() && model.status()->contains(u"read-only"_s));
    EXPECT_TRUE(model.edits().isEmpty());
    model.disconnect();
}

// A folder the signed-in user may enter but not read: opening it, or
// listing it again once it became so while shown, says the server refused
// it, and the pane keeps the folder and the items it showed. An upload
// there onto a name another program took after the listing, which the
// pane cannot see, asks nothing and replaces nothing: it names the item in
// our words, and its staging item goes though the folder shows nothing.
TEST(SFTPModelAsUser, AFolderTheUserMayNotReadIsRefusedAndThePaneStaysWhereItWas)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const passwd* account = ::getpwnam(sshdValue("VOREL_SSHD_PASSWORD_USER").toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    const QString remote = makeRemoteFolder(u"unread"_s);
    writeAll(remote + u"/locked/inside.txt"_s, "hidden");
    writeAll(remote + u"/shown/seen.txt"_s, "seen");
    for (const QString& path : QStringList{remote, remote + u"/locked"_s, remote + u"/locked/inside.txt"_s,
                                           remote + u"/shown"_s, remote + u"/shown/seen.txt"_s})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
    ::chmod(QFile::encodeName(remote + u"/shown"_s).constData(), 0755);
    ::chmod(QFile::encodeName(remote + u"/locked"_s).constData(), 0300);
    runChild(u"SFTPModelChild.DISABLED_UnreadFolder"_s, user, remote);
    EXPECT_EQ(readAll(remote + u"/shown/new.txt"_s), "theirs");
    EXPECT_EQ(entriesOf(remote + u"/shown"_s), (QStringList{u"new.txt"_s, u"seen.txt"_s})) << "no staging item stays";
}

TEST(SFTPModelChild, DISABLED_UnreadFolder)
{
    const QString remote = remoteFolder();
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdValue("VOREL_SSHD_PORT").toInt(),
                            remote};
    keyringTable().insert(SFTPModel::keychainAccount(server), sshdValue("VOREL_SSHD_PASSWORD"));
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers, server));
    ASSERT_EQ(model.path(), remote);
    const QStringList shown{u"locked"_s, u"shown"_s};
    ASSERT_EQ(names(model), shown);

    const QString refused = u"The server refused to open that folder."_s;
    model.go(u"locked"_s);
    VOREL_WAIT_UNTIL(!model.isBusy()) << stateOf(model);
    EXPECT_EQ(model.error(), refused) << stateOf(model);
    EXPECT_EQ(model.path(), remote);
    EXPECT_EQ(names(model), shown);
    EXPECT_TRUE(model.backStack().isEmpty()) << "no step into the folder";

    // The folder shown may no longer be read: Refresh says so and keeps it.
    model.go(u"shown"_s);
    VOREL_WAIT_UNTIL(!model.isBusy() && model.path() == remote + u"/shown"_s) << stateOf(model);
    ASSERT_EQ(names(model), QStringList{u"seen.txt"_s});
    // Another program puts new.txt there after the listing.
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    writeAll(local + u"/theirs.txt"_s, "theirs");
    writeAll(local + u"/new.txt"_s, "ours");
    ASSERT_TRUE(run(server, {u"put "_s + SFTPCommands::quoted(local + u"/theirs.txt"_s) + u' '
                                 + SFTPCommands::quoted(remote + u"/shown/new.txt"_s),
                             u"chmod 300 "_s + SFTPCommands::quoted(remote + u"/shown"_s)})
                    .has_value());
    model.reload();
    VOREL_WAIT_UNTIL(!model.isBusy()) << stateOf(model);
    EXPECT_EQ(model.error(), refused) << stateOf(model);
    EXPECT_EQ(model.path(), remote + u"/shown"_s);
    EXPECT_EQ(names(model), QStringList{u"seen.txt"_s});

    model.upload({QUrl::fromLocalFile(local + u"/new.txt"_s)});
    VOREL_WAIT_UNTIL(!model.isBusy()) << stateOf(model);
    EXPECT_TRUE(answers.asked.isEmpty()) << "the pane never saw the name";
    EXPECT_EQ(model.error(),
              u"“new.txt” appeared on the server after its folder was listed and was left as it is."_s)
        << stateOf(model);
    EXPECT_TRUE(transferJournal().serverStagings(SFTPModel::stagingServer(server)).isEmpty());

    // A folder uploaded into it, to be merged, and a Delete of it meet the
    // same refusal inside: said in the pane's words, naming the folder.
    model.go(remote);
    VOREL_WAIT_UNTIL(!model.isBusy() && model.path() == remote) << stateOf(model);
    const QString lockedRefused = u"The server refused to open the folder “%1/locked”."_s.arg(remote);
    const QString merged = TestHome::makeScratchFolder(u"merged"_s);
    writeAll(merged + u"/locked/more.txt"_s, "more");
    answers.queue = {0}; // Replace: the folders are merged
    model.upload({QUrl::fromLocalFile(merged + u"/locked"_s)});
    VOREL_WAIT_UNTIL(!model.isBusy()) << stateOf(model);
    EXPECT_EQ(model.error(), lockedRefused) << stateOf(model);
    model.setSelection({u"locked"_s});
    answers.queue = {0}; // Delete
    model.deleteSelection();
    VOREL_WAIT_UNTIL(!model.isBusy()) << stateOf(model);
    EXPECT_EQ(model.error(), lockedRefused) << stateOf(model);
    model.disconnect();
}

// An account the server allows only sftp ("ForceCommand internal-sftp", as
// hosting servers set it up) signs in with its password: the server answers
// the sign-in's command with "This service allows sftp connections only."
// and status 1, yet the shared connection is up, and the pane lists. Such a
// server runs no command, so the user's name comes from ssh's configuration.
TEST(SFTPModelAsUser, AnAccountAllowedOnlySftpSignsInWithItsPassword)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_SFTP_ONLY_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no sftp-only login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"sftponly"_s);
    writeAll(remote + u"/seen.txt"_s, "seen");
    runChild(u"SFTPModelChild.DISABLED_SftpOnlyAccount"_s, user, remote);
}

TEST(SFTPModelChild, DISABLED_SftpOnlyAccount)
{
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_SFTP_ONLY_USER"), sshdValue("VOREL_SSHD_PORT").toInt(),
                            remoteFolder()};
    keyringTable().insert(SFTPModel::keychainAccount(server), sshdValue("VOREL_SSHD_PASSWORD"));
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers, server));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.path(), remoteFolder());
    EXPECT_EQ(names(model), QStringList{u"seen.txt"_s});
    EXPECT_TRUE(masterAlive(server));
    VOREL_WAIT_UNTIL(model.identity().has_value());
    EXPECT_EQ(model.identity()->users, QSet<QString>{server.user});
    EXPECT_FALSE(model.identity()->groups) << "no command runs there: the name is ssh's own";
    model.disconnect();
}

// Without a shell on the server everything goes through sftp, which can
// carry no line break in a batch line and whose listing cannot show a byte
// that is not UTF-8. A recursive permission change or Delete of a folder
// holding such names leaves them (and a folder holding them) as they are,
// and names each and why; the rest is done.
namespace unreached {

// A folder's items, by their paths below the case's folder as bytes; a
// path ending in "/" is a folder.
const QList<QByteArray> treeItems{"tree/",
                                  "tree/plain.txt",
                                  "tree/sub/",
                                  "tree/sub/in.txt",
                                  "tree/bad\xff"
                                  "name",
                                  "tree/new\nline.txt",
                                  "tree/dir\xff/",
                                  "tree/dir\xff/x.txt",
                                  "gone.txt"};
// A link whose name the listing cannot show: a permission change never
// changes a link, so leaves nothing there; a Delete leaves it.
const QByteArray linkItem = "tree/link\xff";

// How the pane names the items it cannot reach: a byte that is not UTF-8 as
// "�", as every place shows it, and the line break as it is.
const QString escapedBad = u"tree/bad\uFFFDname"_s;
const QString escapedDir = u"tree/dir\uFFFD"_s;
const QString escapedLink = u"tree/link\uFFFD"_s;
const QString lineBreakSentence = u"“tree/new\nline.txt” cannot be sent with sftp: its name holds a line break."_s;
QString leftOut(const QStringList& names)
{
    return u"%1 items with names this server cannot send were left out: %2"_s.arg(names.size()).arg(names.join(u", "_s));
}

struct Case {
    const char* what;
    std::optional<PermissionRecursion> recursion; // none: Delete
    QString error;
    QHash<QByteArray, mode_t> modes{}; // a permission change: what each item's mode is after it
    QList<QByteArray> stays{};         // a Delete: what is still there after it
};

const QList<Case> cases{
    {"all: every item but those sftp cannot carry becomes 700",
     PermissionRecursion::all,
     leftOut({escapedBad, escapedDir}) + u". "_s + lineBreakSentence,
     {{"tree/", 0700},
      {"tree/plain.txt", 0700},
      {"tree/sub/", 0700},
      {"tree/sub/in.txt", 0700},
      {"tree/bad\xff"
       "name",
       0644},
      {"tree/new\nline.txt", 0644},
      {"tree/dir\xff/", 0755},
      {"tree/dir\xff/x.txt", 0644}}},
    {"files: the files of a folder that cannot be entered are named by that folder",
     PermissionRecursion::files,
     leftOut({escapedBad, escapedDir}) + u". "_s + lineBreakSentence,
     {{"tree/", 0700},
      {"tree/plain.txt", 0700},
      {"tree/sub/", 0755},
      {"tree/sub/in.txt", 0700},
      {"tree/bad\xff"
       "name",
       0644},
      {"tree/new\nline.txt", 0644},
      {"tree/dir\xff/", 0755},
      {"tree/dir\xff/x.txt", 0644}}},
    {"folders: only a folder left is named",
     PermissionRecursion::folders,
     leftOut({escapedDir}),
     {{"tree/", 0700},
      {"tree/plain.txt", 0644},
      {"tree/sub/", 0700},
      {"tree/sub/in.txt", 0644},
      {"tree/bad\xff"
       "name",
       0644},
      {"tree/new\nline.txt", 0644},
      {"tree/dir\xff/", 0755}}},
    {"Delete: what sftp cannot carry stays with the folder holding it; the rest goes",
     std::nullopt,
     leftOut({escapedBad, escapedDir, escapedLink}) + u". "_s + lineBreakSentence,
     {},
     {"tree/", "tree/bad\xff"
               "name",
      "tree/new\nline.txt", "tree/dir\xff/", "tree/dir\xff/x.txt", linkItem}},
};

QByteArray caseFolder(const QString& remote, qsizetype index)
{
    return QFile::encodeName(remote) + "/case-" + QByteArray::number(index);
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

mode_t modeOf(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace unreached

TEST(SFTPModelAsUser, WithoutAShellWhatSftpCannotCarryIsLeftAndNamed)
{
    VOREL_REQUIRE_SERVER("sshd");
    const QString account = sshdValue("VOREL_SSHD_SFTP_ONLY_USER");
    if (account.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no sftp-only login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"unreached"_s);
    const passwd* owner = ::getpwnam(account.toUtf8().constData());
    ASSERT_NE(owner, nullptr);
    for (qsizetype index = 0; index < unreached::cases.size(); ++index) {
        const QByteArray folder = unreached::caseFolder(remote, index);
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        ASSERT_EQ(::chown(folder.constData(), owner->pw_uid, owner->pw_gid), 0);
        for (const QByteArray& item : unreached::treeItems) {
            const QByteArray path = folder + '/' + item;
            if (item.endsWith('/'))
                ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData();
            else
                TestFiles::writeFile(path, "x");
            ASSERT_EQ(::chmod(path.constData(), item.endsWith('/') ? 0755 : 0644), 0);
            ASSERT_EQ(::chown(path.constData(), owner->pw_uid, owner->pw_gid), 0);
        }
        const QByteArray link = folder + '/' + unreached::linkItem;
        ASSERT_EQ(::symlink("plain.txt", link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), owner->pw_uid, owner->pw_gid), 0);
    }
    runChild(u"SFTPModelChild.DISABLED_Unreached"_s, user, remote);
    for (qsizetype index = 0; index < unreached::cases.size(); ++index) {
        const unreached::Case& test = unreached::cases[index];
        SCOPED_TRACE(test.what);
        const QByteArray folder = unreached::caseFolder(remote, index);
        for (auto item = test.modes.cbegin(); item != test.modes.cend(); ++item) {
            SCOPED_TRACE(item.key().toStdString());
            EXPECT_EQ(unreached::modeOf(folder + '/' + item.key()), item.value());
        }
        if (test.recursion)
            continue;
        for (const QByteArray& item : unreached::treeItems + QList<QByteArray>{unreached::linkItem})
            EXPECT_EQ(unreached::exists(folder + '/' + item), test.stays.contains(item)) << item.constData();
    }
}

TEST(SFTPModelChild, DISABLED_Unreached)
{
    const QString remote = remoteFolder();
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_SFTP_ONLY_USER"), sshdValue("VOREL_SSHD_PORT").toInt(),
                            remote};
    keyringTable().insert(SFTPModel::keychainAccount(server), sshdValue("VOREL_SSHD_PASSWORD"));
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers, server));
    for (qsizetype index = 0; index < unreached::cases.size(); ++index) {
        const unreached::Case& test = unreached::cases[index];
        SCOPED_TRACE(test.what);
        const QString folder = FileOps::decodePath(unreached::caseFolder(remote, index));
        model.go(folder);
        VOREL_WAIT_UNTIL(!model.isBusy() && model.path() == folder) << stateOf(model);
        ASSERT_TRUE(entryNamed(model, u"tree"_s)) << stateOf(model);
        QStringList statuses;
        const QMetaObject::Connection watch = QObject::connect(
            &model, &RemoteBrowserModel::statusChanged, &model, [&] { statuses.append(model.status().value_or(QString())); });
        if (test.recursion) {
            model.applyPermissions({*entryNamed(model, u"tree"_s)}, PermissionChange{0700, std::nullopt, test.recursion});
        } else {
            model.setSelection({u"tree"_s, u"gone.txt"_s});
            answers.queue = {0}; // Delete
            model.deleteSelection();
        }
        const auto counted = [&statuses] {
            return std::ranges::any_of(statuses, [](const QString& status) {
                return status.startsWith(u"Changed "_s) || status.startsWith(u"Deleted "_s);
            });
        };
        VOREL_WAIT_UNTIL(!model.isBusy() && (model.error() || counted())) << stateOf(model);
        QObject::disconnect(watch);
        EXPECT_EQ(model.error(), test.error) << stateOf(model);
        EXPECT_FALSE(counted()) << "nothing counts the chosen folder as done: " << statuses.join(u", "_s).toStdString();
    }
    model.disconnect();
}

// ---- file operations ---------------------------------------------------

TEST(SFTPModelAsUser, FileOperations)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"ops"_s);
    writeAll(remote + u"/a.txt"_s, "old a");
    writeAll(remote + u"/keep.txt"_s, "keep");
    writeAll(remote + u"/tree/inner/deep.txt"_s, "deep");
    writeAll(remote + u"/tree/top.txt"_s, "top");
    runChild(u"SFTPModelChild.DISABLED_FileOperations"_s, user, remote);
}

TEST(SFTPModelChild, DISABLED_FileOperations)
{
    RuduzovaModel::installRemoteBrowserServices();
    OperationCenter::shared().setRemovalDelays({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                                std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                                std::chrono::milliseconds(0)});
    const QString remote = remoteFolder();
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
    EXPECT_EQ(names(model), (QStringList{u"tree"_s, u"a.txt"_s, u"keep.txt"_s}));

    // Upload over a listed file: asked, the old one kept aside.
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    writeAll(local + u"/a.txt"_s, "new a");
    writeAll(local + u"/dir/in.txt"_s, "in");
    answers.queue = {0};
    model.upload({QUrl::fromLocalFile(local + u"/a.txt"_s), QUrl::fromLocalFile(local + u"/dir"_s)});
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0].message, u"1 items already exist on the server"_s);
    VOREL_WAIT_UNTIL(!model.isBusy() && entryNamed(model, u"dir"_s)) << stateOf(model);
    EXPECT_FALSE(model.error()) << model.error()->toStdString();
    EXPECT_EQ(readAll(remote + u"/a.txt"_s), "new a");
    EXPECT_EQ(readAll(remote + u"/dir/in.txt"_s), "in");
    const QStringList stamps = entriesOf(remote + u"/.vorel-replaced"_s);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(readAll(remote + u"/.vorel-replaced/"_s + stamps[0] + u"/a.txt"_s), "old a");

    // A file no one may read fails alone with its reason, before sftp
    // would stop at it; the rest of its folder goes.
    writeAll(local + u"/shut/closed.txt"_s, "closed");
    writeAll(local + u"/shut/open.txt"_s, "open");
    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/shut/closed.txt"_s).constData(), 0), 0);
    model.upload({QUrl::fromLocalFile(local + u"/shut"_s)});
    VOREL_WAIT_UNTIL(!model.isBusy() && entryNamed(model, u"shut"_s)) << stateOf(model);
    EXPECT_EQ(model.error(),
              u"The file “shut/closed.txt” couldn’t be opened because you don’t have permission to view it."_s);
    EXPECT_EQ(entriesOf(remote + u"/shut"_s), QStringList{u"open.txt"_s});

    // Rename onto a listed name; then a plain rename and a new folder.
    model.rename(*entryNamed(model, u"keep.txt"_s), u"a.txt"_s);
    EXPECT_EQ(model.error(), u"“a.txt” already exists on the server."_s);
    model.rename(*entryNamed(model, u"keep.txt"_s), u"kept.txt"_s);
    VOREL_WAIT_UNTIL(!model.isBusy() && entryNamed(model, u"kept.txt"_s)) << stateOf(model);
    model.createFolder(u" made "_s);
    VOREL_WAIT_UNTIL(!model.isBusy() && entryNamed(model, u"made"_s)) << stateOf(model);

    // A tree deletes whole.
    model.setSelection({u"tree"_s});
    answers.queue = {0};
    model.deleteSelection();
    VOREL_WAIT_UNTIL(!model.isBusy() && !entryNamed(model, u"tree"_s));
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(QFileInfo::exists(remote + u"/tree"_s));

    // A download beside a file of the same name keeps both.
    const QString downloads = TestHome::makeScratchFolder(u"downloads"_s);
    writeAll(downloads + u"/kept.txt"_s, "local");
    model.destinationFolder = [downloads] { return QUrl::fromLocalFile(downloads); };
    model.setSelection({u"kept.txt"_s});
    model.downloadSelection();
    VOREL_WAIT_UNTIL(entriesOf(downloads).size() == 2 && entriesOf(downloads).filter(u".vorel-sftp-"_s).isEmpty()
                     && !OperationCenter::shared().isBusy());
    EXPECT_EQ(model.status(), u"Downloaded 1 items to "_s + QFileInfo(downloads).fileName());
    const QStringList downloaded = entriesOf(downloads);
    EXPECT_TRUE(downloaded.contains(u"kept.txt"_s)) << downloaded.join(u", "_s).toStdString();
    EXPECT_EQ(readAll(downloads + u"/kept.txt"_s), "local");
    const QString other = downloaded.first() == u"kept.txt"_s ? downloaded.last() : downloaded.first();
    EXPECT_EQ(readAll(downloads + u'/' + other), "keep");

    // Into a folder no pane shows (the one behind a server pane): named by
    // its path, and said so, as every server's download says it.
    const QString behind = TestHome::makeScratchFolder(u"behind"_s);
    model.destinationFolder = [behind] { return QUrl::fromLocalFile(behind); };
    model.folderInSight = [](const QUrl&) { return false; };
    model.downloadSelection();
    VOREL_WAIT_UNTIL(entriesOf(behind) == QStringList{u"kept.txt"_s} && !OperationCenter::shared().isBusy());
    EXPECT_EQ(model.status(), u"Downloaded 1 items to "_s + behind + u". No pane shows this folder."_s);
    model.folderInSight = {};

    // Each chosen item arrives or fails on its own: one gone from the server
    // since the listing is named, and the other arrives.
    writeAll(local + u"/gone.txt"_s, "gone");
    model.upload({QUrl::fromLocalFile(local + u"/gone.txt"_s)});
    VOREL_WAIT_UNTIL(!model.isBusy() && entryNamed(model, u"gone.txt"_s));
    ASSERT_TRUE(run(keyServer(), {u"rm "_s + SFTPCommands::quoted(remote + u"/gone.txt"_s)}).has_value());
    const QString more = TestHome::makeScratchFolder(u"more"_s);
    model.destinationFolder = [more] { return QUrl::fromLocalFile(more); };
    model.setSelection({u"gone.txt"_s, u"kept.txt"_s});
    model.downloadSelection();
    VOREL_WAIT_UNTIL(!model.isBusy() && entriesOf(more) == QStringList{u"kept.txt"_s}
                     && !OperationCenter::shared().isBusy());
    EXPECT_EQ(model.error(), u"“gone.txt” could not be downloaded: File \""_s + model.path() + u"/gone.txt\" not found."_s);
    EXPECT_EQ(readAll(more + u"/kept.txt"_s), "keep");

    // A typed folder that is not there is named; the folder shown stays.
    const QString shown = model.path();
    model.go(u"missing"_s);
    VOREL_WAIT_UNTIL(!model.isBusy() && model.error()) << stateOf(model);
    EXPECT_EQ(model.error(), u"The server folder “"_s + shown + u"/missing” does not exist."_s);
    EXPECT_EQ(model.path(), shown);
    model.disconnect();
}

// A folder the server holds too is merged: every replaced file is kept.
TEST(SFTPModelAsUser, ReplacingAFolderKeepsEveryOriginal)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"replace"_s);
    FolderReplaceCase::makeServerSide(remote);
    runChild(u"SFTPModelChild.DISABLED_ReplacingAFolder"_s, user, remote);
    FolderReplaceCase::expectReplaced(remote);
}

TEST(SFTPModelChild, DISABLED_ReplacingAFolder)
{
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
    const QString docs = FolderReplaceCase::makeLocalSide(TestHome::makeScratchFolder(u"local"_s));
    answers.queue = {0};
    model.upload({QUrl::fromLocalFile(docs)});
    ASSERT_EQ(answers.asked.size(), 1);
    VOREL_WAIT_UNTIL(!model.isBusy() && (model.error() || entryNamed(model, u".vorel-replaced"_s)));
    EXPECT_FALSE(model.error()) << model.error()->toStdString();
    model.disconnect();
}

// sftp prints no target after a link's name: a link named "report.pdf -> old"
// is its own entry, and deleting it leaves the file "report.pdf".
TEST(SFTPModelAsUser, ALinkWhoseNameHoldsAnArrowIsItsOwnEntry)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"arrow"_s);
    writeAll(remote + u"/report.pdf"_s, "the report");
    ASSERT_EQ(::symlink("old", QFile::encodeName(remote + u"/report.pdf -> old"_s).constData()), 0);
    runChild(u"SFTPModelChild.DISABLED_ArrowLink"_s, user, remote);
    EXPECT_EQ(readAll(remote + u"/report.pdf"_s), "the report");
    EXPECT_EQ(entriesOf(remote), QStringList{u"report.pdf"_s});
}

TEST(SFTPModelChild, DISABLED_ArrowLink)
{
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
    ASSERT_EQ(names(model), (QStringList{u"report.pdf"_s, u"report.pdf -> old"_s}));
    EXPECT_EQ(entryNamed(model, u"report.pdf"_s)->kind, RemoteEntry::Kind::file);
    EXPECT_EQ(entryNamed(model, u"report.pdf -> old"_s)->kind, RemoteEntry::Kind::link);

    model.setSelection({u"report.pdf -> old"_s});
    answers.queue = {0};
    model.deleteSelection();
    VOREL_WAIT_UNTIL(!model.isBusy() && (model.error() || !entryNamed(model, u"report.pdf -> old"_s)));
    EXPECT_FALSE(model.error()) << model.error()->toStdString();
    EXPECT_EQ(names(model), QStringList{u"report.pdf"_s});
    model.disconnect();
}

// A name with a line break goes on in lines of its own in sftp's listing,
// which may read as entries: such entries are shown only once the server
// confirms each, and a made-up one never hides a real file of its name. The
// item whose name holds the break is left out and named whole.
TEST(SFTPModelAsUser, NamesWithALineBreakMakeUpNoEntries)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"breaks"_s);
    const QString fake = u"\n-rw-r--r--    ? root     root            5 Jan  1 00:00 "_s;
    writeAll(remote + u"/phantom/real.txt"_s, "real");
    writeAll(remote + u"/phantom/zz"_s + fake + u"planted.txt"_s, "x");
    writeAll(remote + u"/shared/real.txt"_s, "real");
    writeAll(remote + u"/shared/planted.txt"_s, "planted");
    writeAll(remote + u"/shared/zz"_s + fake + u"planted.txt"_s, "x");
    writeAll(remote + u"/after a break/real.txt"_s, "real");
    writeAll(remote + u"/after a break/aa\nbroken"_s + fake + u"ghost.txt"_s, "x");
    // sftp prints a name that ends in a line break as its line and an empty one.
    writeAll(remote + u"/ending in a break/a.txt"_s, "a");
    writeAll(remote + u"/ending in a break/x\n/inside.txt"_s, "x");
    writeAll(remote + u"/ending in a break/z.txt"_s, "z");
    for (const QString& folder : {u"/phantom"_s, u"/shared"_s, u"/after a break"_s, u"/ending in a break"_s})
        ::chmod(QFile::encodeName(remote + folder).constData(), 0755);
    runChild(u"SFTPModelChild.DISABLED_LineBreaks"_s, user, remote);
}

TEST(SFTPModelChild, DISABLED_LineBreaks)
{
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
    struct Case {
        QString folder;
        QStringList names;
        QStringList leftOut; // named whole, line breaks and all
    };
    const QString fake = u"\n-rw-r--r--    ? root     root            5 Jan  1 00:00 "_s;
    const Case cases[] = {
        {u"phantom"_s, {u"real.txt"_s}, {u"zz"_s + fake + u"planted.txt"_s}},
        {u"shared"_s, {u"planted.txt"_s, u"real.txt"_s}, {u"zz"_s + fake + u"planted.txt"_s}},
        {u"after a break"_s, {u"real.txt"_s}, {u"aa\nbroken"_s + fake + u"ghost.txt"_s}},
        {u"ending in a break"_s, {u"a.txt"_s, u"z.txt"_s}, {u"x\n"_s}},
    };
    for (const Case& c : cases) {
        model.go(remoteFolder() + u'/' + c.folder);
        VOREL_WAIT_UNTIL(!model.isBusy() && model.path().endsWith(c.folder));
        EXPECT_FALSE(model.error()) << model.error().value_or(QString()).toStdString();
        EXPECT_EQ(names(model), c.names) << c.folder.toStdString();
        EXPECT_EQ(model.leftOut(), c.leftOut) << c.folder.toStdString();
        if (const std::optional<RemoteEntry> planted = entryNamed(model, u"planted.txt"_s)) {
            EXPECT_EQ(planted->size, 7) << "the real file's own facts";
        }
    }
    model.disconnect();
}

// ---- editing -----------------------------------------------------------

TEST(SFTPModelAsUser, RemoteEditing)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"edit"_s);
    writeAll(remote + u"/doc.txt"_s, "first");
    runChild(u"SFTPModelChild.DISABLED_Editing"_s, user, remote);
}

// What the editing cases share: the test editor, edits checked every
// 100 ms, and the model's batch runner as it was (a case may wrap it; it
// is put back at the end).
struct EditingCase {
    EditingCase()
    {
        FakeDesktopApp::useOnlyTestApplications();
        editor.emplace(u"vorel-test-editor.desktop"_s, u"%F"_s, QStringList{u"text/plain"_s});
        SFTPModel::editCheckInterval = std::chrono::milliseconds(100);
    }
    ~EditingCase() { SFTPModel::services().runBatch = realRun; }

    // Signs `model` in to the case's server folder and opens its file `name`
    // in the editor; `local` is the edit's copy.
    void open(SFTPModel& model, Answers& answers, const QString& name, QString& local)
    {
        ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
        model.openEntry(*entryNamed(model, name), true);
        VOREL_WAIT_UNTIL(model.edits().size() == 1 && !model.isBusy());
        local = model.edits().begin().value()->local();
    }

    std::optional<FakeDesktopApp> editor;
    const decltype(SFTPModel::Services::runBatch) realRun = SFTPModel::services().runBatch;
};

TEST(SFTPModelChild, DISABLED_Editing)
{
    EditingCase editing;
    const QString remote = remoteFolder();
    // Every "get" of the server's file.
    std::atomic<int> fetches = 0;
    // Once set, every run fails as ssh does when the server is down.
    std::atomic<bool> serverDown = false;
    SFTPModel::services().runBatch = [&](const SFTPServer& server, const QStringList& lines,
                                         const CancelToken& cancel) -> std::expected<QString, SFTPError> {
        if (serverDown)
            return std::unexpected(SFTPError::failed(
                u"Connection closed"_s,
                u"ssh: connect to host 127.0.0.1 port 22: Connection refused\r\nConnection closed\r\n"_s));
        fetches += int(std::ranges::count_if(lines, [](const QString& line) { return line.startsWith(u"get "_s); }));
        return editing.realRun(server, lines, cancel);
    };
    Answers answers;
    SFTPModel model;
    QString local;
    ASSERT_NO_FATAL_FAILURE(editing.open(model, answers, u"doc.txt"_s, local));
    const QStringList launched = editing.editor->waitForRun();
    EXPECT_TRUE(launched.contains(local)) << launched.join(u", "_s).toStdString();
    EXPECT_EQ(readAll(local), "first");

    // A save goes up at the next check and takes the file's place: nothing
    // is kept per save, no staging file stays, the server's file is fetched
    // once, and the listing shows the new size without a reload.
    fetches = 0;
    writeAll(local, "second save");
    VOREL_WAIT_UNTIL(readAll(remote + u"/doc.txt"_s) == "second save");
    VOREL_WAIT_UNTIL(model.status() == u"Saved “doc.txt” to the server"_s);
    EXPECT_EQ(fetches, 1);
    VOREL_WAIT_UNTIL(entryNamed(model, u"doc.txt"_s) && entryNamed(model, u"doc.txt"_s)->size == 11);
    writeAll(local, "second");
    VOREL_WAIT_UNTIL(readAll(remote + u"/doc.txt"_s) == "second");
    VOREL_WAIT_UNTIL(entryNamed(model, u"doc.txt"_s) && entryNamed(model, u"doc.txt"_s)->size == 6);
    EXPECT_EQ(entriesOf(remote), QStringList{u"doc.txt"_s});
    EXPECT_EQ(names(model), QStringList{u"doc.txt"_s});

    // Someone else changes it on the server: the next save asks first.
    const QString theirs = TestHome::makeScratchFolder(u"theirs"_s) + u"/doc.txt"_s;
    writeAll(theirs, "someone else's longer text");
    ASSERT_TRUE(run(keyServer(), {u"put "_s + SFTPCommands::quoted(theirs) + u' '
                                  + SFTPCommands::quoted(remote + u"/doc.txt"_s)}));
    answers.queue = {1};
    writeAll(local, "third");
    VOREL_WAIT_UNTIL(answers.asked.size() == 1);
    EXPECT_EQ(answers.asked[0].message, u"“doc.txt” was changed on the server after you opened it."_s);
    EXPECT_EQ(answers.asked[0].buttons, (QStringList{u"Save Over It"_s, u"Save as a Copy"_s, u"Don't Upload"_s}));
    VOREL_WAIT_UNTIL(model.status() && model.status()->startsWith(u"Saved a copy as “doc (Vorel "_s));
    EXPECT_EQ(readAll(remote + u"/doc.txt"_s), "someone else's longer text");
    QStringList copies = entriesOf(remote).filter(u"doc (Vorel "_s);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(remote + u'/' + copies[0]), "third");
    VOREL_WAIT_UNTIL(entryNamed(model, copies[0]).has_value());

    // Saving over someone else's version keeps theirs aside.
    answers.queue = {0};
    writeAll(local, "fourth");
    VOREL_WAIT_UNTIL(answers.asked.size() == 2);
    VOREL_WAIT_UNTIL(readAll(remote + u"/doc.txt"_s) == "fourth");
    VOREL_WAIT_UNTIL(model.status() == u"Saved “doc.txt” to the server"_s);
    const QStringList kept = QDir(remote + u"/.vorel-replaced"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(remote + u"/.vorel-replaced/"_s + kept[0] + u"/doc.txt"_s), "someone else's longer text");

    // Someone else's change of the same size, with the time the listing
    // showed before (sftp lists minutes): the content tells, so the next
    // save asks, and "Don't Upload" leaves their text.
    const auto putTheirs = [&](const QByteArray& text) {
        const QDateTime listed = QFileInfo(remote + u"/doc.txt"_s).lastModified();
        writeAll(theirs, text);
        QFile file(theirs);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(listed, QFileDevice::FileModificationTime));
        file.close();
        ASSERT_TRUE(run(keyServer(), {u"put -p "_s + SFTPCommands::quoted(theirs) + u' '
                                      + SFTPCommands::quoted(remote + u"/doc.txt"_s)}));
    };
    putTheirs("FOURTH");
    answers.queue = {2};
    writeAll(local, "fifth");
    VOREL_WAIT_UNTIL(answers.asked.size() == 3);
    EXPECT_EQ(answers.asked[2].message, u"“doc.txt” was changed on the server after you opened it."_s);
    VOREL_WAIT_UNTIL(model.error() == u"“doc.txt” was not uploaded; the server's copy is unchanged."_s);
    EXPECT_EQ(readAll(remote + u"/doc.txt"_s), "FOURTH");

    // The server goes down: the save says so in the program's words, not
    // in ssh's.
    serverDown = true;
    writeAll(local, "sixth");
    VOREL_WAIT_UNTIL(model.error() == u"Could not save “doc.txt” to the server: The connection to the server was lost."_s)
        << stateOf(model);
    serverDown = false;
    model.disconnect();
}

// A change on the server after the save checked it, before the saved copy
// takes the file's name: the save goes on and the changed version is kept.
TEST(SFTPModelAsUser, RemoteEditingKeepsAChangeMadeWhileTheSaveWentUp)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"edit-race"_s);
    writeAll(remote + u"/doc.txt"_s, "first");
    runChild(u"SFTPModelChild.DISABLED_EditingRace"_s, user, remote);
    EXPECT_EQ(readAll(remote + u"/doc.txt"_s), "mine");
    const QStringList kept = QDir(remote + u"/.vorel-replaced"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(remote + u"/.vorel-replaced/"_s + kept[0] + u"/doc.txt"_s), "their text");
    EXPECT_EQ(entriesOf(remote), (QStringList{u".vorel-replaced"_s, u"doc.txt"_s})) << "no staged or set-aside file";
}

TEST(SFTPModelChild, DISABLED_EditingRace)
{
    EditingCase editing;
    const QString remote = remoteFolder();
    const QString theirs = TestHome::makeScratchFolder(u"theirs"_s) + u"/doc.txt"_s;
    writeAll(theirs, "their text");
    // Their save lands just as ours starts to go up.
    std::atomic<bool> raced = false;
    SFTPModel::services().runBatch = [&](const SFTPServer& server, const QStringList& lines, const CancelToken& cancel) {
        if (lines.size() > 1 && lines[1].startsWith(u"put -p "_s) && !raced.exchange(true))
            (void)editing.realRun(server, {u"put "_s + SFTPCommands::quoted(theirs) + u' '
                                           + SFTPCommands::quoted(remote + u"/doc.txt"_s)}, cancel);
        return editing.realRun(server, lines, cancel);
    };
    Answers answers;
    SFTPModel model;
    QString local;
    ASSERT_NO_FATAL_FAILURE(editing.open(model, answers, u"doc.txt"_s, local));
    writeAll(local, "mine");
    VOREL_WAIT_UNTIL(model.error().has_value());
    EXPECT_TRUE(raced);
    EXPECT_EQ(model.error(), u"“doc.txt” was changed on the server while your save went up; that version is kept "
                             u"in “.vorel-replaced” there."_s);
    EXPECT_EQ(model.status(), u"Saved “doc.txt” to the server"_s);
    EXPECT_TRUE(answers.asked.isEmpty());
    model.disconnect();
}

// ---- permissions -------------------------------------------------------

TEST(SFTPModelAsUser, PermissionChangesReachFilesBelowAChosenFolder)
{
    VOREL_MAKE_SSH_USER(user);
    const QString remote = makeRemoteFolder(u"modes"_s);
    writeAll(remote + u"/p/f.txt"_s, "f");
    writeAll(remote + u"/p/sub/g.txt"_s, "g");
    writeAll(remote + u"/top.txt"_s, "t");
    writeAll(remote + u"/other.txt"_s, "o");
    ASSERT_EQ(::symlink("other.txt", QFile::encodeName(remote + u"/p/link"_s).constData()), 0);
    for (const QString& path : {u"/p"_s, u"/p/sub"_s})
        ::chmod(QFile::encodeName(remote + path).constData(), 0755);
    for (const QString& path : {u"/p/f.txt"_s, u"/p/sub/g.txt"_s, u"/top.txt"_s, u"/other.txt"_s})
        ::chmod(QFile::encodeName(remote + path).constData(), 0644);
    runChild(u"SFTPModelChild.DISABLED_Permissions"_s, user, remote);
    struct Expected {
        QString path;
        mode_t mode = 0;
    };
    for (const Expected& item : QList<Expected>{{u"/p"_s, 0700},
                                                {u"/top.txt"_s, 0700},
                                                {u"/p/f.txt"_s, 0700},
                                                {u"/p/sub/g.txt"_s, 0700},
                                                {u"/p/sub"_s, 0755},
                                                {u"/other.txt"_s, 0644}}) {
        SCOPED_TRACE(item.path.toStdString());
        EXPECT_EQ(modeOf(remote + item.path), item.mode);
    }
}

TEST(SFTPModelChild, DISABLED_Permissions)
{
    Answers answers;
    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(signIn(model, answers));
    QStringList statuses;
    QObject::connect(&model, &RemoteBrowserModel::statusChanged, &model,
                     [&] { statuses.append(model.status().value_or(QString())); });
    model.applyPermissions({*entryNamed(model, u"p"_s), *entryNamed(model, u"top.txt"_s)},
                           PermissionChange{0700, std::nullopt, PermissionRecursion::files});
    waitIdle(model);
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(statuses.contains(u"Changed 4 items"_s)) << statuses.join(u", "_s).toStdString();
    model.disconnect();
}

} // namespace
