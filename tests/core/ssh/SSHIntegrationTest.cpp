// The ssh layer against the shared OpenSSH server (tests/servers/sshd). ssh
// reads "~" from passwd, so every case runs as a throwaway user whose home
// is a test folder: the parent test (root) makes the user, puts the
// server's client key in its ~/.ssh and reruns one DISABLED_ child test of
// this executable as that user (tests/support/ThrowawayUser.h).
#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/HostKeyPrompt.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/ssh/SSHFolderSteps.h"
#include "core/ssh/SSHOptions.h"
#include "core/ssh/SSHPrograms.h"

#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPProgressParser.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/sync/RemoteTree.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace SSHTestLogin;

namespace {

const QString changedKeyText = u"The server's host key is different from the one saved before. It may be a different computer pretending to be the server, or the server was reinstalled. Ask its administrator before you go on; to trust the new key, remove the old one with: ssh-keygen -R <host>"_s;
const QString unsavedKeyText = u"The server's host key is not saved, so the connection was refused. Connect again from Add Server and choose Accept."_s;
const QString refusedPrefix = u"The server refused: your account has no permission for this. ("_s;

int sshdPort()
{
    return sshdValue("VOREL_SSHD_PORT").toInt();
}

QString sshHome()
{
    return TestHome::path();
}

mode_t integrationMode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The fingerprint field that `ssh-keygen -lf` prints for the server's key.
QString serverFingerprint()
{
    ProcessSpec spec;
    spec.program = u"ssh-keygen"_s;
    spec.arguments = {u"-lf"_s, sshdValue("VOREL_SSHD_KNOWN_HOSTS")};
    const QStringList fields = QString::fromUtf8(ProcessRunner::run(spec).standardOutput).split(u' ');
    return fields.size() > 1 ? fields[1] : QString();
}

// Whether a master connection for the server answers "-O check".
bool masterAlive(const SFTPServer& server)
{
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    if (!directory)
        return false;
    return SSHConnectionSharing::run(*SSHConnectionSharing::controlArguments(*directory, u"check"_s, server),
                                     std::nullopt)
               .status
        == 0;
}

// A program standing in for a tool: leaves `marker` behind, then runs the real one.
QString recordingTool(const QString& real, const QString& marker)
{
    const QString path = TestHome::makeScratchFolder(u"bin"_s) + u"/tool"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec '" + QFile::encodeName(real) + "' \"$@\"\n");
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// ---- host keys ----------------------------------------------------------

TEST(SSHAsUser, HostKeysAreCheckedScannedAndSaved)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_HostKeys"_s, user);
}

TEST(SSHChild, DISABLED_HostKeys)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    const QString ssh = sshHome() + u"/.ssh"_s;
    const QString knownHosts = ssh + u"/known_hosts"_s;
    const QString fingerprint = serverFingerprint();
    ASSERT_TRUE(fingerprint.startsWith(u"SHA256:"_s));

    // Unknown: looked up as "[host]:port", scanned, fingerprinted.
    const HostKeyStatus unknown = HostKeyCheck::run(server);
    ASSERT_EQ(unknown.kind, HostKeyStatus::Kind::unknown);
    EXPECT_TRUE(unknown.key.line.startsWith(u"[127.0.0.1]:%1 ssh-ed25519 "_s.arg(sshdPort())))
        << unknown.key.line.toStdString();
    EXPECT_EQ(unknown.key.type, u"ED25519"_s);
    EXPECT_EQ(unknown.key.fingerprint, fingerprint);

    // Saving into a missing ~/.ssh makes it 0700 and the file 0600.
    ASSERT_TRUE(QDir(ssh).removeRecursively());
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(unknown.key.line));
    EXPECT_EQ(integrationMode(ssh), 0700u);
    EXPECT_EQ(integrationMode(knownHosts), 0600u);
    EXPECT_EQ(readAll(knownHosts), unknown.key.line.toUtf8() + '\n');
    EXPECT_EQ(HostKeyCheck::run(server).kind, HostKeyStatus::Kind::known);

    // A file without a final line feed (and not in UTF-8) keeps its bytes;
    // the key goes on a line of its own.
    const QByteArray foreign = "other.example ssh-ed25519 AAAAC3Nza \xff\xfe comment";
    writeAll(knownHosts, foreign);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(unknown.key.line));
    EXPECT_EQ(readAll(knownHosts), foreign + '\n' + unknown.key.line.toUtf8() + '\n');

    // A known_hosts that is a link stays one; the line lands in its target.
    const QString elsewhere = TestHome::makeScratchFolder(u"kh"_s) + u"/hosts"_s;
    writeAll(elsewhere, "first.example ssh-ed25519 AAAA\n");
    ASSERT_TRUE(QFile::remove(knownHosts));
    ASSERT_TRUE(QFile::link(elsewhere, knownHosts));
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(unknown.key.line));
    EXPECT_TRUE(isLink(knownHosts));
    EXPECT_EQ(readAll(elsewhere), "first.example ssh-ed25519 AAAA\n" + unknown.key.line.toUtf8() + '\n');
    ASSERT_TRUE(QFile::remove(knownHosts));

    // The user's configuration decides what is looked at and scanned.
    const QString marker = TestHome::makeScratchFolder(u"scan"_s) + u"/scanned"_s;
    SSHPrograms::sshKeyscan = recordingTool(u"/usr/bin/ssh-keyscan"_s, marker);
    const QString global = TestHome::makeScratchFolder(u"global"_s) + u"/known"_s;
    ASSERT_TRUE(QFile::copy(sshdValue("VOREL_SSHD_KNOWN_HOSTS"), global));
    struct Case {
        const char* what;
        QByteArray config;
        QString host;
        HostKeyStatus::Kind kind;
        bool scans;
    };
    const Case cases[] = {
        {"accept-new: nothing to decide, nothing scanned", "StrictHostKeyChecking accept-new\n", u"127.0.0.1"_s,
         HostKeyStatus::Kind::unavailable, false},
        {"no", "StrictHostKeyChecking no\n", u"127.0.0.1"_s, HostKeyStatus::Kind::unavailable, false},
        {"a global file named by the configuration", "GlobalKnownHostsFile " + QFile::encodeName(global) + "\n",
         u"127.0.0.1"_s, HostKeyStatus::Kind::known, false},
        {"an alias is scanned under its host name", "Host vorelalias\n  HostName 127.0.0.1\n", u"vorelalias"_s,
         HostKeyStatus::Kind::unknown, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(ssh + u"/config"_s, c.config);
        QFile::remove(marker);
        SFTPServer typed = server;
        typed.host = c.host;
        const HostKeyStatus status = HostKeyCheck::run(typed);
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(QFileInfo::exists(marker), c.scans);
        if (c.kind == HostKeyStatus::Kind::unknown) {
            EXPECT_TRUE(status.key.line.startsWith(u"[127.0.0.1]:%1 "_s.arg(sshdPort()))) << status.key.line.toStdString();
        }
    }
    QFile::remove(ssh + u"/config"_s);

    // A host that ssh would read as an option starts nothing.
    QFile::remove(marker);
    ASSERT_TRUE(QDir::setCurrent(sshHome()));
    SFTPServer hostile = server;
    hostile.host = u"-oProxyCommand=touch M"_s;
    hostile.user.clear();
    EXPECT_EQ(HostKeyCheck::run(hostile).kind, HostKeyStatus::Kind::unavailable);
    EXPECT_FALSE(QFileInfo::exists(sshHome() + u"/M"_s));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// ---- "Connect Once", sharing and batch runs ------------------------------

TEST(SSHAsUser, ConnectOnceSharesOneConnectionAndLeavesNoBatchFile)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_ConnectOnce"_s, user);
}

