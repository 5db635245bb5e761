// The pure parts of the ssh layer: argument lists, what the tools print and
// how failures read. Nothing here reaches a server or the user's ssh files.
#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/SFTPExactTimes.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHCommand.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/ssh/SSHFolderSteps.h"
#include "core/ssh/SSHPrograms.h"

#include "core/platform/ProcessRunner.h"
#include "core/remote/DownloadedOriginals.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

mode_t sshTestMode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray sshTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Servers whose host or user ssh would read as an option or as two words.
const QList<SFTPServer> unsafeServers{
    {u"-oProxyCommand=touch M"_s, u""_s, 22, u""_s},
    {u"example.org"_s, u"-oProxyCommand=x"_s, 22, u""_s},
    {u"exa mple.org"_s, u"ann"_s, 22, u""_s},
    {u"example.org"_s, u"ann\tx"_s, 22, u""_s},
    {u""_s, u"ann"_s, 22, u""_s},
};

} // namespace

TEST(SSHArguments, EveryRunPutsADoubleDashBeforeTheDestination)
{
    const SFTPServer server{u"example.org"_s, u"ann"_s, 2222, u"/srv"_s};
    const QStringList common{u"-o"_s, u"ControlMaster=auto"_s};
    struct Case {
        const char* what;
        std::optional<QStringList> got;
        QStringList expected;
    };
    const Case cases[] = {
        {"master check", SSHConnectionSharing::controlArguments(u"/tmp/vorel-ssh-1000"_s, u"check"_s, server),
         {u"-o"_s, u"ControlPath=/tmp/vorel-ssh-1000/%C"_s, u"-O"_s, u"check"_s, u"-p"_s, u"2222"_s, u"--"_s,
          u"ann@example.org"_s}},
        {"master exit", SSHConnectionSharing::controlArguments(u"/d"_s, u"exit"_s, server),
         {u"-o"_s, u"ControlPath=/d/%C"_s, u"-O"_s, u"exit"_s, u"-p"_s, u"2222"_s, u"--"_s, u"ann@example.org"_s}},
        {"sign-in", SSHConnectionSharing::signInArguments(common, server),
         {u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s, u"BatchMode=no"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s,
          u"-o"_s, u"ConnectTimeout=10"_s, u"-o"_s, u"ServerAliveInterval=15"_s, u"-p"_s, u"2222"_s, u"--"_s,
          u"ann@example.org"_s, u"true"_s}},
        {"configuration query", SSHCommand::configurationArguments(server),
         {u"-G"_s, u"-p"_s, u"2222"_s, u"--"_s, u"ann@example.org"_s}},
        {"identity probe", SSHCommand::identityArguments(common, SFTPServer{u"example.org"_s, u""_s, 22, u""_s}),
         {u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s, u"BatchMode=yes"_s, u"-o"_s, u"ConnectTimeout=10"_s, u"-p"_s, u"22"_s, u"--"_s,
          u"example.org"_s, u"id -un; id -u; id -Gn; id -G"_s}},
        {"server digest, the path one quoted word after --",
         SSHCommand::digestArguments(common, server, u"/srv/it's -n $(x).txt"_s),
         {u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s, u"BatchMode=yes"_s, u"-o"_s, u"ConnectTimeout=10"_s, u"-p"_s,
          u"2222"_s, u"--"_s, u"ann@example.org"_s, u"sha256sum -- '/srv/it'\\''s -n $(x).txt'"_s}},
        {"key scan", HostKeyCheck::scanArguments(u"example.org"_s, 2222),
         {u"-T"_s, u"6"_s, u"-p"_s, u"2222"_s, u"-t"_s, u"ed25519,ecdsa,rsa"_s, u"--"_s, u"example.org"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.got.has_value());
        EXPECT_EQ(*c.got, c.expected);
    }
}

TEST(SSHArguments, AHostOrUserThatSshWouldReadAsAnOptionGivesNoArguments)
{
    for (const SFTPServer& server : unsafeServers) {
        SCOPED_TRACE(server.destination().toStdString());
        EXPECT_FALSE(SSHConnectionSharing::controlArguments(u"/d"_s, u"check"_s, server));
        EXPECT_FALSE(SSHConnectionSharing::signInArguments({}, server));
        EXPECT_FALSE(SSHCommand::configurationArguments(server));
        EXPECT_FALSE(SSHCommand::identityArguments({}, server));
        EXPECT_FALSE(SSHCommand::digestArguments({}, server, u"/srv/a.txt"_s));
    }
}

TEST(SSHArguments, ADigestIsReadOnlyFromWhatSha256sumPrints)
{
    const QString digest = u"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"_s;
    const QByteArray lower = digest.toLower().toLatin1();
    struct Case {
        const char* what;
        QString output;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"a plain name", digest.toLower() + u"  /srv/a.txt\n"_s, lower},
        {"upper case", digest + u"  /srv/a.txt\n"_s, lower},
        {"a name sha256sum escaped", u"\\"_s + digest.toLower() + u"  /srv/a\\nb.txt\n"_s, lower},
        {"cut short", digest.left(63) + u"  a"_s, std::nullopt},
        {"not hexadecimal", digest.left(63) + u"g  a"_s, std::nullopt},
        {"no name after it", digest, std::nullopt},
        {"an error", u"sha256sum: /srv/a.txt: No such file or directory\n"_s, std::nullopt},
        {"nothing", u""_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SSHCommand::parseDigest(c.output), c.expected);
    }
}

TEST(HostKeyCheckParts, LookupNamesCarryThePortUnless22)
{
    EXPECT_EQ(HostKeyCheck::lookupName(u"example.org"_s, 22), u"example.org"_s);
    EXPECT_EQ(HostKeyCheck::lookupName(u"example.org"_s, 2222), u"[example.org]:2222"_s);
    EXPECT_EQ(HostKeyCheck::lookupName(u"::1"_s, 2222), u"[::1]:2222"_s);
}

