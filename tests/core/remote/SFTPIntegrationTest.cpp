// The sftp and ssh builders and parsers against Debian's OpenSSH server on
// 127.0.0.1 (tests/servers/sshd). The client never reads the user's own ssh
// setup: every run gets "-F none", the server's key file and its known-hosts
// file before the "--".
#include "core/remote/PermissionMode.h"
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteIdentity.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/SFTPProgressParser.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/remote/SFTPTransfers.h"
#include "core/remote/SSHTerminalCommand.h"

#include "core/platform/EnvironmentStrings.h"
#include "core/platform/OneShot.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/PtyProcess.h"

#include "RemotePrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/TreeCompare.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

#include "tests/support/TestFiles.h"

using TestFiles::readFile;

namespace {

// Names that trip quoting, globbing and listing: blanks inside and at both
// ends, quotes, a backslash, glob characters, a comment sign, a link arrow,
// a leading dash, non-ASCII text, and "a*" beside "ab".
const QStringList trickyNames{u" lead"_s,   u"trail "_s,    u" both "_s,   u"in side"_s,    u"q\"uote"_s,
                              u"back\\slash"_s, u"it's"_s,  u"star*"_s,    u"what?"_s,      u"[br]acket"_s,
                              u"#hash"_s,   u"x -> y"_s,    u"-dash"_s,    u"ünïcödé ñ"_s, u"a*"_s,
                              u"ab"_s};

// Encodes the path the way Qt names files on disk, for the POSIX calls that take a char pointer.
// The array is a temporary: constData() on it is valid until the end of the full expression, so it
// is used inside the call and not stored.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// The contents are flushed and the file closed when `file` goes out of scope. A failed ASSERT
// leaves just this helper; the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// sftp keeps whole seconds only: the source tree gets whole-second times so
// that a tree comparison to the nanosecond can hold.
void wholeSecondTimes(const QString& path)
{
    // lstat, together with AT_SYMLINK_NOFOLLOW below, treats a link as itself, so a link's target
    // is neither entered nor stamped.
    struct stat st {};
    ASSERT_EQ(::lstat(bytes(path).constData(), &st), 0);
    if (S_ISDIR(st.st_mode))
        for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            wholeSecondTimes(path + u'/' + name);
    // The times come from the lstat made before the recursion and are written back after it,
    // because listing a folder can move its access time.
    const timespec times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bytes(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QStringList namesIn(const QString& folder)
{
    // Hidden and System bring in dot names and dangling links, so leftovers such as staging names
    // cannot escape a comparison. A folder that does not exist gives an empty list.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // QDir sorts by its own rules; this plain string sort gives the same order as sorted(), so the
    // two results can be compared directly.
    names.sort();
    return names;
}

// Takes the list by value, so a constant such as trickyNames can be passed and stays in its own
// order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// `finished` is false both when the program did not start and when it ran out of time; `output`
// then holds whatever had arrived by that moment.
struct PtyRun {
    QByteArray output;
    bool finished = false;
};

// Runs a program in a new pseudo-terminal (200 columns), types `typed` into
// it and collects everything it prints until it ends or a minute passes.
PtyRun runInTerminal(const QString& program, const QStringList& arguments, const QByteArray& typed)
{
    struct Collected {
        std::mutex mutex;
        QByteArray output;
    };
    // The output callback holds its own share of the buffer, so a late call still finds it alive
    // after this function has returned. The mutex lets that callback run on another thread while
    // the output is read here.
    auto collected = std::make_shared<Collected>();
    // The callbacks capture copies of this and the wait below sees what they resume. The second
    // callback resumes with true whatever value it receives, so `finished` says nothing about the
    // exit status; the third resumes with false.
    OneShot<bool> ended;
    PtyProcess process;
    PtyProcess::Spec spec;
    spec.program = program;
    spec.arguments = arguments;
    QHash<QString, QString> environment = processEnvironment();
    // A UTF-8 locale lets non-ASCII names come out as they are, and messages do not depend on the
    // language of the machine.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    environment.insert(u"TERM"_s, u"dumb"_s);
    spec.environment = environmentStrings(environment);
    spec.rows = 40;
    // sftp's progress meter shortens the file name to fit the terminal, so a narrow terminal could
    // cut the name that the progress test compares.
    spec.columns = 200;
    process.start(spec, {[collected](const QByteArray& bytes) {
                             std::lock_guard lock(collected->mutex);
                             collected->output += bytes;
                         },
                         [ended](std::optional<int>) { ended.resume(true); },
                         [ended](int) { ended.resume(false); }});
    if (!typed.isEmpty())
        process.write(typed);
    PtyRun run;
    // A timeout gives no value and a failed start gives false; value_or folds both into "not
    // finished", and terminate() then ends whatever may still run.
    run.finished = ended.wait(std::chrono::seconds(60)).value_or(false);
    if (!run.finished)
        process.terminate();
    // The lock is needed here too, since output may still be arriving after a terminate().
    std::lock_guard lock(collected->mutex);
    run.output = collected->output;
    return run;
}

// Client and server share one machine and its file system. Tests therefore prepare and check the
// "remote" side with ordinary file calls, and use sftp or ssh just for the step under test.
class SFTPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("sshd");
        // A key that is not set becomes an empty string, and an empty port becomes 0 through
        // toInt(), so nothing here reports a missing setting.
        const auto value = [](const char* key) {
            return TestServers::value(u"sshd"_s, QString::fromLatin1(key)).value_or(QString());
        };
        server = SFTPServer{value("VOREL_SSHD_HOST"), value("VOREL_SSHD_USER"), value("VOREL_SSHD_PORT").toInt(), {}};
        // The key given with -i is the one identity offered: the agent is switched off and other
        // keys are ignored. Strict checking makes an unknown host key fail instead of asking a
        // question no one would answer. LogLevel=ERROR keeps warnings out of standard error, which
        // the tests print when a run fails.
        options = {u"-F"_s,
                   u"none"_s,
                   u"-i"_s,
                   value("VOREL_SSHD_KEY"),
                   u"-o"_s,
                   u"IdentitiesOnly=yes"_s,
                   u"-o"_s,
                   u"IdentityAgent=none"_s,
                   u"-o"_s,
                   u"UserKnownHostsFile="_s + value("VOREL_SSHD_KNOWN_HOSTS"),
                   u"-o"_s,
                   u"GlobalKnownHostsFile=/dev/null"_s,
                   u"-o"_s,
                   u"StrictHostKeyChecking=yes"_s,
                   u"-o"_s,
                   u"LogLevel=ERROR"_s};
        // The server is this machine: its folders are the test's own scratch folders.
        remote = TestHome::makeScratchFolder(u"remote"_s);
        local = TestHome::makeScratchFolder(u"local"_s);
        // The batch file lies outside `remote` and `local`, because tests compare the complete
        // contents of those folders.
        batchFile = TestHome::path() + u"/batch"_s;
    }

    // Writes the lines as sftp's batch file and runs sftp on it.
    ProcessResult runBatch(const QStringList& lines)
    {
        // Each run overwrites the same batch file, so two runs in one test must follow one another
        // and never overlap.
        QFile file(batchFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A line that itself contains a newline becomes two batch lines here; nothing at this
        // point checks for it. The injection test relies on that.
        file.write((lines.join(u'\n') + u'\n').toUtf8());
        // Closing flushes the lines to disk before sftp opens the file by name.
        file.close();
        const std::optional<QStringList> arguments = SFTPCommands::arguments(batchFile, server, options);
        EXPECT_TRUE(arguments);
        ProcessSpec spec;
        spec.program = u"/usr/bin/sftp"_s;
        // When the builder refuses, the expectation above has already recorded the failure; sftp
        // then runs with no arguments instead of an empty optional being read.
        spec.arguments = arguments.value_or(QStringList());
        spec.environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        // Relative paths in a batch, and local commands started by one, resolve against `local`.
        spec.workingDirectory = local;
        spec.timeout = std::chrono::seconds(120);
        // The result goes back unchecked, because some tests expect the batch to fail.
        return ProcessRunner::run(spec);
    }

    QList<RemoteEntry> list(const QString& folder)
    {
        // Changing into the folder first makes ls print bare names, which can be compared with the
        // names on disk without cutting off a path.
        const ProcessResult result = runBatch({u"cd "_s + SFTPCommands::quoted(folder), u"ls -la"_s});
        EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
        const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(QString::fromUtf8(result.standardOutput));
        EXPECT_EQ(listings.size(), 1);
        // value(0) gives an empty list when nothing was parsed, so a failed run shows up as failed
        // expectations and not as a read past the end.
        return listings.value(0);
    }

    // The staged upload's batch; the planner lists server folders through runBatch.
    std::expected<SFTPTransfers::UploadBatch, QString> stagedUpload(const QList<SFTPTransfers::UploadItem>& items,
                                                                    const QString& folder,
                                                                    const QHash<QString, Kind>& replacing,
                                                                    const QString& stamp)
    {
        // Each listing the planner asks for goes through runBatch and so overwrites the batch
        // file. That does no harm, as the upload lines come back in memory and reach the file when
        // the test passes them to runBatch.
        const auto lister = SFTPTransfers::folderLister([this](const QStringList& lines) -> std::expected<QString, QString> {
            const ProcessResult result = runBatch(lines);
            // sftp's error text becomes the planner's error, so a failed listing is not mistaken
            // for an empty folder.
            if (!result.succeeded())
                return std::unexpected(QString::fromUtf8(result.standardError));
            return QString::fromUtf8(result.standardOutput);
        });
        return SFTPTransfers::uploadBatch(items, folder, replacing, stamp, lister);
    }

    // Makes a new listing on every call, so it sees changes made since the last one. A name that
    // is not listed gives nullopt.
    std::optional<RemoteEntry> entryNamed(const QString& folder, const QString& name)
    {
        for (const RemoteEntry& entry : list(folder))
            if (entry.name == name)
                return entry;
        return std::nullopt;
    }

    // Each tricky name as a file (holding its own name) in files/ and as a
    // folder (holding a file "inner") in folders/.
    void makeTrickyTree(const QString& root)
    {
        ASSERT_TRUE(QDir().mkpath(root + u"/files"_s) && QDir().mkpath(root + u"/folders"_s));
        for (const QString& name : trickyNames) {
            // Using the name as contents makes each file tell which one it is: a download or
            // upload that mixed up two names would show in the contents.
            writeFile(root + u"/files/"_s + name, name.toUtf8());
            ASSERT_TRUE(QDir().mkpath(root + u"/folders/"_s + name));
            writeFile(root + u"/folders/"_s + name + u"/inner"_s, "inner of " + name.toUtf8());
        }
    }

    SFTPServer server;
    // Shared by the sftp and ssh runs. The port is not in here, because the two programs spell
    // that option differently: -P for sftp, -p for ssh.
    QStringList options;
    QString remote;
    QString local;
    QString batchFile;
};


TEST_F(SFTPServerTest, ListingGivesEveryNameWithKindSizeAndOwner)
{
    makeTrickyTree(remote);
    const QString user = server.user;
    const QList<RemoteEntry> files = list(remote + u"/files"_s);
    const QList<RemoteEntry> folders = list(remote + u"/folders"_s);

    QStringList fileNames;
    for (const RemoteEntry& entry : files) {
        fileNames.append(entry.name);
        EXPECT_EQ(entry.kind, Kind::file) << entry.name.toStdString();
        // The file holds its own name, so its size is the name's length in UTF-8 bytes and not in
        // characters: "ünïcödé ñ" has 9 characters, 5 of them two bytes long, which gives 14.
        EXPECT_EQ(entry.size, entry.name.toUtf8().size()) << entry.name.toStdString();
        EXPECT_EQ(entry.owner, user);
        // One letter for the type and nine for the permissions, as in "-rw-r--r--".
        EXPECT_EQ(entry.permissions.size(), 10);
    }
    QStringList folderNames;
    for (const RemoteEntry& entry : folders) {
        folderNames.append(entry.name);
        EXPECT_EQ(entry.kind, Kind::folder) << entry.name.toStdString();
        EXPECT_EQ(entry.owner, user);
    }
    EXPECT_EQ(sorted(fileNames), sorted(trickyNames));
    EXPECT_EQ(sorted(folderNames), sorted(trickyNames));

    // One batch with two listings gives two lists in batch order; the empty
    // folder keeps its place.
    ASSERT_TRUE(QDir().mkpath(remote + u"/empty"_s));
    const ProcessResult both = runBatch({u"cd "_s + SFTPCommands::quoted(remote + u"/empty"_s), u"ls -la"_s,
                                         u"cd "_s + SFTPCommands::quoted(remote + u"/files"_s), u"ls -la"_s});
    ASSERT_TRUE(both.succeeded()) << both.standardError.toStdString();
    const QList<QList<RemoteEntry>> listings = SFTPListing::parseBatchOutput(QString::fromUtf8(both.standardOutput));
    ASSERT_EQ(listings.size(), 2);
    EXPECT_TRUE(listings[0].isEmpty());
    // Whole entries are compared, so the same folder must parse alike whether it is listed alone
    // or after another one.
    EXPECT_EQ(listings[1], files);

    // A link is listed as a link under its own name.
    ASSERT_EQ(::symlink("files", bytes(remote + u"/the link"_s).constData()), 0);
    // The listing line of a link also shows its target after an arrow. The lookup succeeds only if
    // that part was cut off, while the file "x -> y" above must keep its arrow.
    const std::optional<RemoteEntry> link = entryNamed(remote, u"the link"_s);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, Kind::link);
}

// A name that is not UTF-8 or holds a character that does not print comes
// out of sftp escaped, exactly like a neighbour named with the escape text:
// neither may be listed under a name that reaches the other.
TEST_F(SFTPServerTest, ListingNeverGivesOneNameForTwoFiles)
{
    const QString folder = remote + u"/escapes"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // The first name holds the raw bytes 255 and 254; the second spells them out as backslashes
    // and octal digits. sftp prints both as the same text.
    const QList<QByteArray> names{"a\xff\xfename", "a\\377\\376name", "esc\x1bname", "back\\slash", "plain"};
    for (const QByteArray& name : names) {
        // Byte names: a QString path would turn the stray bytes into U+FFFD.
        const QByteArray path = bytes(folder) + '/' + name;
        // O_EXCL makes the open fail if the name already exists, which proves that the names are
        // distinct files on disk.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    QStringList listed;
    for (const RemoteEntry& entry : list(folder)) {
        listed.append(entry.name);
        // Every name listed is the server's name, byte for byte.
        EXPECT_EQ(readFile(folder + u'/' + entry.name), entry.name.toUtf8());
    }
    // Three of the five names are left out: the two that print alike and the one with the escape
    // character. "back\slash" stays, since a backslash alone does not make a name ambiguous.
    EXPECT_EQ(sorted(listed), (QStringList{u"back\\slash"_s, u"plain"_s}));
}

TEST_F(SFTPServerTest, DownloadCopiesTheTreeAndDeleteEmptiesIt)
{
    makeTrickyTree(remote);
    // Has to come after the tree is complete, because creating an entry would give its folder a
    // new time with a fraction of a second.
    wholeSecondTimes(remote);
    // The local folders carry awkward names too: "lcd" must reach them.
    const QString localFiles = local + u"/files \"it's\" \\ *"_s;
    const QString localFolders = local + u"/folders [x]?"_s;
    ASSERT_TRUE(QDir().mkpath(localFiles) && QDir().mkpath(localFolders));

    // The remote folder is given without a final slash here and with one in the next call; the
    // builder has to accept both.
    const std::optional<QStringList> files = SFTPCommands::downloadBatch(trickyNames, remote + u"/files"_s, localFiles);
    const std::optional<QStringList> folders =
        SFTPCommands::downloadBatch(trickyNames, remote + u"/folders/"_s, localFolders);
    ASSERT_TRUE(files && folders);
    const ProcessResult download = runBatch(*files + *folders);
    ASSERT_TRUE(download.succeeded()) << download.standardError.toStdString();

    // The tree comparison below goes name by name and would miss an extra file, so the full lists
    // of names are compared first.
    EXPECT_EQ(namesIn(localFiles), namesIn(remote + u"/files"_s));
    EXPECT_EQ(namesIn(localFolders), namesIn(remote + u"/folders"_s));
    for (const QString& name : trickyNames) {
        EXPECT_EQ(TreeCompare::differences(bytes(remote + u"/files/"_s + name), bytes(localFiles + u'/' + name)),
                  QStringList())
            << name.toStdString();
        EXPECT_EQ(TreeCompare::differences(bytes(remote + u"/folders/"_s + name), bytes(localFolders + u'/' + name)),
                  QStringList())
            << name.toStdString();
    }

    QStringList filePaths;
    QStringList folderPaths;
    for (const QString& name : trickyNames) {
        // A folder can be removed over sftp only once it is empty, so each "inner" file has to be
        // named for deletion along with its folder.
        filePaths << remote + u"/files/"_s + name << remote + u"/folders/"_s + name + u"/inner"_s;
        folderPaths << remote + u"/folders/"_s + name;
    }
    const std::optional<QStringList> deletion = SFTPCommands::deleteBatch(filePaths, folderPaths);
    ASSERT_TRUE(deletion);
    const ProcessResult removed = runBatch(*deletion);
    EXPECT_TRUE(removed.succeeded()) << removed.standardError.toStdString();
    EXPECT_EQ(namesIn(remote + u"/files"_s), QStringList());
    EXPECT_EQ(namesIn(remote + u"/folders"_s), QStringList());
}

TEST_F(SFTPServerTest, QuotedNamesNeverMatchAnotherFile)
{
    // Each target beside the name its text would match as a pattern, or
    // after losing a backslash too many.
    const QList<std::pair<QString, QString>> pairs{{u"a*"_s, u"ab"_s},
                                                  {u"a?"_s, u"ac"_s},
                                                  {u"[a]"_s, u"a"_s},
                                                  {u"back\\slash"_s, u"backslash"_s},
                                                  {u"q\\\"uote"_s, u"q\"uote"_s}};
    QStringList targets;
    QStringList bystanders;
    for (const auto& [target, bystander] : pairs) {
        targets << remote + u'/' + target;
        // Targets are full paths, as the batch builders take them; bystanders are bare names, to
        // be compared with namesIn() at the end.
        bystanders << bystander;
        writeFile(remote + u'/' + target, "target");
        writeFile(remote + u'/' + bystander, "bystander");
        // Sets the mode outright, since the mode of a new file depends on the umask, and the later
        // check needs a known value to find unchanged.
        ASSERT_EQ(::chmod(bytes(remote + u'/' + bystander).constData(), 0644), 0);
    }

    // get, chmod and rm each touch the targets only.
    QStringList targetNames;
    for (const auto& pair : pairs)
        targetNames << pair.first;
    const ProcessResult fetched = runBatch(*SFTPCommands::downloadBatch(targetNames, remote, local));
    ASSERT_TRUE(fetched.succeeded()) << fetched.standardError.toStdString();
    // An exact match of the lists: had "a*" been taken as a pattern, "ab" would have arrived as
    // well.
    EXPECT_EQ(namesIn(local), sorted(targetNames));

    const ProcessResult changed = runBatch(*SFTPCommands::permissionLines(targets, 0600, std::nullopt));
    ASSERT_TRUE(changed.succeeded()) << changed.standardError.toStdString();
    for (const auto& [target, bystander] : pairs) {
        struct stat st {};
        ASSERT_EQ(::stat(bytes(remote + u'/' + target).constData(), &st), 0);
        // The mask removes the file type and keeps the twelve mode bits: a regular file's 0100600
        // becomes 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << target.toStdString();
        ASSERT_EQ(::stat(bytes(remote + u'/' + bystander).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << bystander.toStdString();
    }

    const ProcessResult removed = runBatch(*SFTPCommands::deleteBatch(targets, {}));
    ASSERT_TRUE(removed.succeeded()) << removed.standardError.toStdString();
    EXPECT_EQ(namesIn(remote), sorted(bystanders));
}

TEST_F(SFTPServerTest, PermissionLinesSetModeAndGroup)
{
    const QString file = remote + u"/tool"_s;
    writeFile(file, "#!/bin/sh\n");
    const gid_t gid = ::getgid();
    // Where the test may (as root), the file starts in another group so that
    // chgrp has something to change.
    if (::geteuid() == 0) {
        // Picks a group that differs from the wanted one: 1, or 2 when the wanted id is itself 1.
        // The -1 leaves the owner as it is.
        ASSERT_EQ(::chown(bytes(file).constData(), -1, gid == 1 ? 2 : 1), 0);
    }

    // 04755 is the setuid bit plus 0755. Changing a file's group can clear that bit, so the order
    // of the lines matters: a chgrp after the chmod could lose it.
    const std::optional<QStringList> lines =
        SFTPCommands::permissionLines({file}, 04755, QString::number(gid));
    ASSERT_TRUE(lines);
    const ProcessResult result = runBatch(*lines);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();

    const std::optional<RemoteEntry> entry = entryNamed(remote, u"tool"_s);
    ASSERT_TRUE(entry);
    // The octal digits read 7 as rwx, with setuid turning the owner's x into s, and each 5 as r-x.
    EXPECT_EQ(PermissionMode::symbolic(PermissionMode::modeFromSymbolic(entry->permissions).value_or(0)),
              u"rwsr-xr-x"_s);
    // sftp shows the group by name when this machine knows the id.
    const group* known = ::getgrgid(gid);
    EXPECT_TRUE(entry->group == QString::number(gid) || (known && entry->group == QString::fromUtf8(known->gr_name)))
        << entry->group.toStdString();
}

TEST_F(SFTPServerTest, StagedUploadKeepsTheReplacedFileAndLeavesNoStagingName)
{
    // The remote folder's own name needs quoting in "cd", "-mkdir" and "rename".
    const QString folder = remote + u"/up \"it's\" \\ *"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + u"/e.txt"_s, "old e");
    writeFile(local + u"/e.txt"_s, "new e");
    writeFile(local + u"/n.txt"_s, "new n");
    const QString tree = local + u"/tree"_s;
    ASSERT_TRUE(QDir().mkpath(tree));
    QList<SFTPTransfers::UploadItem> items{{local + u"/e.txt"_s, u"e.txt"_s}, {local + u"/n.txt"_s, u"n.txt"_s}};
    for (const QString& name : trickyNames) {
        writeFile(tree + u'/' + name, name.toUtf8());
        items.append({tree + u'/' + name, name});
    }

    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTimeUtc());
    // Just "e.txt" is announced as being replaced; the other items are planned as new names.
    const auto batch = stagedUpload(items, folder, {{u"e.txt"_s, Kind::file}}, stamp);
    ASSERT_TRUE(batch) << batch.error().toStdString();
    const ProcessResult result = runBatch(batch->lines);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();

    const QStringList runs = namesIn(folder + u"/.vorel-replaced"_s);
    ASSERT_EQ(runs.size(), 1);
    // The run folder's name goes on after the stamp and a space, so the stamp alone does not
    // identify a run.
    EXPECT_TRUE(runs[0].startsWith(stamp + u' ')) << runs[0].toStdString();
    EXPECT_EQ(readFile(folder + u"/.vorel-replaced/"_s + runs[0] + u"/e.txt"_s), "old e");
    EXPECT_EQ(readFile(folder + u"/e.txt"_s), "new e");
    EXPECT_EQ(readFile(folder + u"/n.txt"_s), "new n");
    for (const QString& name : trickyNames)
        EXPECT_EQ(readFile(folder + u'/' + name), name.toUtf8()) << name.toStdString();
    for (const QString& name : namesIn(folder))
        EXPECT_FALSE(name.startsWith(uploadStagingPrefix)) << name.toStdString();
    // The 16 tricky names plus "e.txt", "n.txt" and the ".vorel-replaced" folder make 19; anything
    // left behind would raise the count.
    EXPECT_EQ(namesIn(folder).size(), trickyNames.size() + 3);
}

// Two replacing uploads of one name in the same second (or the repeated hour
// when summer time ends) each keep their own original, and a file that
// appeared on the server after the listing is never replaced.
TEST_F(SFTPServerTest, ReplacingUploadsNeverOverwriteAKeptOriginalOrALateFile)
{
    const QString folder = remote + u"/up"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + u"/e.txt"_s, "original");
    writeFile(local + u"/first"_s, "first upload");
    writeFile(local + u"/second"_s, "second upload");
    // Fixed, so that both rounds of the loop plan with the same stamp and have to keep their runs
    // apart by other means.
    const QString stamp = u"2024-10-27 023000"_s;
    for (const char* source : {"first", "second"}) {
        const auto batch =
            stagedUpload({{local + u'/' + QLatin1String(source), u"e.txt"_s}}, folder, {{u"e.txt"_s, Kind::file}}, stamp);
        ASSERT_TRUE(batch);
        const ProcessResult result = runBatch(batch->lines);
        ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    }
    EXPECT_EQ(readFile(folder + u"/e.txt"_s), "second upload");
    QList<QByteArray> kept;
    for (const QString& run : namesIn(folder + u"/.vorel-replaced"_s))
        kept.append(readFile(folder + u"/.vorel-replaced/"_s + run + u"/e.txt"_s));
    // No order of the run folders is assumed. The first round sets aside "original", the second
    // sets aside "first upload", and sorting makes the pair comparable.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"first upload", "original"}));

    // The listing showed no "late.txt"; someone wrote one before the rename.
    writeFile(folder + u"/late.txt"_s, "theirs");
    writeFile(local + u"/late.txt"_s, "ours");
    // The empty map is the planner's view that nothing is being replaced. The batch must then fail
    // as a whole and leave the other file's contents alone.
    const auto batch = stagedUpload({{local + u"/late.txt"_s, u"late.txt"_s}}, folder, {}, stamp);
    ASSERT_TRUE(batch);
    EXPECT_FALSE(runBatch(batch->lines).succeeded());
    EXPECT_EQ(readFile(folder + u"/late.txt"_s), "theirs");
}

TEST_F(SFTPServerTest, StagedUploadOfTheLongestNameFits)
{
    const QString folder = remote + u"/long"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // 255 bytes: 127 two-byte letters and one more.
    const QString name = QString(127, u'é') + u'x';
    // 127 times 2 plus 1 is 255, the longest name common Linux file systems accept. A staging name
    // made by putting a prefix before the full name would be too long.
    ASSERT_EQ(name.toUtf8().size(), 255);
    writeFile(local + u"/long"_s, "long");
    const auto batch = stagedUpload({{local + u"/long"_s, name}}, folder, {},
                                    RemoteReplace::timestamp(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(batch);
    const ProcessResult result = runBatch(batch->lines);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_EQ(readFile(folder + u'/' + name), "long");
    // The folder holds the one file and nothing else: no staging name, and no folder for replaced
    // files, as nothing was replaced.
    EXPECT_EQ(namesIn(folder), QStringList{name});
}

// A local file gone since it was chosen gets no line: it fails alone
// (named with its reason), the server item it would have replaced stays as
// it is, and the rest arrive.
TEST_F(SFTPServerTest, AMissingLocalFileFailsAloneAndTheRestArrive)
{
    const QString folder = remote + u"/up"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + u"/gone.txt"_s, "old gone");
    writeFile(local + u"/a.txt"_s, "new a");
    writeFile(local + u"/c.txt"_s, "new c");

    const auto batch = stagedUpload(
        {{local + u"/a.txt"_s, u"a.txt"_s}, {local + u"/gone.txt"_s, u"gone.txt"_s}, {local + u"/c.txt"_s, u"c.txt"_s}},
        folder, {{u"gone.txt"_s, Kind::file}}, RemoteReplace::timestamp(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(batch);
    // The plan as a whole still succeeds; the item that could not be read is reported in `failed`.
    ASSERT_EQ(batch->failed.size(), 1);
    EXPECT_EQ(batch->failed.front().path, u"gone.txt"_s);
    EXPECT_TRUE(batch->failed.front().reason.contains(u"gone.txt"_s)) << batch->failed.front().reason.toStdString();
    const ProcessResult result = runBatch(batch->lines);
    EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_EQ(readFile(folder + u"/a.txt"_s), "new a");
    EXPECT_EQ(readFile(folder + u"/c.txt"_s), "new c");
    EXPECT_EQ(readFile(folder + u"/gone.txt"_s), "old gone");
    // Looks for files at any depth, so an empty folder under ".vorel-replaced" would not count as
    // something set aside.
    QDirIterator kept(folder + u"/.vorel-replaced"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(kept.hasNext()) << "nothing was set aside: " << kept.next().toStdString();
}

TEST_F(SFTPServerTest, IdentityOverSshAndAccessVerdicts)
{
    ProcessSpec spec;
    spec.program = u"/usr/bin/ssh"_s;
    // The options must stand before the "--"; what follows it is the destination and the remote
    // command. BatchMode makes ssh fail instead of asking for a password.
    spec.arguments = QStringList{u"-p"_s, QString::number(server.port)} + options
        + QStringList{u"-o"_s, u"BatchMode=yes"_s, u"--"_s, server.destination(), u"id -un; id -u; id -Gn; id -G"_s};
    spec.timeout = std::chrono::seconds(60);
    const ProcessResult result = ProcessRunner::run(spec);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    const std::optional<RemoteIdentity> identity = RemoteIdentity::parse(QString::fromUtf8(result.standardOutput));
    ASSERT_TRUE(identity);
    // The identity must hold the user both by name and by number, since a listing may show an
    // owner either way. The comparison with getuid() holds because the server's user is the one
    // running the test.
    EXPECT_TRUE(identity->users.contains(server.user));
    EXPECT_TRUE(identity->users.contains(QString::number(::getuid())));
    EXPECT_TRUE(identity->groups && identity->groups->contains(QString::number(::getgid())));

    struct Case {
        QString name;
        mode_t mode;
        bool folder;
        RemoteAccess read;
        RemoteAccess modify; // as the owner; the superuser may do both everywhere
    };
    // Each row follows from the owner's bits. 0444 has read but no write; 0555 lets a folder be
    // listed but not changed. 0666 on a folder gives read and write without the search bit, and
    // without that bit neither counts.
    const Case cases[] = {
        {u"rw"_s, 0644, false, RemoteAccess::allowed, RemoteAccess::allowed},
        {u"read only"_s, 0444, false, RemoteAccess::allowed, RemoteAccess::denied},
        {u"write only"_s, 0200, false, RemoteAccess::denied, RemoteAccess::allowed},
        {u"open folder"_s, 0755, true, RemoteAccess::allowed, RemoteAccess::allowed},
        {u"locked folder"_s, 0555, true, RemoteAccess::allowed, RemoteAccess::denied},
        {u"no entry"_s, 0666, true, RemoteAccess::denied, RemoteAccess::denied},
    };
    for (const Case& c : cases) {
        const QString path = remote + u'/' + c.name;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            writeFile(path, "x");
        }
        // The mode is set after the file is written, because a file created as 0444 could not then
        // be filled, and the umask would alter the mode.
        ASSERT_EQ(::chmod(bytes(path).constData(), c.mode), 0);
    }
    const QList<RemoteEntry> entries = list(remote);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (const Case& c : cases) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const RemoteEntry& e) { return e.name == c.name; });
        ASSERT_NE(entry, entries.end()) << c.name.toStdString();
        const bool root = identity->isRoot();
        EXPECT_EQ(RemoteAccess::canRead(*entry, identity), root ? RemoteAccess::allowed : c.read) << c.name.toStdString();
        EXPECT_EQ(RemoteAccess::canModify(*entry, identity), root ? RemoteAccess::allowed : c.modify)
            << c.name.toStdString();
        // Changing the mode is the owner's right whatever the mode is, so it holds even for the
        // entries that cannot be read or modified.
        EXPECT_TRUE(identity->mayChangeMode(*entry));
    }
}

TEST_F(SFTPServerTest, ProgressOfADownloadInATerminal)
{
    const qint64 size = 20 * 1024 * 1024;
    {
        QFile big(remote + u"/big file.bin"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, 'v');
        for (int i = 0; i < 20; ++i)
            big.write(block);
    }
    const std::optional<QStringList> download = SFTPCommands::downloadBatch({u"big file.bin"_s}, remote, local);
    ASSERT_TRUE(download);
    // Written by hand instead of through runBatch, because sftp shows its meter only in a
    // terminal.
    QFile file(batchFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // -b turns sftp's meter off; "progress" turns it back on.
    file.write((u"progress\n"_s + download->join(u'\n') + u'\n').toUtf8());
    file.close();

    const PtyRun run = runInTerminal(u"/usr/bin/sftp"_s, *SFTPCommands::arguments(batchFile, server, options), {});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(QFileInfo(local + u"/big file.bin"_s).size(), size);

    SFTPProgressTally tally;
    int progressLines = 0;
    for (const QString& line : SFTPProgressParser::parseAll(QString::fromUtf8(run.output))) {
        // Skips the echoed batch commands and other text without a percentage; each line that is
        // left must parse.
        if (line.startsWith(u"sftp>"_s) || !line.contains(u'%'))
            continue;
        const std::optional<SFTPProgressLine> parsed = SFTPProgressParser::parse(line);
        ASSERT_TRUE(parsed) << line.toStdString();
        EXPECT_EQ(parsed->name, u"big file.bin"_s);
        tally.update(*parsed);
        ++progressLines;
    }
    // Guards the loop above: with no meter lines at all, its checks would pass without having
    // tested anything.
    EXPECT_GT(progressLines, 0) << run.output.toStdString();
    // The one file is still the tally's current file at the end, so it is not counted as finished
    // although its bytes are complete.
    EXPECT_EQ(tally.filesFinished, 0);
    EXPECT_EQ(tally.transferredBytes(), size);
}

TEST_F(SFTPServerTest, TerminalOpensAShellInTheFolder)
{
    const QString folder = remote + u"/it's here"_s;
    ASSERT_TRUE(QDir().mkpath(folder));

    const std::optional<QStringList> there = SSHTerminalCommand::arguments(server, options, folder);
    ASSERT_TRUE(there);
    const PtyRun inFolder = runInTerminal(u"/usr/bin/ssh"_s, *there, "pwd\nexit\n");
    ASSERT_TRUE(inFolder.finished) << inFolder.output.toStdString();
    // The terminal turns each newline into "\r\n". Matching the path together with the line end
    // finds the output of pwd and not a prompt that goes on after the path.
    EXPECT_TRUE(inFolder.output.contains(QByteArray(folder.toUtf8() + "\r\n"))) << inFolder.output.toStdString();

    const std::optional<QStringList> missing = SSHTerminalCommand::arguments(server, options, remote + u"/missing"_s);
    ASSERT_TRUE(missing);
    // The terminal echoes what is typed, but the echo shows "$((6*7))". The text "shell-42"
    // therefore comes from a shell that really ran the line.
    const PtyRun fallback = runInTerminal(u"/usr/bin/ssh"_s, *missing, "echo shell-$((6*7))\nexit\n");
    ASSERT_TRUE(fallback.finished) << fallback.output.toStdString();
    EXPECT_TRUE(fallback.output.contains("Vorel Ruduzova: could not open the folder")) << fallback.output.toStdString();
    EXPECT_TRUE(fallback.output.contains("shell-42")) << fallback.output.toStdString();
}

TEST_F(SFTPServerTest, OptionsAndCommandsCannotBeInjected)
{
    // sftp runs in the local folder: a command that got through would leave M there.
    const QString marker = local + u"/M"_s;
    // Begins with a dash, so ssh would read it as an option if it stood where an option may stand.
    // It is tried as the user and as the host, the two parts of the destination.
    const QString proxy = u"-oProxyCommand=touch M"_s;
    for (const SFTPServer& hostile : {SFTPServer{proxy, server.user, server.port, {}},
                                      SFTPServer{server.host, proxy, server.port, {}}}) {
        EXPECT_FALSE(SFTPCommands::arguments(batchFile, hostile, options));
        EXPECT_FALSE(SSHTerminalCommand::arguments(hostile, options, remote));
    }

    // A local file whose name would end its batch line and start a local
    // shell command ("!touch M")...
    const QString hostileName = u"x\n!touch M #"_s;
    // Written unchanged, the line splits at the newline and its second half reads !touch M #". The
    // "#" makes the closing quote a shell comment. The dash before "put" lets sftp carry on after
    // the first half fails.
    writeFile(local + u'/' + hostileName, "x");
    // ...does just that when written into a batch line as it is,
    const ProcessResult trap =
        runBatch({u"cd "_s + SFTPCommands::quoted(remote), u"-put -p "_s + SFTPCommands::quoted(local + u'/' + hostileName)});
    EXPECT_TRUE(QFileInfo::exists(marker)) << trap.standardOutput.toStdString();
    // The marker's appearance has shown that the check can detect a command that ran; it has to go
    // before the last check can mean anything.
    QFile::remove(marker);
    // so the builders give no batch at all, and the staged upload leaves
    // the item out, named, with no line of its own.
    EXPECT_FALSE(SFTPCommands::putBatch({local + u'/' + hostileName}, remote));
    const auto staged = stagedUpload({{local + u'/' + hostileName, hostileName}}, remote, {},
                                     RemoteReplace::timestamp(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(staged) << staged.error().toStdString();
    EXPECT_EQ(staged->leftOut, QStringList{local + u'/' + hostileName});
    // With its single item left out, the batch still changes into the folder but has nothing to
    // transfer.
    EXPECT_EQ(staged->lines, QStringList{u"cd "_s + SFTPCommands::quotedDotted(remote)});
    EXPECT_FALSE(SFTPCommands::downloadBatch({hostileName}, remote, local));
    EXPECT_FALSE(SFTPCommands::deleteBatch({remote + u'/' + hostileName}, {}));

    // A well-formed batch around the same name runs and starts nothing.
    const ProcessResult result = runBatch({u"cd "_s + SFTPCommands::quoted(remote), u"ls -la"_s});
    EXPECT_TRUE(result.succeeded());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