TEST(SSHChild, DISABLED_ConnectOnce)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    const QString ssh = sshHome() + u"/.ssh"_s;
    const QString temporary = sshHome() + u"/tmp"_s;
    const QStringList sshBefore = entriesOf(ssh);

    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    ASSERT_EQ(directory, u"/tmp/vorel-ssh-"_s + QString::number(::getuid()));
    EXPECT_EQ(integrationMode(*directory), 0700u);
    const QStringList sharing = SSHOptions::connectionSharing();
    EXPECT_EQ(sharing, (QStringList{u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s, u"ControlPath="_s + *directory + u"/%C"_s,
                                    u"-o"_s, u"ControlPersist=300"_s}));
    EXPECT_EQ(SSHOptions::common(server), sharing);

    // Without a saved key the batch run is refused with the unsaved-key text.
    const std::expected<QString, SFTPError> refused = run(server, {u"pwd"_s});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(SSHFailure::message(refused.error()), unsavedKeyText) << refused.error().errorOutput.toStdString();

    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    SSHOptions::trustOnce(server, scanned.key.line);
    SSHOptions::trustOnce(server, scanned.key.line); // the second replaces the first; both files stay
    const QStringList known = QDir(*directory).entryList({u"known-*"_s}, QDir::Files);
    ASSERT_EQ(known.size(), 2);
    const QStringList common = SSHOptions::common(server);
    ASSERT_EQ(common.size(), 10);
    EXPECT_EQ(common.mid(0, 6), sharing);
    EXPECT_EQ(common[6], u"-o"_s);
    ASSERT_TRUE(common[7].startsWith(u"UserKnownHostsFile="_s + *directory + u"/known-"_s));
    EXPECT_EQ(common.mid(8), (QStringList{u"-o"_s, u"GlobalKnownHostsFile=/dev/null"_s}));
    const QString onceFile = common[7].mid(int(qstrlen("UserKnownHostsFile=")));
    EXPECT_EQ(QFileInfo(onceFile).fileName().size(), 6 + 36);
    EXPECT_EQ(integrationMode(onceFile), 0600u);
    EXPECT_EQ(readAll(onceFile), scanned.key.line.toUtf8() + '\n');

    // sftp lists through the one-time key, and the master stays for the next run.
    const std::expected<QString, SFTPError> listed = run(server, {u"pwd"_s});
    ASSERT_TRUE(listed.has_value()) << listed.error().errorOutput.toStdString();
    EXPECT_TRUE(remoteWorkingDirectory(*listed).has_value()) << listed->toStdString();
    EXPECT_TRUE(masterAlive(server));
    EXPECT_EQ(entriesOf(ssh), sshBefore) << "nothing written into ~/.ssh";

    // Batch files are gone after a success, a failure and a launch failure.
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
    const std::expected<QString, SFTPError> failed = run(server, {u"cd \"/no/such/folder\""_s});
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().message.isEmpty());
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
    const QString realSftp = SSHPrograms::sftp;
    SSHPrograms::sftp = sshHome() + u"/no-such-sftp"_s;
    EXPECT_FALSE(run(server, {u"pwd"_s}).has_value());
    SSHPrograms::sftp = realSftp;
    EXPECT_TRUE(entriesOf(temporary).isEmpty());

    // Stopping forgets the one-time key and ends the master.
    SSHConnectionSharing::stopMaster(server);
    EXPECT_EQ(SSHOptions::common(server), sharing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !masterAlive(server); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(QDir(*directory).entryList({u"known-*"_s}, QDir::Files).size(), 2);

    // A destination ssh would read as an option starts nothing.
    ASSERT_TRUE(QDir::setCurrent(sshHome()));
    SFTPServer hostile{u"-oProxyCommand=touch M"_s, u""_s, sshdPort(), u""_s};
    SSHConnectionSharing::passwords().insert(hostile.displayName(), u"x"_s);
    EXPECT_FALSE(run(hostile, {u"pwd"_s}).has_value());
    EXPECT_FALSE(SSHConnectionSharing::checkMaster(hostile).has_value());
    SSHConnectionSharing::stopMaster(hostile);
    EXPECT_FALSE(QFileInfo::exists(sshHome() + u"/M"_s));
    EXPECT_FALSE(QFileInfo::exists(*directory + u"/askpass.sh"_s));
}

// ---- a changed host key --------------------------------------------------

TEST(SSHAsUser, AChangedHostKeyGivesItsOwnText)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_ChangedHostKey"_s, user);
}

TEST(SSHChild, DISABLED_ChangedHostKey)
{
    ASSERT_TRUE(isRunningAsChild());
    // Another key saved for the server's name.
    const QString other = TestHome::makeScratchFolder(u"other"_s) + u"/key"_s;
    ProcessSpec keygen;
    keygen.program = u"ssh-keygen"_s;
    keygen.arguments = {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, u""_s, u"-f"_s, other};
    ASSERT_TRUE(ProcessRunner::run(keygen).succeeded());
    const QList<QByteArray> publicKey = readAll(other + u".pub"_s).split(' ');
    ASSERT_GE(publicKey.size(), 2);
    writeAll(sshHome() + u"/.ssh/known_hosts"_s,
             "[127.0.0.1]:" + QByteArray::number(sshdPort()) + ' ' + publicKey[0] + ' ' + publicKey[1] + '\n');

    const std::expected<QString, SFTPError> result = run(keyServer(), {u"pwd"_s});
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.contains(u"IDENTIFICATION"_s)) << "the message keeps only the last line";
    EXPECT_EQ(SSHFailure::message(result.error()), changedKeyText) << result.error().errorOutput.toStdString();
}

// ---- password sign-in ----------------------------------------------------

TEST(SSHAsUser, APasswordServerSignsInOnceThroughAskpass)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_PasswordSignIn"_s, user);
}

TEST(SSHChild, DISABLED_PasswordSignIn)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdPort(), u""_s};
    const QString password = sshdValue("VOREL_SSHD_PASSWORD");
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    ASSERT_TRUE(directory);
    const QString askpass = *directory + u"/askpass.sh"_s;
    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(scanned.key.line));

    // No password held: batch mode cannot ask, no sign-in is tried.
    std::expected<QString, SFTPError> result = run(server, {u"pwd"_s});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(SSHFailure::message(result.error()).startsWith(refusedPrefix)) << result.error().errorOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(askpass));

    // A wrong password: one prompt, ssh's refusal, no master.
    SSHConnectionSharing::passwords().insert(server.displayName(), u"wrong"_s);
    result = run(server, {u"pwd"_s});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(SSHFailure::message(result.error()).startsWith(refusedPrefix)) << result.error().message.toStdString();
    EXPECT_FALSE(result.error().message.contains(u"wrong"_s));
    EXPECT_FALSE(masterAlive(server));

    // The right one signs in once; the script is the 94 bytes, 0700.
    SSHConnectionSharing::passwords().insert(server.displayName(), password);
    result = run(server, {u"pwd"_s});
    ASSERT_TRUE(result.has_value()) << result.error().errorOutput.toStdString();
    EXPECT_TRUE(masterAlive(server));
    EXPECT_EQ(readAll(askpass), SSHConnectionSharing::askpassScript());
    EXPECT_EQ(integrationMode(askpass), 0700u);
    EXPECT_FALSE(readAll(askpass).contains(password.toUtf8()));

    // A later batch finds the master alive: a check, no second sign-in.
    ASSERT_TRUE(QFile::remove(askpass));
    result = run(server, {u"pwd"_s});
    ASSERT_TRUE(result.has_value()) << result.error().errorOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(askpass));

    SSHConnectionSharing::stopMaster(server);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !masterAlive(server); }, vorelWaitMilliseconds(20000)));
}

// ---- the control directory -----------------------------------------------