TEST(HostKeyCheckParts, ReadsTheConfigurationThatMatters)
{
    const HostKeyCheck::Configuration start{u"typed"_s, u"ask"_s, {u"~/.ssh/known_hosts"_s, u"~/.ssh/known_hosts2"_s}};
    struct Case {
        const char* what;
        QString output;
        HostKeyCheck::Configuration expected;
    };
    const Case cases[] = {
        {"an alias's host name as printed, strict checking lower-cased",
         u"user ann\nhostname Real.Example.org\nStrictHostKeyChecking Accept-New\nport 22\n"_s,
         {u"Real.Example.org"_s, u"accept-new"_s, start.files}},
        {"user files in front, global files at the end",
         u"userknownhostsfile /a/one  /a/two\nglobalknownhostsfile /etc/ssh/ssh_known_hosts /etc/x\n"_s,
         {u"typed"_s, u"ask"_s,
          {u"/a/one"_s, u"/a/two"_s, u"~/.ssh/known_hosts"_s, u"~/.ssh/known_hosts2"_s, u"/etc/ssh/ssh_known_hosts"_s,
           u"/etc/x"_s}}},
        {"lines without a value and unknown keys are skipped",
         u"hostname\nhostname \nforwardagent no\n\n"_s, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HostKeyCheck::readConfiguration(c.output, start), c.expected);
    }
}

TEST(HostKeyCheckParts, PrefersEd25519ThenEcdsaThenRsaAndNeverAComment)
{
    const QString rsa = u"[h]:2222 ssh-rsa AAAArsa"_s;
    const QString ed = u"[h]:2222 ssh-ed25519 AAAAed"_s;
    const QString ecdsa = u"[h]:2222 ecdsa-sha2-nistp256 AAAAec"_s;
    struct Case {
        const char* what;
        QString output;
        QStringList expected;
    };
    const Case cases[] = {
        {"rsa offered first", u"# h:2222 SSH-2.0\n"_s + rsa + u'\n' + ed + u'\n', {ed, rsa}},
        {"only ecdsa", ecdsa + u'\n', {ecdsa}},
        {"a comment that looks like a key", u"#x ssh-ed25519 AAAAcomment\n"_s + rsa + u'\n', {rsa}},
        {"one field only", u"ssh-ed25519\n"_s, {}},
        {"nothing", u""_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HostKeyCheck::preferredKeyLines(c.output), c.expected);
    }
}

TEST(HostKeyCheckParts, ReadsTheFingerprintAndTheKeyType)
{
    const QString line = u"[h]:2222 ssh-ed25519 AAAA"_s;
    EXPECT_EQ(HostKeyCheck::scannedKey(line, u"256 SHA256:abcDEF+/x [h]:2222 (ED25519)\n"_s),
              (ScannedHostKey{line, u"ED25519"_s, u"SHA256:abcDEF+/x"_s}));
    EXPECT_EQ(HostKeyCheck::scannedKey(line, u"256 MD5:aa:bb h (ED25519)\n"_s), std::nullopt);
    EXPECT_EQ(HostKeyCheck::scannedKey(line, u""_s), std::nullopt);
}

TEST(SFTPRunParts, FailedRunsReadTheirLastMeaningfulErrorLine)
{
    struct Case {
        const char* what;
        int exitCode;
        int signal;
        QByteArray output;
        QByteArray errors;
        std::optional<QString> result;  // for a success
        QString message;                // for a failure
        bool truncated = false;         // the output was cut at the reader's limit
    };
    const Case cases[] = {
        {"success with warnings returns the output only", 0, 0, "listing\n", "Warning: something\n",
         u"listing\n"_s, {}},
        {"bad bytes are replaced, not refused", 0, 0, "n\xff\xfe" "me\n", "", u"n\uFFFD\uFFFDme\n"_s, {}},
        {"the last non-blank line, leading spaces kept", 1, 0, "", "first\n   second line\n", {},
         u"   second line"_s},
        {"trailing blank lines are passed over", 1, 0, "", "real problem\n \t \n\n", {}, u"real problem"_s},
        {"CRLF line ends", 1, 0, "", "one\r\ntwo\r\n\r\n", {}, u"two"_s},
        {"only blank lines", 1, 0, "", " \n\t\n", {}, u"sftp exited with status 1."_s},
        {"killed by a signal without a word", -1, 9, "", "", {}, u"sftp exited with status 9."_s},
        {"a stopped batch keeps what it echoed", 1, 0, "sftp> get a\nsftp> get b\n", "File \"b\" not found.\n", {},
         u"File \"b\" not found."_s},
        {"an answer cut at the limit is no shorter answer", 0, 0, "sftp> ls -la\nfirst\n", "", {},
         u"sftp's answer was too long to read whole."_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult result;
        result.started = true;
        result.exitCode = c.exitCode;
        result.signal = c.signal;
        result.standardOutput = c.output;
        result.standardError = c.errors;
        result.outputTruncated = c.truncated;
        const std::expected<QString, SFTPError> got = collectOutput(result);
        if (c.result) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, *c.result);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.message);
            EXPECT_EQ(got.error().errorOutput, QString::fromUtf8(c.errors)) << "the whole error output travels along";
            EXPECT_EQ(got.error().output, QString::fromUtf8(c.output)) << "and the standard output";
        }
    }
}

TEST(SFTPRunParts, FindsTheRemoteWorkingDirectory)
{
    EXPECT_EQ(remoteWorkingDirectory(u"sftp> pwd\nRemote working directory: /srv/a b \nRemote working directory: /x\n"_s),
              u"/srv/a b "_s);
    EXPECT_EQ(remoteWorkingDirectory(u"sftp> pwd\n  Remote working directory: /x\n"_s), std::nullopt);
    EXPECT_EQ(remoteWorkingDirectory(u""_s), std::nullopt);
}