TEST(SSHAsUser, OnlyAPrivateControlDirectoryOfTheUserIsUsed)
{
    VOREL_MAKE_SSH_USER(user);
    const QByteArray folder = QFile::encodeName(user.controlFolder());
    const QString privateElsewhere = user.home() + u"/private"_s;
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        bool used;
    };
    const Case cases[] = {
        {"missing: made 0700", [] { return true; }, true},
        {"the user's own 0700 folder, kept as it is",
         [&] {
             return ::mkdir(folder.constData(), 0700) == 0 && ::chown(folder.constData(), user.uid(), user.gid()) == 0
                 && QFile(user.controlFolder() + u"/kept"_s).open(QIODevice::WriteOnly)
                 && ::chown(QByteArray(folder + "/kept").constData(), user.uid(), user.gid()) == 0;
         },
         true},
        {"mode 0755",
         [&] {
             return ::mkdir(folder.constData(), 0755) == 0 && ::chmod(folder.constData(), 0755) == 0
                 && ::chown(folder.constData(), user.uid(), user.gid()) == 0;
         },
         false},
        {"another user's (root's) folder", [&] { return ::mkdir(folder.constData(), 0700) == 0; }, false},
        {"a link to a private folder of the user",
         [&] {
             return QDir().mkpath(privateElsewhere) && user.chownTree(privateElsewhere)
                 && ::chmod(QFile::encodeName(privateElsewhere).constData(), 0700) == 0
                 && ::symlink(QFile::encodeName(privateElsewhere).constData(), folder.constData()) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        user.removeControlFolder();
        ASSERT_TRUE(c.prepare());
        const bool hadKept = QFileInfo::exists(user.controlFolder() + u"/kept"_s);
        runAsThrowawayUser(u"SSHChild.DISABLED_ControlDirectory"_s, user,
                           {{u"VOREL_EXPECT_SHARING"_s, c.used ? u"1"_s : u"0"_s}});
        if (hadKept) {
            EXPECT_TRUE(QFileInfo::exists(user.controlFolder() + u"/kept"_s)) << "a usable folder is used as it is";
        }
    }
    user.removeControlFolder();
}

TEST(SSHChild, DISABLED_ControlDirectory)
{
    ASSERT_TRUE(isRunningAsChild());
    const QString path = u"/tmp/vorel-ssh-"_s + QString::number(::getuid());
    const SFTPServer server = keyServer();
    if (qgetenv("VOREL_EXPECT_SHARING") == "1") {
        ASSERT_EQ(SSHConnectionSharing::controlDirectory(), path);
        EXPECT_EQ(integrationMode(path), 0700u);
        EXPECT_EQ(SSHOptions::connectionSharing().size(), 6);
        return;
    }
    EXPECT_EQ(SSHConnectionSharing::controlDirectory(), std::nullopt);
    EXPECT_TRUE(SSHOptions::connectionSharing().isEmpty());
    SSHOptions::trustOnce(server, u"[127.0.0.1]:1 ssh-ed25519 AAAA"_s);
    EXPECT_TRUE(SSHOptions::common(server).isEmpty()) << "no Connect Once without the folder";
    // With a held password but no folder, nothing is signed in or written.
    SSHConnectionSharing::passwords().insert(server.displayName(), u"x"_s);
    EXPECT_TRUE(SSHConnectionSharing::checkMaster(server).has_value());
    EXPECT_FALSE(QFileInfo::exists(path + u"/askpass.sh"_s));
}

// ---- progress runs, tree walks and tree listings -------------------------

namespace {

// sftp behind a script that logs, per run, how many "cd" lines its batch
// file holds, then runs the real one.
QString countingSftp(const QString& log)
{
    const QString path = TestHome::makeScratchFolder(u"counting"_s) + u"/sftp"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\ngrep -c '^cd ' \"$2\" >>'" + QFile::encodeName(log) + "'\nexec /usr/bin/sftp \"$@\"\n");
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// ssh behind a script that logs each run of the server's shell for steps
// inside a folder (its command "sh -s") as a line "shell".
// An executable "ssh" holding `script`, in a new scratch folder `folder`;
// empty when it cannot be written.
QString sshScript(const QString& folder, const QByteArray& script)
{
    const QString path = TestHome::makeScratchFolder(folder) + u"/ssh"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return {};
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString countingSsh(const QString& log)
{
    return sshScript(u"counting-ssh"_s, "#!/bin/sh\nfor last; do :; done\n[ \"$last\" = 'sh -s' ] && echo shell >>'"
                                            + QFile::encodeName(log) + "'\nexec /usr/bin/ssh \"$@\"\n");
}

QStringList loggedRuns(const QString& log)
{
    return QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
}

void makeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// root/ with a file, a folder whose name needs quoting (holding a file and
// a subfolder with a file), a ".vorel-x" folder with a file, and links to a
// file and a folder outside the tree and to nothing.
const QString awkwardFolder = u"q\"uote 'x' \\ *?[g]"_s;

void makeWalkTree(const QString& base)
{
    const QString root = base + u"/root"_s;
    ASSERT_TRUE(QDir().mkpath(root + u'/' + awkwardFolder + u"/deep"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/.vorel-x"_s));
    ASSERT_TRUE(QDir().mkpath(base + u"/outside/dir"_s));
    makeFile(root + u"/a.txt"_s, "aaaa");
    makeFile(root + u'/' + awkwardFolder + u"/inner.txt"_s, "inner");
    makeFile(root + u'/' + awkwardFolder + u"/deep/d.txt"_s, "dd");
    makeFile(root + u"/.vorel-x/hidden.txt"_s, "hidden");
    makeFile(base + u"/outside/target.txt"_s, "target");
    makeFile(base + u"/outside/dir/keep.txt"_s, "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(base + u"/outside/target.txt"_s).constData(),
                        QFile::encodeName(root + u"/link-file"_s).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(base + u"/outside/dir"_s).constData(),
                        QFile::encodeName(root + u"/link-folder"_s).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + u"/dangling"_s).constData()), 0);
}

QStringList sortedCopy(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(SSHAsUser, ProgressRunsReportTheMeterAndFailWithSftpsLine)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_ProgressRuns"_s, user);
}

TEST(SSHChild, DISABLED_ProgressRuns)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString temporary = sshHome() + u"/tmp"_s;
    const qint64 size = 20 * 1024 * 1024;
    {
        QFile big(remote + u"/big file.bin"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'v');
        for (int i = 0; i < 20; ++i)
            big.write(block);
    }

    // A 20 MB download: the meter lines add up to the size and stay out of the output.
    SFTPProgressTally tally;
    int meterLines = 0;
    const std::expected<QString, SFTPRunError> fetched = SFTPProgressRunner::run(
        server, *SFTPCommands::downloadBatch({u"big file.bin"_s}, remote, local), [&](const SFTPProgressLine& line) {
            tally.update(line);
            ++meterLines;
        });
    ASSERT_TRUE(fetched.has_value()) << localizedDescription(fetched.error()).toStdString();
    EXPECT_EQ(QFileInfo(local + u"/big file.bin"_s).size(), size);
    EXPECT_GT(meterLines, 0);
    EXPECT_EQ(tally.transferredBytes(), size);
    EXPECT_TRUE(fetched->contains(u"sftp> get"_s)) << fetched->toStdString();
    for (const QString& line : SFTPProgressParser::parseAll(*fetched))
        EXPECT_FALSE(SFTPProgressParser::parse(line)) << line.toStdString();
    EXPECT_TRUE(entriesOf(temporary).isEmpty());

    // A missing local file: sftp's own line, and the output so far.
    const std::expected<QString, SFTPRunError> missing = SFTPProgressRunner::run(
        server, {u"cd "_s + SFTPCommands::quoted(remote), u"put "_s + SFTPCommands::quoted(local + u"/missing.txt"_s)},
        {});
    ASSERT_FALSE(missing.has_value());
    ASSERT_TRUE(std::holds_alternative<SFTPRunFailure>(missing.error()));
    const SFTPRunFailure& failure = std::get<SFTPRunFailure>(missing.error());
    EXPECT_TRUE(failure.message.contains(u"missing.txt"_s)) << failure.message.toStdString();
    EXPECT_FALSE(failure.message.startsWith(u"sftp>"_s));
    EXPECT_TRUE(failure.output.contains(u"sftp> cd"_s)) << failure.output.toStdString();
    EXPECT_TRUE(entriesOf(temporary).isEmpty());

    // A cancelled run ends sftp and fails.
    CancelToken cancel;
    cancel.cancel();
    const QString elsewhere = TestHome::makeScratchFolder(u"elsewhere"_s);
    const std::expected<QString, SFTPRunError> cancelled =
        SFTPProgressRunner::run(server, *SFTPCommands::downloadBatch({u"big file.bin"_s}, remote, elsewhere), {}, cancel);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(std::holds_alternative<SFTPRunFailure>(cancelled.error()));
    EXPECT_TRUE(entriesOf(temporary).isEmpty());

    // sftp's path set to a missing file: the errno's sentence, at once, no batch file left.
    const QString realSftp = SSHPrograms::sftp;
    SSHPrograms::sftp = sshHome() + u"/no-such-sftp"_s;
    const std::expected<QString, SFTPRunError> unstarted = SFTPProgressRunner::run(server, {u"pwd"_s}, {});
    SSHPrograms::sftp = realSftp;
    ASSERT_FALSE(unstarted.has_value());
    ASSERT_TRUE(std::holds_alternative<SFTPRunFailure>(unstarted.error()));
    EXPECT_EQ(std::get<SFTPRunFailure>(unstarted.error()).message,
              PlatformError::posix(ENOENT, sshHome() + u"/no-such-sftp"_s).localizedDescription());
    EXPECT_TRUE(entriesOf(temporary).isEmpty());

    // A line break refuses the batch before anything is written.
    const std::expected<QString, SFTPRunError> refused = SFTPProgressRunner::run(server, {u"get \"a\nb\""_s}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<SFTPError>(refused.error()));
    SSHConnectionSharing::stopMaster(server);
}

TEST(SSHAsUser, TreeWalksListLinksWithoutFollowingThemAndDeleteWholeTrees)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_TreeWalks"_s, user);
}

TEST(SSHChild, DISABLED_TreeWalks)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString base = TestHome::makeScratchFolder(u"walk"_s);
    makeWalkTree(base);
    const QString root = base + u"/root"_s;
    const QString awkward = root + u'/' + awkwardFolder;

    EXPECT_EQ(SFTPTreeWalk::list({}, server), SFTPTreeWalkResult{});
    const std::expected<SFTPTreeWalkResult, SFTPError> walked = SFTPTreeWalk::list({root}, server);
    ASSERT_TRUE(walked.has_value()) << walked.error().message.toStdString();
    EXPECT_EQ(sortedCopy(walked->files),
              sortedCopy({root + u"/a.txt"_s, root + u"/.vorel-x/hidden.txt"_s, awkward + u"/inner.txt"_s,
                          awkward + u"/deep/d.txt"_s}));
    EXPECT_EQ(sortedCopy(walked->links),
              sortedCopy({root + u"/link-file"_s, root + u"/link-folder"_s, root + u"/dangling"_s}));
    // Level by level: the deep folder comes after every folder of the first level.
    ASSERT_EQ(walked->folders.size(), 3);
    EXPECT_EQ(sortedCopy(walked->folders.mid(0, 2)), sortedCopy({root + u"/.vorel-x"_s, awkward}));
    EXPECT_EQ(walked->folders[2], awkward + u"/deep"_s);

    // A folder a link took the place of is entered neither to list nor to
    // delete through it: the walk names it and what the link leads to stays.
    const std::expected<SFTPTreeWalkResult, SFTPError> linked = SFTPTreeWalk::list({root + u"/link-folder"_s}, server);
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().message, u"“"_s + root + u"/link-folder” is a link now; nothing was changed."_s);
    RemoteEntry swapped;
    swapped.name = u"link-folder"_s;
    swapped.kind = RemoteEntry::Kind::folder;
    EXPECT_FALSE(SFTPTreeWalk::deleteRecursively({swapped}, root, server).has_value());
    EXPECT_EQ(readAll(base + u"/outside/dir/keep.txt"_s), "keep");

    // A missing folder fails with sftp's message; a name with a line break starts nothing.
    EXPECT_FALSE(SFTPTreeWalk::list({base + u"/gone"_s}, server).has_value());
    const std::expected<SFTPTreeWalkResult, SFTPError> broken = SFTPTreeWalk::list({base + u"/a\nb"_s}, server);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message, u"A file name with a line break cannot be sent with sftp."_s);

    // Deleting files only is one run and no walk (the server's shell here);
    // deleting the root takes the whole tree and leaves the links' targets.
    const QString log = sshHome() + u"/runs.log"_s;
    SSHPrograms::sftp = countingSftp(log);
    SSHPrograms::ssh = countingSsh(log);
    RemoteEntry file;
    file.name = u"a.txt"_s;
    ASSERT_TRUE(SFTPTreeWalk::deleteRecursively({file}, root, server).has_value());
    SSHPrograms::ssh = u"/usr/bin/ssh"_s;
    EXPECT_EQ(loggedRuns(log), QStringList{u"shell"_s});
    EXPECT_FALSE(QFileInfo::exists(root + u"/a.txt"_s));
    RemoteEntry folder;
    folder.name = u"root"_s;
    folder.kind = RemoteEntry::Kind::folder;
    const std::expected<QStringList, SFTPError> deleted = SFTPTreeWalk::deleteRecursively({folder}, base, server);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message.toStdString();
    SSHPrograms::sftp = u"/usr/bin/sftp"_s;
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(readAll(base + u"/outside/target.txt"_s), "target");
    EXPECT_EQ(readAll(base + u"/outside/dir/keep.txt"_s), "keep");

    // 20,000 items below the selection pass; one more changes nothing.
    const QString big = base + u"/big"_s;
    for (int i = 0; i < 400; ++i) {
        const QString sub = big + u"/f%1"_s.arg(i, 3, 10, QChar(u'0'));
        ASSERT_TRUE(QDir().mkpath(sub));
        for (int j = 0; j < 49; ++j)
            makeFile(sub + u"/%1"_s.arg(j), {});
    }
    const std::expected<SFTPTreeWalkResult, SFTPError> full = SFTPTreeWalk::list({big}, server);
    ASSERT_TRUE(full.has_value()) << full.error().message.toStdString();
    EXPECT_EQ(full->files.size() + full->links.size() + full->folders.size(), 20000);
    makeFile(big + u"/extra"_s, {});
    const std::expected<SFTPTreeWalkResult, SFTPError> over = SFTPTreeWalk::list({big}, server);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, u"Over 20,000 items; nothing was changed."_s);
    RemoteEntry bigFolder;
    bigFolder.name = u"big"_s;
    bigFolder.kind = RemoteEntry::Kind::folder;
    EXPECT_FALSE(SFTPTreeWalk::deleteRecursively({bigFolder}, base, server).has_value());
    EXPECT_TRUE(QFileInfo::exists(big + u"/f000/0"_s));
    EXPECT_TRUE(QFileInfo::exists(big + u"/extra"_s));
    SSHConnectionSharing::stopMaster(server);
}

// A Delete whose rm cannot finish an item names the item and why in the
// program's words, never rm's, and deletes the other chosen items all the
// same. The account signed in is the password account (not root, so a
// folder that takes no deletions refuses it). "rm" in the first case is a
// stand-in first in the server's PATH: it deletes what the folder holds,
// another program then puts a file in it, and the real rm meets the folder
// not empty, as it does when a file comes after it read the folder.
namespace unfinished {

struct Case {
    const char* what;
    QStringList folders;  // made below the case's folder, in order
    QStringList files;    // made below the case's folder
    QStringList readOnly; // folders that then take no deletions (0555)
    bool addsWhileDeleting;
    QList<std::pair<QString, RemoteEntry::Kind>> chosen;
    QString told;
    QStringList stay;
    QStringList gone;
};

const QList<Case> cases{
    {"a file added to a chosen folder while rm ran",
     {u"bigtop"_s, u"bigtop/sub"_s},
     {u"bigtop/a.txt"_s, u"bigtop/sub/b.txt"_s, u"after.txt"_s},
     {},
     true,
     {{u"bigtop"_s, RemoteEntry::Kind::folder}, {u"after.txt"_s, RemoteEntry::Kind::file}},
     u"“bigtop” stays: something was added to it while it was being deleted."_s,
     {u"bigtop/new.txt"_s},
     {u"bigtop/a.txt"_s, u"bigtop/sub"_s, u"after.txt"_s}},
    {"a folder inside that takes no deletions",
     {u"locked"_s, u"locked/ro"_s},
     {u"locked/x.txt"_s, u"locked/ro/f.txt"_s, u"after.txt"_s},
     {u"locked/ro"_s},
     false,
     {{u"locked"_s, RemoteEntry::Kind::folder}, {u"after.txt"_s, RemoteEntry::Kind::file}},
     u"“locked” stays: your account has no permission to delete it or something in it."_s,
     {u"locked/ro/f.txt"_s},
     {u"locked/x.txt"_s, u"after.txt"_s}},
    {"a file another program deleted first",
     {},
     {u"after.txt"_s},
     {},
     false,
     {{u"gone.txt"_s, RemoteEntry::Kind::file}, {u"after.txt"_s, RemoteEntry::Kind::file}},
     u"“gone.txt” is no longer on the server."_s,
     {},
     {u"after.txt"_s}},
};

QString caseFolder(const QString& base, qsizetype index)
{
    return base + u"/case-"_s + QString::number(index);
}

// ssh behind a script that puts `bin` first in the PATH of the server's shell.
QString sshWithPath(const QString& bin)
{
    return sshScript(u"path-ssh"_s, "#!/bin/sh\n{ printf 'PATH=%s:$PATH\\n' '" + QFile::encodeName(bin)
                                        + "'; cat; } | exec /usr/bin/ssh \"$@\"\n");
}

// The stand-in rm in `bin`: "rm -r" of a folder deletes what it holds, then
// a file comes into it, then the real rm removes the folder; anything else
// is the real rm's.
void writeAddingRm(const QString& bin)
{
    ASSERT_TRUE(QDir().mkpath(bin));
    makeFile(bin + u"/rm"_s, "#!/bin/sh\nfor last; do :; done\n"
                             "if [ \"$1\" = -r ] && [ -d \"$last\" ]; then\n"
                             "  /usr/bin/find \"$last\" -mindepth 1 -delete\n"
                             "  echo new >\"$last/new.txt\"\n"
                             "  exec /usr/bin/rm -d -- \"$last\"\n"
                             "fi\n"
                             "exec /usr/bin/rm \"$@\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(bin + u"/rm"_s).constData(), 0755), 0);
}

} // namespace unfinished

TEST(SSHAsUser, ADeleteRmCannotFinishNamesWhatStaysAndWhy)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const passwd* account = ::getpwnam(sshdValue("VOREL_SSHD_PASSWORD_USER").toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    const QString base = sshdValue("VOREL_SSHD_DATA") + u"/unfinished-"_s + QString::number(::getpid());
    FileOps::removeRecursive(FileOps::encodePath(base));
    for (qsizetype index = 0; index < unfinished::cases.size(); ++index) {
        const unfinished::Case& test = unfinished::cases[index];
        const QString folder = unfinished::caseFolder(base, index);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& inside : test.folders)
            ASSERT_TRUE(QDir().mkpath(folder + u'/' + inside));
        for (const QString& item : test.files)
            makeFile(folder + u'/' + item, "x");
    }
    ASSERT_NO_FATAL_FAILURE(unfinished::writeAddingRm(base + u"/bin"_s));
    ProcessSpec give;
    give.program = u"chown"_s;
    give.arguments = {u"-R"_s, QString::number(account->pw_uid) + u':' + QString::number(account->pw_gid), base};
    ASSERT_TRUE(ProcessRunner::run(give).succeeded());
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    for (qsizetype index = 0; index < unfinished::cases.size(); ++index)
        for (const QString& folder : unfinished::cases[index].readOnly)
            ASSERT_EQ(::chmod(QFile::encodeName(unfinished::caseFolder(base, index) + u'/' + folder).constData(), 0555), 0);
    runAsThrowawayUser(u"SSHChild.DISABLED_UnfinishedDeletes"_s, user, {{u"VOREL_TEST_REMOTE"_s, base}});
    for (qsizetype index = 0; index < unfinished::cases.size(); ++index) {
        const unfinished::Case& test = unfinished::cases[index];
        SCOPED_TRACE(test.what);
        const QString folder = unfinished::caseFolder(base, index);
        for (const QString& item : test.stay)
            EXPECT_TRUE(QFileInfo::exists(folder + u'/' + item)) << item.toStdString();
        for (const QString& item : test.gone)
            EXPECT_FALSE(QFileInfo::exists(folder + u'/' + item)) << item.toStdString();
    }
    FileOps::removeRecursive(FileOps::encodePath(base));
}