TEST(SSHFailureTexts, ExplainHostKeyAndPermissionFailuresFoundAnywhereInTheErrorOutput)
{
    const QString changed = u"The server's host key is different from the one saved before. It may be a different computer pretending to be the server, or the server was reinstalled. Ask its administrator before you go on; to trust the new key, remove the old one with: ssh-keygen -R <host>"_s;
    const QString unsaved = u"The server's host key is not saved, so the connection was refused. Connect again from Add Server and choose Accept."_s;
    const QString bannerOutput = u"@@@@@@@@\r\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n@@@@@@@@\r\nHost key verification failed.\r\nConnection closed\r\n"_s;
    struct Case {
        const char* what;
        SFTPError error;
        QString expected;
    };
    const Case cases[] = {
        {"a changed key behind sftp's last line", SFTPError::failed(u"Connection closed"_s, bannerOutput), changed},
        {"an unsaved key", SFTPError::failed(u"Connection closed"_s, u"Host key verification failed.\nConnection closed\n"_s),
         unsaved},
        {"permission denied in capitals, in the message itself",
         SFTPError::failed(u"root@h: PERMISSION DENIED (publickey)."_s),
         u"The server refused: your account has no permission for this. (root@h: PERMISSION DENIED (publickey).)"_s},
        {"permission denied only in the error output",
         SFTPError::failed(u"Connection closed"_s, u"ann@h: Permission denied (publickey,password).\r\nConnection closed\r\n"_s),
         u"The server refused: your account has no permission for this. (ann@h: Permission denied (publickey,password).)"_s},
        {"the host-key test comes first",
         SFTPError::failed(u"Host key verification failed; permission denied"_s), unsaved},
        {"anything else is the message", SFTPError::failed(u"No such file"_s, u"other\n"_s), u"No such file"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SSHFailure::message(c.error), c.expected);
    }
}

// What ssh and sftp say, as a plain batch run (its error output) or a
// progress run (its terminal) ends, and the program's sentence for it: the
// one mapping every server pane, transfer, sync and deploy shows.
TEST(SSHFailureTexts, SshAndSftpWordsBecomeTheProgramsSentences)
{
    const QString lost = u"The connection to the server was lost."_s;
    const QString notFound = u"The server name could not be found."_s;
    const QString unsaved = u"The server's host key is not saved, so the connection was refused. Connect again from Add Server and choose Accept."_s;
    const QString upFolder = u"You don’t have permission to add, rename or delete items in the folder “/srv/up”."_s;
    enum class Run { batch, progress };
    struct Case {
        const char* what;
        Run run;
        std::optional<int> exitCode; // nothing: ended by `signal`
        int signal;
        QString said; // the error output of a batch run, the terminal of a progress run
        QString expected;
    };
    const QString unresolved = u"ssh: Could not resolve hostname nosuch.invalid: Name or service not known\r\nConnection closed\r\n"_s;
    const QString upRefused = u"sftp> put -p \"/l/n2.txt\" \"/srv/up/.vorel-up-1A2B-n2.txt\"\r\n"
                              u"dest open \"/srv/up/.vorel-up-1A2B-n2.txt\": Permission denied\r\n"_s;
    const Case cases[] = {
        {"a name that does not resolve", Run::batch, 255, 0, unresolved, notFound},
        {"a name the resolver cannot look up now", Run::batch, 255, 0,
         u"ssh: Could not resolve hostname files.example: Temporary failure in name resolution\nConnection closed\n"_s,
         notFound},
        {"a name that does not resolve, in the terminal", Run::progress, 255, 0, unresolved, notFound},
        {"sftp killed by the broken pipe to its ssh, without a word", Run::batch, std::nullopt, 13, u""_s, lost},
        {"a fatal end without a word", Run::batch, 255, 0, u""_s, lost},
        {"sftp's own words for it", Run::batch, 255, 0, u"Connection closed\n"_s, lost},
        {"a progress run cut off after the meter's banner", Run::progress, std::nullopt, 0,
         u"sftp> progress\r\nProgress meter enabled\r\nsftp> put -p \"/l/a\" \"/srv/up/.vorel-up-1-a\"\r\n"_s, lost},
        {"a host key not yet trusted", Run::batch, 255, 0, u"Host key verification failed.\r\nConnection closed\r\n"_s,
         unsaved},
        {"a host key not yet trusted, in the terminal", Run::progress, 255, 0,
         u"Host key verification failed.\r\nConnection closed\r\n"_s, unsaved},
        {"an upload's staging file the folder refuses: the folder, not the hidden name", Run::batch, 1, 0, upRefused,
         upFolder},
        {"the same in the terminal", Run::progress, 1, 0, upRefused, upFolder},
        {"a folder that may not be read, named", Run::batch, 1, 0,
         u"remote readdir(\"/srv/up/locked/\"): Permission denied\n"_s,
         u"The server refused to open the folder “/srv/up/locked”."_s},
        {"a refused login is no lost connection", Run::batch, 255, 0,
         u"ann@h: Permission denied (publickey).\r\nConnection closed\r\n"_s,
         u"The server refused: your account has no permission for this. (ann@h: Permission denied (publickey).)"_s},
        {"a batch line that failed is the server's own words", Run::batch, 1, 0, u"File \"/x\" not found.\n"_s,
         u"File \"/x\" not found."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.run == Run::batch) {
            ProcessResult result;
            result.started = true;
            result.exitCode = c.exitCode.value_or(-1);
            result.signal = c.exitCode ? 0 : c.signal;
            result.standardError = c.said.toUtf8();
            const std::expected<QString, SFTPError> got = collectOutput(result);
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(SSHFailure::lostOrMessage(got.error()), c.expected);
        } else {
            const QString batch = TestHome::path() + u"/batch.txt"_s;
            QFile(batch).open(QIODevice::WriteOnly);
            SFTPProgressRunner runner(batch, {});
            runner.receive(c.said, false);
            const auto got = runner.finish(c.exitCode);
            ASSERT_TRUE(got && !*got);
            EXPECT_EQ(SSHFailure::lostOrMessage(SFTPRunError(got->error())), c.expected);
        }
    }

    // The password sign-in's own failure, ssh's words alone.
    EXPECT_EQ(SSHFailure::lostOrMessage(SFTPError::failed(
                  u"ssh: Could not resolve hostname nosuch.invalid: Name or service not known"_s,
                  u"ssh: Could not resolve hostname nosuch.invalid: Name or service not known\n"_s)),
              notFound);
    // A cancel is no lost connection: the run was ended here.
    ProcessResult cancelled;
    cancelled.started = true;
    cancelled.signal = 15;
    cancelled.cancelled = true;
    EXPECT_FALSE(SSHFailure::isConnectionLoss(collectOutput(cancelled).error()));
}