TEST(SSHChild, DISABLED_UnfinishedDeletes)
{
    ASSERT_TRUE(isRunningAsChild());
    const QString base = qEnvironmentVariable("VOREL_TEST_REMOTE");
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdPort(), QString()};
    trustServerKey(server);
    SSHConnectionSharing::passwords().insert(server.displayName(), sshdValue("VOREL_SSHD_PASSWORD"));
    const QString withAddingRm = unfinished::sshWithPath(base + u"/bin"_s);
    for (qsizetype index = 0; index < unfinished::cases.size(); ++index) {
        const unfinished::Case& test = unfinished::cases[index];
        SCOPED_TRACE(test.what);
        QList<RemoteEntry> chosen;
        for (const auto& [name, kind] : test.chosen) {
            RemoteEntry entry;
            entry.name = name;
            entry.kind = kind;
            chosen.append(entry);
        }
        if (test.addsWhileDeleting)
            SSHPrograms::ssh = withAddingRm;
        const std::expected<QStringList, SFTPError> deleted =
            SFTPTreeWalk::deleteRecursively(chosen, unfinished::caseFolder(base, index), server);
        SSHPrograms::ssh = u"/usr/bin/ssh"_s;
        ASSERT_FALSE(deleted.has_value());
        EXPECT_EQ(deleted.error().message, test.told);
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(SSHAsUser, TreeListingsByFindAndByLevelsAgree)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_TreeListings"_s, user);
}

TEST(SSHChild, DISABLED_TreeListings)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString base = TestHome::makeScratchFolder(u"listing"_s);
    makeWalkTree(base);
    const QString root = base + u"/root"_s;

    const std::expected<QString, SFTPError> found = RemoteTreeListing::find(server, root);
    ASSERT_TRUE(found.has_value()) << found.error().message.toStdString();
    FolderComparer::Tree byFind = RemoteTree::parse(*found);
    const std::expected<FolderComparer::Tree, SFTPError> loaded = RemoteTreeListing::load(server, root);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message.toStdString();

    // find enters ".vorel-" folders, the level listing does not.
    EXPECT_TRUE(byFind.contains(u".vorel-x/hidden.txt"_s));
    byFind.remove(u".vorel-x/hidden.txt"_s);
    const QStringList expected = sortedCopy({u"a.txt"_s, awkwardFolder, awkwardFolder + u"/inner.txt"_s,
                                             awkwardFolder + u"/deep"_s, awkwardFolder + u"/deep/d.txt"_s,
                                             u".vorel-x"_s});
    EXPECT_EQ(sortedCopy(byFind.keys()), expected);
    EXPECT_EQ(sortedCopy(loaded->keys()), expected);
    for (const QString& path : expected) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(byFind.value(path).isFolder, loaded->value(path).isFolder);
        EXPECT_EQ(byFind.value(path).stamp.size, loaded->value(path).stamp.size);
        EXPECT_EQ(byFind.value(path).precision, 0);
        EXPECT_GE(loaded->value(path).precision, 60);
    }
    EXPECT_EQ(loaded->value(u"a.txt"_s).stamp.size, 4);

    // A missing folder: find fails with "find", the listing with sftp's error.
    const std::expected<QString, SFTPError> missing = RemoteTreeListing::find(server, base + u"/gone"_s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, u"find"_s);
    EXPECT_FALSE(RemoteTreeListing::load(server, base + u"/gone"_s).has_value());

    // 450 subfolders at one level: the folder itself, then 200, 200 and 50.
    const QString wide = base + u"/wide"_s;
    for (int i = 0; i < 450; ++i)
        ASSERT_TRUE(QDir().mkpath(wide + u"/s%1"_s.arg(i)));
    const QString log = sshHome() + u"/runs.log"_s;
    SSHPrograms::sftp = countingSftp(log);
    const std::expected<FolderComparer::Tree, SFTPError> wideTree = RemoteTreeListing::load(server, wide);
    SSHPrograms::sftp = u"/usr/bin/sftp"_s;
    ASSERT_TRUE(wideTree.has_value()) << wideTree.error().message.toStdString();
    EXPECT_EQ(wideTree->size(), 450);
    EXPECT_EQ(loggedRuns(log), (QStringList{u"1"_s, u"200"_s, u"200"_s, u"50"_s}));
    SSHConnectionSharing::stopMaster(server);
}

TEST(SSHAsUser, AServerWhoseFindRefusesPrintfIsListedByLevels)
{
    VOREL_REQUIRE_SERVER("sshd");
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    ASSERT_TRUE(user.copyIn(sshdValue("VOREL_SSHD_NOFIND_KEY"), u".ssh/id_ed25519"_s, 0600));
    runAsThrowawayUser(u"SSHChild.DISABLED_RefusingFind"_s, user);
}

TEST(SSHChild, DISABLED_RefusingFind)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString base = TestHome::makeScratchFolder(u"nofind"_s);
    makeWalkTree(base);
    const std::expected<QString, SFTPError> found = RemoteTreeListing::find(server, base + u"/root"_s);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message, u"find"_s);
    const std::expected<FolderComparer::Tree, SFTPError> loaded = RemoteTreeListing::load(server, base + u"/root"_s);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message.toStdString();
    EXPECT_EQ(loaded->size(), 6);
    EXPECT_TRUE(loaded->value(awkwardFolder + u"/deep"_s).isFolder);
    SSHConnectionSharing::stopMaster(server);
}

// ---- a permission change while another program swaps a link in ----------

namespace {

// Another program: once `folder` itself is opened (by whatever walks it),
// it waits `delay` and renames `link` over `onto`.
class SwapAfterOpen {
public:
    SwapAfterOpen(const QString& folder, const QString& link, const QString& onto, std::chrono::milliseconds delay)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN), 0);
        thread_ = std::thread([this, link = QFile::encodeName(link), onto = QFile::encodeName(onto), delay] {
            while (!stop_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (::poll(&waiting, 1, 20) <= 0)
                    continue;
                alignas(inotify_event) char events[4096];
                const ssize_t length = ::read(fd_, events, sizeof events);
                bool opened = false;
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    opened = opened || ((event->mask & IN_OPEN) && event->len == 0);
                    at += ssize_t(sizeof(inotify_event)) + event->len;
                }
                if (!opened)
                    continue;
                std::this_thread::sleep_for(delay); // the other program's own timing, the case's subject
                swapped_ = ::rename(link.constData(), onto.constData()) == 0;
                return;
            }
        });
    }
    ~SwapAfterOpen() { finish(); }

    // Waits for the other program to end; whether it swapped.
    bool finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return swapped_;
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> swapped_{false};
    std::thread thread_;
};

// The last name of `folder` in the order its listing gives them: the one a
// walk that takes them in that order comes to last.
QString lastListed(const QString& folder)
{
    QString last;
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return last;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            last = QFile::decodeName(entry->d_name);
    ::closedir(listing);
    return last;
}

// `count` files of mode 644 in `folder`, made now.
void makeFiles(const QString& folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(QFile::encodeName(folder + u"/f%1"_s.arg(i, 4, 10, QChar(u'0'))).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// A recursive 755 on `base`/`tree` (its 2,000 files made by the caller)
// over the server's shell, while another program renames a link to
// `secret` over the file of the tree the walk comes to last, `delay` after
// the tree was opened. The file the link took the place of was changed
// before it came, or is told as a link and not counted.
void changeWhileALinkIsSwappedIn(const SFTPServer& server, const QString& base, const QString& tree,
                                 const QString& link, const QString& secret, std::chrono::milliseconds delay)
{
    const QString onto = lastListed(base + u'/' + tree);
    ASSERT_FALSE(onto.isEmpty());
    SwapAfterOpen other(base + u'/' + tree, link, base + u'/' + tree + u'/' + onto, delay);
    const auto ran = SSHFolderSteps::run(
        server, base, SSHFolderSteps::permissionSteps({tree}, {}, 0755, std::nullopt, PermissionRecursion::all));
    // A change quicker than the longer delays ends before the link comes;
    // the shorter ones always meet it.
    const bool came = other.finish();
    EXPECT_TRUE(came || delay >= std::chrono::milliseconds(40)) << "the link was never swapped in";
    ASSERT_TRUE(ran) << "the server ran no shell";
    ASSERT_TRUE(*ran) << ran->error().message.toStdString();
    const SSHFolderSteps::Outcome& outcome = **ran;
    EXPECT_FALSE(outcome.topMoved);
    EXPECT_TRUE(outcome.moved.isEmpty());
    const QString swapped = tree + u'/' + onto;
    const bool told = outcome.linksMet.contains(swapped) || outcome.leftAsLinks.contains(swapped);
    std::fprintf(stderr, "%lld ms: %s\n", qlonglong(delay.count()),
                 !came                                   ? "the change ended before the link came"
                 : outcome.linksMet.contains(swapped)    ? "the walk met the link"
                     : outcome.leftAsLinks.contains(swapped) ? "the link came between the walk's look and the change"
                                                             : "the file was changed before the link came");
    EXPECT_EQ(outcome.counted, told ? 2000 : 2001) << "the tree, and its files but a link met in time";
    EXPECT_EQ(integrationMode(secret), 0600u) << "what the link leads to keeps its mode";
    EXPECT_EQ(integrationMode(base + u'/' + tree), 0755u);
}

const QList<int> swapDelays{2, 5, 10, 20, 40, 80};

} // namespace

// A recursive permission change over the server's shell while another
// program renames a link to a private file over one of the files of the
// folder it walks, a few to tens of milliseconds after the folder was
// opened: the private file keeps its mode every time, and only what was
// changed is counted.
TEST(SSHAsUser, APermissionChangeNeverChangesWhatALinkSwappedInDuringItsWalkLeadsTo)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SSHChild.DISABLED_PermissionChangeWhileALinkIsSwappedIn"_s, user);
}

TEST(SSHChild, DISABLED_PermissionChangeWhileALinkIsSwappedIn)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    for (const int delay : swapDelays) {
        SCOPED_TRACE(std::to_string(delay) + " ms after the folder was opened");
        const QString base = QDir(TestHome::makeScratchFolder(u"swapped"_s)).canonicalPath();
        makeFiles(base + u"/tree"_s, 2000);
        ASSERT_EQ(::chmod(QFile::encodeName(base + u"/tree"_s).constData(), 0700), 0);
        ASSERT_TRUE(QDir().mkpath(base + u"/private"_s));
        writeAll(base + u"/private/secret"_s, "secret");
        ASSERT_EQ(::chmod(QFile::encodeName(base + u"/private/secret"_s).constData(), 0600), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(base + u"/private/secret"_s).constData(),
                            QFile::encodeName(base + u"/link"_s).constData()),
                  0);
        changeWhileALinkIsSwappedIn(server, base, u"tree"_s, base + u"/link"_s, base + u"/private/secret"_s,
                                    std::chrono::milliseconds(delay));
    }
    SSHConnectionSharing::stopMaster(server);
}