TEST(SSHAskpass, TheScriptAnswersPasswordPromptsOnlyAndHoldsNoPassword)
{
    const QByteArray script = SSHConnectionSharing::askpassScript();
    EXPECT_EQ(script.size(), 94);
    EXPECT_EQ(script, QByteArray("#!/bin/sh\ncase \"$1\" in\n  *assword*) printf '%s\\n' \"$VOREL_SSH_PASSWORD\" ;;\n"
                                 "  *) exit 1 ;;\nesac"));

    const QString folder = TestHome::makeScratchFolder(u"askpass"_s);
    const std::optional<QString> path = SSHConnectionSharing::writeAskpassScript(folder);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder + u"/askpass.sh"_s);
    EXPECT_EQ(sshTestMode(*path), 0700u);

    struct Case {
        QString prompt;
        int exitCode;
        QByteArray output;
    };
    const Case cases[] = {
        {u"ann@h's password: "_s, 0, "pa \"ss\\ word\n"},
        {u"Password:"_s, 0, "pa \"ss\\ word\n"},
        {u"Verification code: "_s, 1, ""},
        {u"Are you sure you want to continue connecting (yes/no)? "_s, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt.toStdString());
        ProcessSpec spec;
        spec.program = *path;
        spec.arguments = {c.prompt};
        spec.environment.insert(u"VOREL_SSH_PASSWORD"_s, u"pa \"ss\\ word"_s);
        const ProcessResult result = ProcessRunner::run(spec);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput, c.output);
    }

    // An edited script, even a read-only one, is written anew.
    {
        QFile edited(*path);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write("#!/bin/sh\necho tampered\n");
    }
    QFile::setPermissions(*path, QFileDevice::ReadOwner);
    ASSERT_TRUE(SSHConnectionSharing::writeAskpassScript(folder));
    EXPECT_EQ(sshTestRead(*path), script);
    EXPECT_EQ(sshTestMode(*path), 0700u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"askpass.sh"_s});
}

TEST(SFTPBatchFiles, ArePrivateAndEndWithBye)
{
    const QString temporary = TestHome::makeScratchFolder(u"tmp"_s);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    struct Case {
        QStringList commands;
        QByteArray contents;
    };
    const Case cases[] = {
        {{}, "bye\n"},
        {{u"cd \"/srv/ünï\""_s, u"pwd"_s, u"ls -la"_s}, "cd \"/srv/\xc3\xbcn\xc3\xaf\"\npwd\nls -la\nbye\n"},
    };
    for (const Case& c : cases) {
        const auto path = writeBatchFile(c.commands);
        ASSERT_TRUE(path);
        EXPECT_TRUE(QRegularExpression(u"^/vorel-sftp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"_s)
                        .match(path->mid(temporary.size()))
                        .hasMatch())
            << path->toStdString();
        EXPECT_EQ(sshTestMode(*path), 0600u);
        EXPECT_EQ(sshTestRead(*path), c.contents);
        removeTemporaryFile(*path);
        EXPECT_FALSE(QFileInfo::exists(*path));
    }
    removeTemporaryFile(temporary + u"/not-there"_s); // ignored
}

// A temporary folder the batch file cannot go into stops the run before sftp
// starts, naming that folder and why. Root may change every folder, so the
// case runs as a user who may not.
void batchFileRefusalNamesTheFolder()
{
    const QString closed = TestHome::makeScratchFolder(u"tmp-closed"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
    qputenv("TMPDIR", QFile::encodeName(closed));
    const std::expected<QString, SFTPError> got = run(SFTPServer{u"example.org"_s, u"ann"_s, 22, u""_s}, {u"pwd"_s});
    qunsetenv("TMPDIR");
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message,
              u"Could not write the sftp command file. You don’t have permission to add, rename or delete items in "
              u"the folder “"_s + closed + u"”."_s);
}

TEST(SFTPRunRefusals, AnUnwritableTemporaryFolderIsNamedWithWhy)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(batchFileRefusalNamesTheFolder,
                                         u"SFTPRunRefusals.DISABLED_UnwritableTemporaryFolderAsAUserWhoIsNotRoot"_s);
}

TEST(SFTPRunRefusals, DISABLED_UnwritableTemporaryFolderAsAUserWhoIsNotRoot)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    batchFileRefusalNamesTheFolder();
}