// The same on a folder every account may write in, as the server's
// password account (not root): another account (this test's user) renames
// a link to the account's private key over one of its files there while it
// changes the folder to 755. The key stays the account's alone: the other
// account cannot read it.
TEST(SSHAsUser, ASecondAccountOnASharedFolderGainsNothingFromAPermissionChange)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const passwd* account = ::getpwnam(sshdValue("VOREL_SSHD_PASSWORD_USER").toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    const QString base = sshdValue("VOREL_SSHD_DATA") + u"/shared-"_s + QString::number(::getpid());
    FileOps::removeRecursive(FileOps::encodePath(base));
    ASSERT_TRUE(QDir().mkpath(base + u"/attacker"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    ASSERT_TRUE(user.chownTree(base + u"/attacker"_s));
    QStringList keys;
    for (const int delay : swapDelays) {
        const QString shared = u"shared-%1"_s.arg(delay);
        const QString key = base + u"/keys-%1/id_ed25519"_s.arg(delay);
        ASSERT_NO_FATAL_FAILURE(makeFiles(base + u'/' + shared, 2000));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(key).path()));
        writeAll(key, "private key");
        ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0600), 0);
        ProcessSpec give;
        give.program = u"chown"_s;
        give.arguments = {u"-R"_s, QString::number(account->pw_uid) + u':' + QString::number(account->pw_gid),
                          base + u'/' + shared, QFileInfo(key).path()};
        ASSERT_TRUE(ProcessRunner::run(give).succeeded());
        ASSERT_EQ(::chmod(QFile::encodeName(base + u'/' + shared).constData(), 0777), 0);
        keys.append(key);
    }
    runAsThrowawayUser(u"SSHChild.DISABLED_SecondAccountOnASharedFolder"_s, user, {{u"VOREL_TEST_REMOTE"_s, base}});
    for (const QString& key : keys)
        EXPECT_EQ(integrationMode(key), 0600u) << key.toStdString();
    FileOps::removeRecursive(FileOps::encodePath(base));
}

TEST(SSHChild, DISABLED_SecondAccountOnASharedFolder)
{
    ASSERT_TRUE(isRunningAsChild());
    const QString base = qEnvironmentVariable("VOREL_TEST_REMOTE");
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdPort(), QString()};
    trustServerKey(server);
    SSHConnectionSharing::passwords().insert(server.displayName(), sshdValue("VOREL_SSHD_PASSWORD"));
    for (const int delay : swapDelays) {
        SCOPED_TRACE(std::to_string(delay) + " ms after the folder was opened");
        const QString key = base + u"/keys-%1/id_ed25519"_s.arg(delay);
        const QString link = base + u"/attacker/link-%1"_s.arg(delay);
        ASSERT_EQ(::symlink(QFile::encodeName(key).constData(), QFile::encodeName(link).constData()), 0);
        changeWhileALinkIsSwappedIn(server, base, u"shared-%1"_s.arg(delay), link, key,
                                    std::chrono::milliseconds(delay));
        QFile stolen(key);
        EXPECT_FALSE(stolen.open(QIODevice::ReadOnly)) << "the other account reads the key";
    }
    SSHConnectionSharing::stopMaster(server);
}

// ---- another account's item that it swaps with a link, over and over ------

namespace {

// Another account: swaps two of its own names in a loop (renameat2's
// exchange, so that one of them is always there), until stopped.
class ExchangeLoop {
public:
    ExchangeLoop(const QString& one, const QString& other)
        : thread_([this, one = QFile::encodeName(one), other = QFile::encodeName(other)] {
            while (!stop_) {
                if (::renameat2(AT_FDCWD, one.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE) != 0) {
                    failed_ = errno;
                    return;
                }
                ++swaps_;
            }
        })
    {
    }
    ~ExchangeLoop() { finish(); }

    // Stops the loop: the errno that stopped it first, else 0.
    int finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return failed_;
    }
    long swaps() const { return swaps_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> failed_{0};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

} // namespace

// A permission change by the server's password account (not root) on a
// folder every account may write in, where another account (this test's
// user) keeps swapping its own item of mode 000 with its link to the
// account's private file: whether the item is inside the chosen folder (a
// file or a folder) or chosen itself, the private file keeps its mode in
// every run, and the other account's item is left alone and told, never
// changed by its name.
TEST(SSHAsUser, AnotherAccountsItemSwappedWithALinkLeavesThePrivateFileAsItWas)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    VOREL_MAKE_SSH_USER(user);
    const passwd* account = ::getpwnam(sshdValue("VOREL_SSHD_PASSWORD_USER").toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    const QString base = sshdValue("VOREL_SSHD_DATA") + u"/exchange-"_s + QString::number(::getpid());
    FileOps::removeRecursive(FileOps::encodePath(base));
    ASSERT_TRUE(QDir().mkpath(base + u"/private"_s));
    writeAll(base + u"/private/secret"_s, "private");
    ASSERT_EQ(::chmod(QFile::encodeName(base + u"/private/secret"_s).constData(), 0600), 0);
    // Its folder lets others look the file up (so the other account sees
    // its mode), not read it.
    ASSERT_EQ(::chmod(QFile::encodeName(base + u"/private"_s).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    ProcessSpec give;
    give.program = u"chown"_s;
    give.arguments = {u"-R"_s, QString::number(account->pw_uid) + u':' + QString::number(account->pw_gid), base};
    ASSERT_TRUE(ProcessRunner::run(give).succeeded());
    runAsThrowawayUser(u"SSHChild.DISABLED_AnotherAccountsItemSwappedWithALink"_s, user,
                       {{u"VOREL_TEST_REMOTE"_s, base}});
    EXPECT_EQ(integrationMode(base + u"/private/secret"_s), 0600u);
    FileOps::removeRecursive(FileOps::encodePath(base));
}

TEST(SSHChild, DISABLED_AnotherAccountsItemSwappedWithALink)
{
    ASSERT_TRUE(isRunningAsChild());
    const QString base = qEnvironmentVariable("VOREL_TEST_REMOTE");
    const QString secret = base + u"/private/secret"_s;
    const SFTPServer server{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"), sshdPort(), QString()};
    trustServerKey(server);
    SSHConnectionSharing::passwords().insert(server.displayName(), sshdValue("VOREL_SSHD_PASSWORD"));
    struct Case {
        const char* what;
        bool folder;  // the other account's item is a folder
        bool chosen;  // chosen itself, else inside the chosen folder
    };
    const QList<Case> cases{
        {"a file of theirs inside the chosen folder", false, false},
        {"a folder of theirs inside the chosen folder", true, false},
        {"a file of theirs chosen", false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < 12; ++attempt) {
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(attempt));
            // The shared folder is the password account's; the bait and the
            // link in it are the other account's.
            const QString shared = base + u"/shared-%1"_s.arg(index++);
            ASSERT_TRUE(::run(server, {u"mkdir "_s + SFTPCommands::quoted(shared),
                                              u"chmod 777 "_s + SFTPCommands::quoted(shared)})
                            .has_value());
            const QString bait = shared + u"/bait"_s;
            const QString link = shared + u"/link"_s;
            if (c.folder)
                ASSERT_TRUE(QDir().mkdir(bait));
            else
                writeAll(bait, "theirs");
            ASSERT_EQ(::chmod(QFile::encodeName(bait).constData(), 0), 0);
            ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()), 0);
            ExchangeLoop other(bait, link);
            const auto ran = c.chosen ? SSHFolderSteps::run(server, shared,
                                                            SSHFolderSteps::permissionSteps(
                                                                {}, {u"bait"_s}, 0755, std::nullopt, std::nullopt))
                                      : SSHFolderSteps::run(server, base,
                                                            SSHFolderSteps::permissionSteps(
                                                                {QFileInfo(shared).fileName()}, {}, 0755,
                                                                std::nullopt, PermissionRecursion::all));
            const int stopped = other.finish();
            if (stopped == EINVAL) {
                std::fprintf(stderr, "SKIPPED LOUDLY: this file system cannot exchange two names\n");
                return;
            }
            // The shared folder, changed last, stops them: 755.
            ASSERT_TRUE(stopped == 0 || stopped == EACCES) << std::strerror(stopped);
            EXPECT_GT(other.swaps(), 0);
            EXPECT_EQ(integrationMode(secret), 0600u) << "the private file keeps its mode";
            QFile stolen(secret);
            EXPECT_FALSE(stolen.open(QIODevice::ReadOnly)) << "the other account reads the private file";
            ASSERT_TRUE(ran) << "the server ran no shell";
            if (!*ran) {
                ADD_FAILURE() << ran->error().message.toStdString();
                continue;
            }
            // Whatever stood at each name when the change came to it: the
            // other account's item, left as theirs, or their link, left.
            const SSHFolderSteps::Outcome& outcome = **ran;
            const QString at = c.chosen ? u"bait"_s : QFileInfo(shared).fileName() + u"/bait"_s;
            const QStringList told = outcome.leftNotOwned + outcome.leftAsLinks + outcome.leftReplaced + outcome.linksMet;
            EXPECT_TRUE(told.contains(at)) << told.join(u", "_s).toStdString();
            EXPECT_EQ(outcome.counted, c.chosen ? 0 : 1) << "the shared folder alone is changed";
        }
    }
    SSHConnectionSharing::stopMaster(server);
}

// ---- login shells whose start-up files print ---------------------------

namespace {

struct PrintingShell {
    const char* what;
    QString shell;
    QList<std::pair<QString, QByteArray>> files; // below the home folder, what each prints
    bool outputKept = true; // else the start-up file sends the shell's output away
};

const QList<PrintingShell>& printingShells()
{
    static const QList<PrintingShell> shells{
        {"sh, its ENV file and ~/.ssh/rc",
         u"/bin/sh"_s,
         {{u".shrc"_s, "echo Welcome to the server\n"}, {u".ssh/rc"_s, "printf 'Welcome to the server'\n"}}},
        {"bash, its .bashrc", u"/bin/bash"_s,
         {{u".bashrc"_s, "echo Welcome to the server\necho 'Last login: today' >&2\n"}}},
        {"zsh, its .zshenv", u"/usr/bin/zsh"_s, {{u".zshenv"_s, "echo Welcome to the server\n"}}},
        {"zsh, its .zshenv sending the output away", u"/usr/bin/zsh"_s,
         {{u".zshenv"_s, "echo Welcome to the server >&2\nexec >/dev/null\n"}}, false},
    };
    return shells;
}

} // namespace

// Signed in as an account whose login shell's start-up files print, every
// road that acts from inside a folder on the server's shell (a Delete, a
// permission change, a download move's delete of its originals) finds that
// the shell ran its steps: it reports what they did, and a folder swapped
// for a link to another one is refused there, nothing it leads to changed,
// with no sftp run by full path after. A start-up file that sends the
// shell's output away makes every run a failure in the program's words.
TEST(SSHAsUser, ALoginShellThatPrintsKeepsEveryRoadOnTheServersShell)
{
    VOREL_MAKE_SSH_USER(user);
    const OwnHomeLogin login(user);
    if (!login.why().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << login.why().toStdString();
    for (const PrintingShell& shell : printingShells()) {
        SCOPED_TRACE(shell.what);
        if (!QFileInfo(shell.shell).isExecutable()) {
            std::fprintf(stderr, "SKIPPED LOUDLY: %s: %s is not installed\n", shell.what, qPrintable(shell.shell));
            continue;
        }
        ASSERT_TRUE(user.setLoginShell(shell.shell));
        for (const PrintingShell& other : printingShells())
            for (const auto& [file, text] : other.files)
                QFile::remove(user.home() + u'/' + file);
        for (const auto& [file, text] : shell.files) {
            writeAll(user.home() + u'/' + file, text);
            ASSERT_TRUE(user.chownTree(user.home() + u'/' + file));
        }
        QFile::remove(user.home() + u"/.ssh/known_hosts"_s);
        runAsThrowawayUser(u"SSHChild.DISABLED_LoginShellThatPrints"_s, user,
                           {{u"VOREL_TEST_OUTPUT_KEPT"_s, shell.outputKept ? u"1"_s : u"0"_s}});
    }
}

TEST(SSHChild, DISABLED_LoginShellThatPrints)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = ownLoginServer();
    trustServerKey(server);
    // The login shell does print, on every run of a command.
    ProcessSpec command;
    command.program = SSHPrograms::ssh;
    command.arguments = SSHOptions::common(server)
        << u"-o"_s << u"BatchMode=yes"_s << u"-p"_s << QString::number(server.port) << u"--"_s
        << server.destination() << u"true"_s;
    const ProcessResult printed = ProcessRunner::run(command);
    ASSERT_TRUE(printed.succeeded()) << printed.standardError.toStdString();
    ASSERT_TRUE(QByteArray(printed.standardOutput + printed.standardError).contains("Welcome to the server"))
        << "the start-up files printed nothing";
    // Where the start-up file sends the shell's output away, the shell runs
    // the steps all the same, and their answer cannot be read: a failure,
    // never sftp doing them again by full path.
    const bool outputKept = qEnvironmentVariable("VOREL_TEST_OUTPUT_KEPT") != u"0"_s;
    const QString unread =
        u"The server's shell ran the change, but its answer could not be read. Look at the folder before you try again."_s;
    struct Road {
        const char* what;
        // Runs the road on a.txt in `folder`; its failure's words, if any.
        std::function<std::optional<QString>(const QString& folder, bool swapped)> run;
        bool removes; // else changes the mode to 600
    };
    const auto steps = [&server](const QString& folder, const QList<SSHFolderSteps::Step>& steps,
                                 bool swapped) -> std::optional<QString> {
        const auto ran = SSHFolderSteps::run(server, folder, steps);
        if (!ran)
            return u"the server's shell was taken to have run nothing"_s;
        if (!*ran)
            return ran->error().message;
        EXPECT_EQ((*ran)->topMoved, swapped);
        return std::nullopt;
    };
    const QList<Road> roads{
        {"a Delete",
         [&server](const QString& folder, bool) -> std::optional<QString> {
             RemoteEntry file;
             file.name = u"a.txt"_s;
             const auto deleted = SFTPTreeWalk::deleteRecursively({file}, folder, server);
             if (!deleted)
                 return deleted.error().message;
             EXPECT_TRUE(deleted->isEmpty());
             return std::nullopt;
         },
         true},
        {"a permission change",
         [&](const QString& folder, bool swapped) {
             return steps(folder, SSHFolderSteps::permissionSteps({}, {u"a.txt"_s}, 0600, std::nullopt, std::nullopt),
                          swapped);
         },
         false},
        {"a download move's delete of its originals",
         [&](const QString& folder, bool swapped) {
             return steps(folder, SSHFolderSteps::removalSteps({u"a.txt"_s}, {}), swapped);
         },
         true},
    };
    for (const bool swapped : {false, true}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.what) + (swapped ? ", its folder swapped for a link" : ""));
            const QString base = QDir(TestHome::makeScratchFolder(u"printing"_s)).canonicalPath();
            for (const QString& folder : {u"proj"_s, u"backup"_s}) {
                ASSERT_TRUE(QDir().mkpath(base + u'/' + folder));
                writeAll(base + u'/' + folder + u"/a.txt"_s, "mine");
                ASSERT_EQ(::chmod(QFile::encodeName(base + u'/' + folder + u"/a.txt"_s).constData(), 0644), 0);
            }
            if (swapped) {
                ASSERT_TRUE(QDir(base + u"/proj"_s).removeRecursively());
                ASSERT_EQ(::symlink("backup", QFile::encodeName(base + u"/proj"_s).constData()), 0);
            }
            const std::optional<QString> failed = road.run(base + u"/proj"_s, swapped);
            if (!outputKept) {
                EXPECT_EQ(failed, std::optional(unread));
                EXPECT_EQ(readAll(base + u"/backup/a.txt"_s), "mine") << "what a link leads to stays";
                EXPECT_EQ(integrationMode(base + u"/backup/a.txt"_s), 0644u) << "and keeps its mode";
            } else if (swapped) {
                if (failed) {
                    EXPECT_EQ(*failed, u"“%1/proj” is a link now; nothing was changed."_s.arg(base));
                }
                EXPECT_EQ(readAll(base + u"/backup/a.txt"_s), "mine") << "what the link leads to stays";
                EXPECT_EQ(integrationMode(base + u"/backup/a.txt"_s), 0644u) << "and keeps its mode";
            } else {
                EXPECT_EQ(failed, std::nullopt);
                if (road.removes)
                    EXPECT_FALSE(QFileInfo::exists(base + u"/proj/a.txt"_s));
                else
                    EXPECT_EQ(integrationMode(base + u"/proj/a.txt"_s), 0600u);
            }
        }
    }
    SSHConnectionSharing::stopMaster(server);
}