TEST(SFTPRunRefusals, ALineBreakOrAnOptionLikeServerStartsNothingAndLeavesNoFile)
{
    const QString temporary = TestHome::makeScratchFolder(u"tmp"_s);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    // sftp stands in for a program that would leave a mark if it ran.
    const QString fake = TestHome::makeScratchFolder(u"bin"_s) + u"/sftp"_s;
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntouch \"$0.ran\"\n");
    }
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SSHPrograms::sftp = fake;

    const SFTPServer good{u"example.org"_s, u"ann"_s, 22, u""_s};
    struct Case {
        const char* what;
        SFTPServer server;
        QStringList commands;
        QString message;
    };
    const Case cases[] = {
        {"a line feed", good, {u"pwd"_s, u"cd \"a\nb\""_s}, u"A file name with a line break cannot be sent with sftp."_s},
        {"a carriage return alone", good, {u"cd \"a\rb\""_s}, u"A file name with a line break cannot be sent with sftp."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::expected<QString, SFTPError> got = run(c.server, c.commands);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, c.message);
    }
    for (const SFTPServer& server : unsafeServers) {
        SCOPED_TRACE(server.destination().toStdString());
        const std::expected<QString, SFTPError> got = run(server, {u"pwd"_s});
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, u"This server address or user name cannot be used with ssh."_s);
    }
    EXPECT_FALSE(QFileInfo::exists(fake + u".ran"_s));
    EXPECT_TRUE(QDir(temporary).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The exact-times listing runs in the server's shell: names that a shell or
// find would read otherwise (a quote, a leading dash, a line break, a tab)
// stay one path each, and every item below a chosen folder comes with its
// time to the fraction of a second. Run here through the local shell on
// files of a scratch folder, as sshd would run it.
TEST(SFTPExactTimesTest, EveryChosenItemAndWhatIsBelowComesWithItsExactTime)
{
    const QString folder = TestHome::makeScratchFolder(u"exact-times"_s);
    const QStringList names{u"it's -a.txt"_s, u"-n"_s, u"line\nbreak\ttab"_s, u"dir"_s};
    QDir().mkpath(folder + u"/dir/sub"_s);
    for (const QString& path : {names[0], names[1], names[2], u"dir/sub/b.txt"_s}) {
        QFile file(folder + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
    }
    ProcessSpec spec;
    spec.program = u"/bin/sh"_s;
    spec.arguments = {u"-c"_s, SFTPExactTimes::command(folder, names + QStringList{u"gone.txt"_s})};
    const ProcessResult result = ProcessRunner::run(spec);
    const QDateTime ranBy = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(result.exitCode, 0) << "the server's time printed last, once find said the missing name is gone";
    const SFTPExactTimes::Found found = SFTPExactTimes::parse(result.standardOutput);
    const SFTPExactTimes::Times& times = found.times;
    ASSERT_TRUE(found.clock) << "the same run tells the server's own time, before and after find";
    EXPECT_LE(found.clock->before, found.clock->after);
    EXPECT_LE(found.clock->after, ranBy.addMSecs(1));
    EXPECT_GT(found.clock->before, ranBy.addSecs(-60));

    QStringList paths = times.keys();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{u"-n"_s, u"dir"_s, u"dir/sub"_s, u"dir/sub/b.txt"_s, u"it's -a.txt"_s,
                                  u"line\nbreak\ttab"_s}));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder + u'/' + path).constData(), &st), 0);
        const SFTPExactTimes::Item& item = times[path];
        EXPECT_EQ(item.type, S_ISDIR(st.st_mode) ? u'd' : u'f');
        if (!S_ISDIR(st.st_mode)) {
            EXPECT_EQ(item.size, 12);
        }
        EXPECT_EQ(item.time.section(u'.', 0, 0).toLongLong(), qlonglong(st.st_mtim.tv_sec));
        EXPECT_TRUE(item.time.contains(u'.')) << "to a fraction of a second";
    }

    // A record cut short, or one naming a path outside the folder, is left
    // out; without the server's time before and after, nothing counts.
    const QByteArray record = QByteArray("f\t12\t1700000000.5\t./a.txt") + '\0';
    const QByteArray before = "1700000001.250000000\n";
    const QByteArray after = "1700000002.5\n";
    EXPECT_EQ(SFTPExactTimes::parse(before + record + after).times.keys(), QStringList{u"a.txt"_s});
    EXPECT_TRUE(SFTPExactTimes::parse(before + record.chopped(1) + after).times.isEmpty());
    EXPECT_TRUE(
        SFTPExactTimes::parse(before + QByteArray("f\t12\t1700000000.5\t./../a.txt") + '\0' + after).times.isEmpty());
    EXPECT_EQ(SFTPExactTimes::parse(record + after), SFTPExactTimes::Found{});
    EXPECT_EQ(SFTPExactTimes::parse(before + record), SFTPExactTimes::Found{});
    EXPECT_EQ(SFTPExactTimes::parse(before), SFTPExactTimes::Found{});
    EXPECT_EQ(SFTPExactTimes::parse("9223372036854775807.5\n" + record + after), SFTPExactTimes::Found{});
    EXPECT_EQ(SFTPExactTimes::parse(before + after).clock,
              (SFTPExactTimes::Clock{QDateTime::fromMSecsSinceEpoch(1700000001250), 
                                     QDateTime::fromMSecsSinceEpoch(1700000002501)}));
    // A date that prints no part of a second stands for the whole second.
    EXPECT_EQ(SFTPExactTimes::parse("1700000001.N\n" + record + "1700000002.N\n").clock,
              (SFTPExactTimes::Clock{QDateTime::fromSecsSinceEpoch(1700000001),
                                     QDateTime::fromSecsSinceEpoch(1700000003)}));
    EXPECT_FALSE(SFTPExactTimes::arguments({}, SFTPServer{u"-oProxyCommand=x"_s, {}, 22, {}}, folder, names));
}

// A disk that keeps whole seconds dates every file with no part of a
// second, and find prints its time with a fraction of zeros: such a time
// tells a later change only once the widest step such a disk dates in (two
// seconds, FAT's) is over, where a time with a part of a second tells at once.
TEST(SFTPExactTimesTest, AWholeSecondFromFindIsTakenAsWholeSeconds)
{
    const QString folder = TestHome::makeScratchFolder(u"whole-seconds"_s);
    constexpr time_t second = 1797470845;
    const struct {
        const char* what;
        long nanoseconds;
        bool toldWithinTheStep;
    } cases[] = {
        {"dated to a whole second", 0, false},
        {"dated to a part of a second", 250'000'000, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const QString path = folder + u"/a.txt"_s;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
        file.close();
        const struct timespec times[2] = {{second, test.nanoseconds}, {second, test.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        ProcessSpec spec;
        spec.program = u"/bin/sh"_s;
        spec.arguments = {u"-c"_s, SFTPExactTimes::command(folder, {u"a.txt"_s})};
        const SFTPExactTimes::Times found = SFTPExactTimes::parse(ProcessRunner::run(spec).standardOutput).times;
        ASSERT_TRUE(found.contains(u"a.txt"_s));
        const ChangeGuard::Listed listed{ChangeGuard::Listed::Kind::file, 12,
                                         SFTPExactTimes::marked(found[u"a.txt"_s].time)};
        EXPECT_EQ(listed.modified.section(u'.', 0, 0), u"@1797470845"_s);
        EXPECT_EQ(DownloadedOriginals::tellsChangesAfter(listed, QDateTime::fromMSecsSinceEpoch(1797470846500)),
                  test.toldWithinTheStep)
            << listed.modified.toStdString();
        EXPECT_TRUE(DownloadedOriginals::tellsChangesAfter(listed, QDateTime::fromMSecsSinceEpoch(1797470847000)));
    }
}

namespace SSHFolderSteps {

// A run's outcome as a line of its parts, for a failure's message.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    const auto numbers = [](const QList<qsizetype>& list) {
        QStringList words;
        for (const qsizetype number : list)
            words.append(QString::number(number));
        return words.join(u' ').toStdString();
    };
    const auto paths = [](const QStringList& list) { return list.join(u" | "_s).toStdString(); };
    *out << "{top moved " << outcome.topMoved << "; moved " << numbers(outcome.moved) << "; held "
         << numbers(outcome.held) << "; counted " << outcome.counted << "; left as links " << paths(outcome.leftAsLinks)
         << "; left replaced " << paths(outcome.leftReplaced) << "; links met " << paths(outcome.linksMet)
         << "; left as another account's " << paths(outcome.leftNotOwned) << "; left with another mode "
         << paths(outcome.leftOtherMode) << '}';
}

} // namespace SSHFolderSteps

namespace {

// Runs the steps' script with this computer's sh, as the server's would
// (after `startUp`, shell text standing in for what a login shell's start-up
// files print): what it printed, read as a run's outcome.
std::optional<SSHFolderSteps::Outcome> runLocally(const QString& top, const QList<SSHFolderSteps::Step>& steps,
                                                  const QHash<QString, QString>& environment = {},
                                                  const QString& startUp = {})
{
    const QByteArray token = SSHFolderSteps::newToken();
    ProcessSpec spec;
    spec.program = u"/bin/sh"_s;
    spec.arguments = {u"-c"_s, startUp + u"\nexec /bin/sh -s"_s};
    spec.environment = environment;
    spec.standardInput = QFile::encodeName(SSHFolderSteps::script(top, steps, token));
    const ProcessResult result = ProcessRunner::run(spec);
    EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
    return SSHFolderSteps::parse(result.standardOutput, token);
}

void makeFileAt(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

} // namespace

// A download move's removal of what it listed, as steps from inside each
// folder: a folder another program swapped for a link since is not entered
// (what the link leads to stays), its step is told back, and the folders
// holding it are not removed; everything else goes. Names that need quoting
// go as one word each.
TEST(SSHFolderStepsScript, AFolderSwappedForALinkIsNotEnteredAndWhatHoldsItStays)
{
    struct Case {
        const char* what;
        bool swapped;
        SSHFolderSteps::Outcome outcome;
        QStringList stays; // below the top, and in "outside"
    };
    // Steps: 0 rm in "it's", 1 rm in "it's/sub $x", 2 rmdir "it's/sub $x", 3 rmdir "it's".
    const QList<Case> cases{
        {"nothing changed", false, {false, {}, {}, 0}, {u"outside"_s, u"outside/a.txt"_s}},
        {"the inner folder swapped for a link", true, {false, {1}, {2, 3}, 0},
         {u"it's"_s, u"it's/sub $x"_s, u"outside"_s, u"outside/a.txt"_s, u"outside/b.txt"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = TestHome::makeScratchFolder(u"steps"_s);
        const QString top = QDir(base).canonicalPath();
        makeFileAt(top + u"/it's/t.txt"_s);
        makeFileAt(top + u"/it's/sub $x/a.txt"_s);
        makeFileAt(top + u"/it's/sub $x/b.txt"_s);
        makeFileAt(top + u"/outside/a.txt"_s);
        const QList<SSHFolderSteps::Step> steps = SSHFolderSteps::removalSteps(
            {u"it's/t.txt"_s, u"it's/sub $x/a.txt"_s, u"it's/sub $x/b.txt"_s}, {u"it's"_s, u"it's/sub $x"_s});
        ASSERT_EQ(steps.size(), 4);
        EXPECT_EQ(steps[3].after, (QList<qsizetype>{0, 1, 2}));
        if (c.swapped) {
            makeFileAt(top + u"/outside/b.txt"_s);
            ASSERT_TRUE(QDir(top + u"/it's/sub $x"_s).removeRecursively());
            ASSERT_EQ(::symlink(QFile::encodeName(top + u"/outside"_s).constData(),
                                QFile::encodeName(top + u"/it's/sub $x"_s).constData()),
                      0);
        }
        EXPECT_EQ(runLocally(top, steps), std::optional(c.outcome));
        QStringList found;
        QDirIterator walk(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext())
            found.append(QDir(top).relativeFilePath(walk.next()));
        found.sort();
        EXPECT_EQ(found, c.stays);
    }
    // A starting folder that is not the one the walk saw does nothing.
    const QString top = QDir(TestHome::makeScratchFolder(u"steps-top"_s)).canonicalPath();
    makeFileAt(top + u"/real/a.txt"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(top + u"/real"_s).constData(), QFile::encodeName(top + u"/seen"_s).constData()),
              0);
    EXPECT_EQ(runLocally(top + u"/seen"_s, SSHFolderSteps::removalSteps({u"a.txt"_s}, {})),
              std::optional(SSHFolderSteps::Outcome{true, {}, {}, 0}));
    EXPECT_TRUE(QFileInfo::exists(top + u"/real/a.txt"_s));
    // No first line: the shell never ran.
    EXPECT_EQ(SSHFolderSteps::parse("This service allows sftp connections only.\n", "0123abcd"), std::nullopt);
}

// A folder the steps enter is checked by its whole path: a link to a
// sibling whose name is the folder's own and a line break is not that
// folder, though "$(pwd -P)" drops a line break at its end. Nothing is done
// through such a link: the step is told back and what the sibling holds
// stays as it was.
TEST(SSHFolderStepsScript, ALinkToASiblingWhoseNameEndsInALineBreakIsNotEntered)
{
    using SSHFolderSteps::Outcome;
    struct Case {
        const char* what;
        QString top; // below the scratch folder
        QList<SSHFolderSteps::Step> steps;
        Outcome outcome;
    };
    const QList<Case> cases{
        {"the starting folder", u"x"_s, SSHFolderSteps::removalSteps({u"a.txt"_s}, {}), Outcome{true, {}, {}, 0}},
        {"a chosen folder of a permission change", QString(),
         SSHFolderSteps::permissionSteps({u"x"_s}, {}, 0700, std::nullopt, PermissionRecursion::all),
         Outcome{false, {0}, {}, 0, {u"x"_s}}},
        {"a folder a download move removes from", u"in"_s,
         SSHFolderSteps::removalSteps({u"sub/a.txt"_s}, {u"sub"_s}), Outcome{false, {0}, {1}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = QDir(TestHome::makeScratchFolder(u"line-break"_s)).canonicalPath();
        // x and in/sub are links to their siblings "x⏎" and "in/sub⏎".
        for (const QString& folder : {u"x"_s, u"in/sub"_s}) {
            makeFileAt(base + u'/' + folder + u"\n/a.txt"_s);
            ASSERT_EQ(::chmod(QFile::encodeName(base + u'/' + folder + u"\n/a.txt"_s).constData(), 0644), 0);
            ASSERT_EQ(::symlink(QFile::encodeName(folder.section(u'/', -1) + u'\n').constData(),
                                QFile::encodeName(base + u'/' + folder).constData()),
                      0);
        }
        const QString top = c.top.isEmpty() ? base : base + u'/' + c.top;
        EXPECT_EQ(runLocally(top, c.steps), std::optional(c.outcome));
        for (const QString& file : {u"x\n/a.txt"_s, u"in/sub\n/a.txt"_s}) {
            EXPECT_TRUE(QFileInfo::exists(base + u'/' + file)) << file.toStdString();
            EXPECT_EQ(sshTestMode(base + u'/' + file), 0644u) << file.toStdString();
        }
    }
}

// What a login shell's start-up files print before the script (a banner,
// a line with no line break at its end, lines that look like the script's
// own, words on the error output) changes nothing of what a run tells: the
// script's first line is found wherever it comes, and only what follows it
// is read.
TEST(SSHFolderStepsScript, WhatStartUpFilesPrintBeforeTheScriptIsNotReadAsItsOutcome)
{
    const QList<std::pair<const char*, QString>> cases{
        {"nothing", QString()},
        {"a line", u"echo Welcome to the server"_s},
        {"no line break at its end", u"printf 'Welcome'"_s},
        {"lines like the script's", u"printf '+\\nvorel-moved top\\nvorel-steps\\nvorel-held 0\\n'"_s},
        {"words on the error output", u"echo 'Welcome' >&2"_s},
    };
    for (const auto& [what, startUp] : cases) {
        SCOPED_TRACE(what);
        const QString top = QDir(TestHome::makeScratchFolder(u"start-up"_s)).canonicalPath();
        makeFileAt(top + u"/d/in"_s);
        makeFileAt(top + u"/f"_s);
        EXPECT_EQ(runLocally(top, SSHFolderSteps::permissionSteps({u"d"_s}, {u"f"_s}, 0700, std::nullopt,
                                                                  PermissionRecursion::all),
                             {}, startUp),
                  std::optional(SSHFolderSteps::Outcome{false, {}, {}, 3}));
        EXPECT_EQ(sshTestMode(top + u"/d/in"_s), 0700u);
    }
    // Without the line of the run's token the shell never ran the script:
    // another run's line is not it.
    EXPECT_EQ(SSHFolderSteps::parse("Welcome\nvorel-steps 0123abcd\n+\n", "4567cdef"), std::nullopt);
}

namespace {

// A folder for PATH with the tools the steps use but perl, as on a server
// that has none.
QString toolsWithoutPerl()
{
    const QString bin = TestHome::makeScratchFolder(u"no-perl"_s);
    for (const QString& tool : {u"find"_s, u"chmod"_s, u"chgrp"_s, u"rm"_s, u"rmdir"_s})
        EXPECT_EQ(::symlink(QFile::encodeName(u"/usr/bin/"_s + tool).constData(),
                            QFile::encodeName(bin + u'/' + tool).constData()),
                  0);
    return bin;
}

// The modes of `paths` below `top`, parents first; each folder is opened
// to its owner once its mode was read, so that what it holds can be read.
QHash<QString, mode_t> modesOpening(const QString& top, const QStringList& paths)
{
    QHash<QString, mode_t> modes;
    for (const QString& path : paths) {
        const QString full = top + u'/' + path;
        modes.insert(path, sshTestMode(full));
        if (QFileInfo(full).isDir())
            ::chmod(QFile::encodeName(full).constData(), modes[path] | 0700);
    }
    return modes;
}

// Changes folder d and file f of a fresh tree, as the user, with perl on the
// server and without it.
void changesEveryItemTheFolderLast()
{
    ASSERT_NE(::geteuid(), 0u) << "root is not stopped by permissions";
    const QStringList paths{u"d"_s, u"d/in"_s, u"d/sub"_s, u"d/sub/deep"_s, u"d/closed"_s, u"f"_s};
    struct Case {
        const char* what;
        int mode;
        std::optional<PermissionRecursion> recursion;
        QList<mode_t> modes; // of `paths`, once changed
        qsizetype counted;
    };
    // d/sub keeps its set-group-ID bit only where it is not changed: a mode
    // is set exactly as asked.
    const QList<Case> cases{
        {"600 on everything", 0600, PermissionRecursion::all, {0600, 0600, 0600, 0600, 0600, 0600}, 6},
        {"755 on everything", 0755, PermissionRecursion::all, {0755, 0755, 0755, 0755, 0755, 0755}, 6},
        {"600 on the folders", 0600, PermissionRecursion::folders, {0600, 0644, 0600, 0644, 0000, 0600}, 3},
        {"644 on the files, one its owner may not open", 0644, PermissionRecursion::files,
         {0644, 0644, 02775, 0644, 0644, 0644}, 5},
        {"700 on the chosen items alone", 0700, std::nullopt, {0700, 0644, 02775, 0644, 0000, 0700}, 2},
    };
    for (const bool perl : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (perl ? ", with perl" : ", without perl"));
            const QString top = QDir(TestHome::makeScratchFolder(u"search"_s)).canonicalPath();
            for (const QString& file : {u"d/in"_s, u"d/sub/deep"_s, u"d/closed"_s, u"f"_s})
                makeFileAt(top + u'/' + file);
            const QList<mode_t> before{0755, 0644, 02775, 0644, 0000, 0644};
            for (qsizetype i = paths.size() - 1; i >= 0; --i)
                ASSERT_EQ(::chmod(QFile::encodeName(top + u'/' + paths[i]).constData(), before[i]), 0);
            QHash<QString, QString> environment;
            if (!perl)
                environment.insert(u"PATH"_s, toolsWithoutPerl());
            const auto outcome = runLocally(
                top, SSHFolderSteps::permissionSteps({u"d"_s}, {u"f"_s}, c.mode, std::nullopt, c.recursion),
                environment);
            EXPECT_EQ(outcome, std::optional(SSHFolderSteps::Outcome{false, {}, {}, c.counted}));
            const QHash<QString, mode_t> found = modesOpening(top, paths);
            for (qsizetype i = 0; i < paths.size(); ++i)
                EXPECT_EQ(found.value(paths[i]), c.modes[i]) << paths[i].toStdString();
        }
    }
}

} // namespace

// A recursive change that takes the search permission from a chosen folder
// changes everything below it first and the chosen folder itself last,
// from the folder that holds it, and goes on to the chosen files; a file
// its owner may not open is changed too (through a handle opened without
// following a link, never by its name), and a set-group-ID folder is given
// exactly the mode asked. Run as a user who is not root, whom the
// permissions stop.
TEST(SSHFolderStepsScript, AFolderThatLosesItsSearchPermissionIsChangedLastAndEveryItemIs)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(changesEveryItemTheFolderLast,
                                         u"SSHFolderStepsScript.DISABLED_AFolderThatLosesItsSearchPermission"_s);
}

TEST(SSHFolderStepsScript, DISABLED_AFolderThatLosesItsSearchPermission)
{
    changesEveryItemTheFolderLast();
}

// What stays of an item a Delete's rm could not delete whole, and why, in
// the program's words: rm's own ("rm: cannot remove …") never reach the
// pane, whatever the reason.
TEST(SFTPTreeWalkKeptText, SaysWhatStaysAndWhyWithoutRmsWords)
{
    struct Case {
        const char* what;
        RemoteEntry::Kind kind;
        QString words; // rm's error output
        QString told;
    };
    const QList<Case> cases{
        {"something added to the folder", RemoteEntry::Kind::folder,
         u"rm: cannot remove './bigtop': Directory not empty\n"_s,
         u"“bigtop” stays: something was added to it while it was being deleted."_s},
        {"something added below, and a file refused", RemoteEntry::Kind::folder,
         u"rm: cannot remove './bigtop/ro/f': Permission denied\nrm: cannot remove './bigtop/sub': Directory not empty\n"_s,
         u"“bigtop” stays: something was added to it while it was being deleted."_s},
        {"a folder inside refusing", RemoteEntry::Kind::folder,
         u"rm: cannot remove './bigtop/ro/f': Permission denied\n"_s,
         u"“bigtop” stays: your account has no permission to delete it or something in it."_s},
        {"a file refused", RemoteEntry::Kind::file, u"rm: cannot remove './bigtop': Operation not permitted\n"_s,
         u"“bigtop” stays: your account has no permission to delete it."_s},
        {"a link refused", RemoteEntry::Kind::link, u"rm: cannot remove './bigtop': Permission denied\n"_s,
         u"“bigtop” stays: your account has no permission to delete it."_s},
        {"gone before rm came", RemoteEntry::Kind::file, QString(), u"“bigtop” is no longer on the server."_s},
        {"items inside gone before rm came to them", RemoteEntry::Kind::folder,
         u"rm: cannot remove './bigtop/a': No such file or directory\n"_s,
         u"“bigtop” stays: something in it changed while it was being deleted."_s},
        {"another reason, a name holding \": \"", RemoteEntry::Kind::folder,
         u"rm: cannot remove './big: top/a': Read-only file system\n"_s,
         u"“bigtop” could not be deleted: Read-only file system"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteEntry entry;
        entry.name = u"bigtop"_s;
        entry.kind = c.kind;
        EXPECT_EQ(SFTPTreeWalk::keptText(entry, c.words), c.told);
    }
}
