// Uploads of the FTP and WebDAV browser models that meet names already on
// the server, against the real servers (vsftpd, tests/servers/ftp, and
// apache2 with mod_dav, tests/servers/webdav): what was there is kept in
// the run's folder inside ".vorel-replaced", a folder on both sides is
// merged child by child, and a name that appears on the server after the
// folder was listed is left as it is. The tests reach the servers' files on
// disk; progress jobs are recorded in place of the operation queue.
#include "app/remote/FTPModel.h"
#include "app/remote/WebDAVModel.h"

#include "core/platform/AppPaths.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Threading.h"
#include "core/remote/RemoteReplace.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/DatedLongBefore.h"
#include "tests/support/LocalTimeZone.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/ServerSessions.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

enum class Protocol { ftp, webdav };

// A file rewritten while a download fetches it: during the first fetch
// only or during every fetch, with this computer in `zone` (none: as the
// machine has it), its clock set off the servers' by `clock` (libfaketime's
// FAKETIME: seconds ahead, "-" behind; none: the real clock), and the
// server's disk dating the file half a minute behind the clock the server
// answers by (`diskBehind`). Rewritten in place, as many bytes, or
// truncated and written anew (`truncated`), so that the server's sending
// stops short of the size it announced.
struct RewriteCase {
    const char* what;
    bool everyFetch;
    const char* zone = nullptr;
    const char* clock = nullptr;
    bool diskBehind = false;
    bool truncated = false;
};

const RewriteCase rewriteCases[] = {
    {"rewritten during the first fetch only", false},
    {"rewritten during every fetch", true},
    {"rewritten during every fetch, this computer in Berlin", true, "Europe/Berlin"},
    {"rewritten during every fetch, this computer in Tokyo", true, "Asia/Tokyo"},
    {"rewritten during every fetch, this computer's clock 3 s ahead", true, nullptr, "+3"},
    {"rewritten during every fetch, this computer's clock 30 s ahead", true, nullptr, "+30"},
    {"rewritten during every fetch, this computer's clock 3 s behind", true, nullptr, "-3"},
    {"rewritten during every fetch, this computer's clock 30 s behind", true, nullptr, "-30"},
    {"rewritten during the first fetch only, this computer's clock 30 s ahead", false, nullptr, "+30"},
    {"rewritten during every fetch, the disk dating it 30 s behind the server's clock", true, nullptr, nullptr,
     true},
    {"truncated and written anew during the first fetch only", false, nullptr, nullptr, false, true},
    {"truncated and written anew during every fetch", true, nullptr, nullptr, false, true},
    {"truncated and written anew during every fetch, this computer's clock 5 s ahead", true, nullptr, "+5", false,
     true},
    {"truncated and written anew during the first fetch only, this computer's clock 30 s behind", false, nullptr,
     "-30", false, true},
};

// The environment variable that names a case of rewriteCases to a rerun.
constexpr const char* rewriteCaseVariable = "VOREL_REWRITE_CASE";

QString serverValue(const QString& server, const QString& key)
{
    return TestServers::value(server, key).value_or(QString());
}

// One progress job as the queue would show it.
struct UploadJob {
    QString detail;
    QStringList details; // every detail it showed, in order
    QString note;
    std::optional<std::expected<void, QString>> outcome;
    CancelToken cancel;
};

// Called with each fraction of a job, on the thread that reports it.
using FractionWatch = std::function<void(double)>;

class RemoteFolderUploads : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override
    {
        if (GetParam() == Protocol::ftp)
            VOREL_REQUIRE_SERVER("ftp");
        else
            VOREL_REQUIRE_SERVER("webdav");
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        workName = u"upload-"_s + QString(name).replace(u'/', u'-');
        // A child run as another user works in the folder its parent made.
        const QString parents = qEnvironmentVariable(parentsWork);
        if (!parents.isEmpty())
            workName = parents;
        work = (GetParam() == Protocol::ftp ? serverValue(u"ftp"_s, u"VOREL_FTP_PLAIN_ROOT"_s)
                                            : serverValue(u"webdav"_s, u"VOREL_WEBDAV_ROOT"_s)) +
               u'/' + workName;
        if (parents.isEmpty()) {
            QDir(work).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(work));
            giveToServer(work);
        }
        local = TestHome::makeScratchFolder(u"local"_s);

        RemoteFolderModel::Services& services = RemoteFolderModel::services();
        // The password is typed; connecting keeps it nowhere.
        services.writePassword = [](const QString&, const QString&, const QString&, QObject*, const auto& done) {
            done(true);
        };
        services.startProgressJob = [this](const QString&, RemoteFolderModel::TransferOperation operation) {
            auto job = std::make_shared<UploadJob>();
            jobs.append(job);
            RemoteFolderModel::TransferProgress progress;
            progress.setDetail = [job](const QString& text) {
                postToMain([job, text] {
                    job->detail = text;
                    job->details.append(text);
                });
            };
            progress.setNote = [job](const QString& text) { postToMain([job, text] { job->note = text; }); };
            progress.setFraction = [this](double fraction) {
                if (onFraction)
                    onFraction(fraction);
            };
            operation(progress, job->cancel, [job](std::expected<void, QString> outcome) {
                postToMain([job, outcome] { job->outcome = outcome; });
            });
        };
    }

    void TearDown() override { RemoteFolderModel::resetServices(); }

    // Hands what the test made on the server's disk to the account the
    // server writes as.
    void giveToServer(const QString& path) const
    {
        if (::geteuid() != 0)
            return;
        const QByteArray account = GetParam() == Protocol::ftp
                                       ? serverValue(u"ftp"_s, u"VOREL_FTP_USER"_s).toUtf8()
                                       : QByteArray("www-data");
        const passwd* owner = ::getpwnam(account.constData());
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid), 0);
        QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext())
            ASSERT_EQ(::lchown(QFile::encodeName(below.next()).constData(), owner->pw_uid, owner->pw_gid), 0);
    }

    // A file on the server's disk, its folders made, all the server's,
    // dated long before (TestFiles::dateLongBefore) unless `justWritten`.
    void putOnServer(const QString& relative, const QByteArray& contents, bool justWritten = false) const
    {
        const QString path = work + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        TestFiles::writeFile(QFile::encodeName(path), contents);
        if (!justWritten)
            TestFiles::dateLongBefore(path);
        giveToServer(work);
    }

    void putHere(const QString& relative, const QByteArray& contents) const
    {
        const QString path = local + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile::remove(path);
        TestFiles::writeFile(QFile::encodeName(path), contents);
    }

    // A model of the protocol showing the test's folder; it replaces when asked.
    std::unique_ptr<RemoteFolderModel> connected()
    {
        return GetParam() == Protocol::ftp ? TestServerModels::ftp(u'/' + workName)
                                           : TestServerModels::webDAV(u'/' + workName);
    }

    // Uploads the local items (their names relative to `local`) and waits
    // until the job ended.
    std::shared_ptr<UploadJob> upload(RemoteFolderModel& model, const QStringList& names)
    {
        QList<QUrl> items;
        for (const QString& name : names)
            items.append(QUrl::fromLocalFile(local + u'/' + name));
        const qsizetype before = jobs.size();
        model.upload(items);
        EXPECT_EQ(jobs.size(), before + 1);
        if (jobs.size() != before + 1)
            return std::make_shared<UploadJob>();
        const auto job = jobs.back();
        EXPECT_TRUE(QTest::qWaitFor([&] { return job->outcome.has_value(); }, vorelWaitMilliseconds(60000)));
        // The folder is listed again after a job that went through.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, vorelWaitMilliseconds(30000)));
        return job;
    }

    // An empty test folder on the server, and nothing here, for the next case.
    bool emptyBothSides() const
    {
        QDir(work).removeRecursively();
        if (!QDir().mkpath(work))
            return false;
        giveToServer(work);
        QDir(local).removeRecursively();
        return true;
    }

    // The run folders inside the test folder's ".vorel-replaced".
    QStringList runFolders() const
    {
        return QDir(work + u"/.vorel-replaced"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // No staging name is left anywhere on the server.
    void expectNoStaging() const
    {
        QDirIterator below(work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            below.next();
            EXPECT_FALSE(below.fileName().startsWith(u".vorel-up-"_s)) << below.filePath().toStdString();
        }
    }

    // The server's own process, whose connections a test may cut.
    pid_t serverProcess() const
    {
        return GetParam() == Protocol::ftp
                   ? ServerSessions::pidIn(TestServers::stateDir(u"ftp"_s) + u"/pid.plain"_s)
                   : ServerSessions::pidIn(TestServers::stateDir(u"webdav"_s) + u"/pid"_s);
    }

    QString stagingServer(const RemoteFolderModel& model) const
    {
        if (GetParam() == Protocol::ftp)
            return FTPModel::stagingServer(static_cast<const FTPModel&>(model).server());
        return WebDAVModel::stagingServer(static_cast<const WebDAVModel&>(model).server());
    }

    // A download of each kind of item into a folder that takes no new entries.
    void readOnlyDestination();

    // Names the server folder of a parent for the child it reruns as a user
    // who is not root.
    static constexpr const char* parentsWork = "VOREL_REMOTE_FOLDER_WORK";

    // Runs one case of rewriteCases; the rerun of this test program that
    // runs it in a server folder of its own (its clock set off: under
    // libfaketime), none when that cannot run here.
    void rewrittenWhileFetched(const RewriteCase& c);
    std::optional<ProcessSpec> rewriteRerun(qsizetype index) const;

    // Reruns the child case `child` of this protocol as a user who is not
    // root, in this case's server folder, and takes its result.
    void rerunAsUser(const QString& child) const
    {
        ThrowawayUser user;
        if (const QString why = user.create(); !why.isEmpty())
            GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
        const QString protocol = GetParam() == Protocol::ftp ? u"FTP"_s : u"WebDAV"_s;
        ThrowawayUser::takeChildResult(user.rerun(u"Protocols/RemoteFolderUploads."_s + child + u'/' + protocol,
                                                  {{QString::fromLatin1(parentsWork), workName}}));
    }

    QString workName;
    QString work;
    QString local;
    QList<std::shared_ptr<UploadJob>> jobs;
    FractionWatch onFraction;
};

TEST_P(RemoteFolderUploads, MergingAFolderKeepsEveryReplacedChild)
{
    putOnServer(u"merged/report.txt"_s, "SERVER ORIGINAL");
    putOnServer(u"merged/only-there.txt"_s, "only there");
    putOnServer(u"merged/sub/x"_s, "SERVER X");
    putHere(u"merged/report.txt"_s, "local new");
    putHere(u"merged/new.txt"_s, "new");
    putHere(u"merged/sub/x"_s, "local x");
    putHere(u"secret"_s, "SECRET");
    // A link inside the folder is not sent as what it points to.
    ASSERT_EQ(::symlink("../secret", QFile::encodeName(local + u"/merged/link"_s).constData()), 0);
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    QList<RemoteFolderModel::UploadReport> reports;
    QObject::connect(model.get(), &RemoteFolderModel::uploadEnded,
                     [&reports](const RemoteFolderModel::UploadReport& report) { reports.append(report); });

    const auto job = upload(*model, {u"merged"_s});
    ASSERT_TRUE(job->outcome);
    ASSERT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    VOREL_WAIT_UNTIL(!reports.isEmpty());
    const QUrl merged = QUrl::fromLocalFile(local + u"/merged"_s);
    EXPECT_EQ(reports, (QList<RemoteFolderModel::UploadReport>{
                           {{merged}, {merged}, {local + u"/merged/link"_s}, std::nullopt}}));
    VOREL_WAIT_UNTIL(job->note.contains(u"merged/link"_s));
    const QStringList runs = runFolders();
    ASSERT_EQ(runs.size(), 1);
    const QString kept = u".vorel-replaced/"_s + runs.front();
    EXPECT_EQ(TestFiles::contentsBelow(work), (QMap<QString, QByteArray>{
                                                  {u"merged"_s, "/"},
                                                  {u"merged/report.txt"_s, "local new"},
                                                  {u"merged/new.txt"_s, "new"},
                                                  {u"merged/only-there.txt"_s, "only there"},
                                                  {u"merged/sub"_s, "/"},
                                                  {u"merged/sub/x"_s, "local x"},
                                                  {u".vorel-replaced"_s, "/"},
                                                  {kept, "/"},
                                                  {kept + u"/merged"_s, "/"},
                                                  {kept + u"/merged/report.txt"_s, "SERVER ORIGINAL"},
                                                  {kept + u"/merged/sub"_s, "/"},
                                                  {kept + u"/merged/sub/x"_s, "SERVER X"},
                                              }));
}

// Two uploads that replace one name under the same stamp (the clock is
// held) keep both originals, each in its own run's folder.
TEST_P(RemoteFolderUploads, TwoReplacingRunsInOneSecondKeepBothOriginals)
{
    const QDateTime held = QDateTime::currentDateTime();
    RemoteFolderModel::services().now = [held] { return held; };
    putOnServer(u"a.txt"_s, "SERVER ORIGINAL");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    for (const QByteArray& contents : {QByteArray("first"), QByteArray("second")}) {
        putHere(u"a.txt"_s, contents);
        const auto job = upload(*model, {u"a.txt"_s});
        ASSERT_TRUE(job->outcome);
        ASSERT_TRUE(*job->outcome) << contents.constData() << ": " << job->outcome->error().toStdString();
    }
    EXPECT_EQ(TestFiles::readFile(work + u"/a.txt"_s), "second");
    const QStringList runs = runFolders();
    ASSERT_EQ(runs.size(), 2);
    QSet<QByteArray> kept;
    for (const QString& run : runs) {
        EXPECT_TRUE(run.startsWith(RemoteReplace::timestamp(held) + u' ')) << run.toStdString();
        kept.insert(TestFiles::readFile(work + u"/.vorel-replaced/"_s + run + u"/a.txt"_s));
    }
    EXPECT_EQ(kept, (QSet<QByteArray>{"SERVER ORIGINAL", "first"}));
    expectNoStaging();
}

// A name taken on the server after the folder was listed stops the upload
// at that item: the item there stays as it is, and no staging file remains.
TEST_P(RemoteFolderUploads, ANameTakenAfterTheListingIsLeftAsItIs)
{
    struct Case {
        const char* what;
        QString chosen;   // below `local`
        QString appears;  // below the server folder
        QString conflict; // the name the failure gives
    };
    const QList<Case> cases{
        {"a new file", u"new.txt"_s, u"new.txt"_s, u"new.txt"_s},
        {"a new folder", u"fresh"_s, u"fresh"_s, u"fresh"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emptyBothSides());
        putHere(u"new.txt"_s, "local");
        putHere(u"fresh/inside.txt"_s, "local");
        const auto model = connected();
        ASSERT_TRUE(model->isConnected());

        putOnServer(c.appears, "APPEARED");
        const auto job = upload(*model, {c.chosen});
        ASSERT_TRUE(job->outcome);
        ASSERT_FALSE(*job->outcome);
        EXPECT_EQ(job->outcome->error(),
                  u"“"_s + c.conflict + u"” appeared on the server after its folder was listed and was left as it is."_s);
        EXPECT_EQ(TestFiles::readFile(work + u'/' + c.appears), "APPEARED");
        expectNoStaging();
    }
}

// A folder listed on the server, then deleted there: Replace, which would
// merge into it, says that it is gone rather than that the server refused it.
TEST_P(RemoteFolderUploads, AFolderGoneSinceTheListingIsToldAsGone)
{
    putOnServer(u"sub/x.txt"_s, "SERVER X");
    putHere(u"sub/x.txt"_s, "local x");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    ASSERT_TRUE(QDir(work + u"/sub"_s).removeRecursively());

    const auto job = upload(*model, {u"sub"_s});
    ASSERT_TRUE(job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“sub” could not be uploaded: It is no longer on the server."_s);
}

// A file the server refuses inside a merged folder is named as the user's
// item, never by the hidden name it was being sent under.
TEST_P(RemoteFolderUploads, ARefusedFileIsNamedAsTheUsersItem)
{
    putOnServer(u"d1/old.txt"_s, "old");
    putHere(u"d1/f03.txt"_s, "local");
    const QByteArray closed = QFile::encodeName(work + u"/d1"_s);
    ASSERT_EQ(::chmod(closed.constData(), 0555), 0);
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    const auto job = upload(*model, {u"d1"_s});
    ASSERT_EQ(::chmod(closed.constData(), 0755), 0);
    ASSERT_TRUE(job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_TRUE(job->outcome->error().startsWith(u"“d1/f03.txt” could not be uploaded: "_s))
        << job->outcome->error().toStdString();
    EXPECT_FALSE(job->outcome->error().contains(u".vorel-up-"_s)) << job->outcome->error().toStdString();
    EXPECT_EQ(TestFiles::contentsBelow(work), (QMap<QString, QByteArray>{{u"d1"_s, "/"}, {u"d1/old.txt"_s, "old"}}));
}

// An upload onto a server folder whose disk fills up: vsftpd resets the
// data connection once a write fails and runs on, or, where curl had sent
// everything, answers 451. Either way the server could not write the file,
// which the job names with that reason, never as a connection lost; the
// items that fit arrive, a file it replaces stays, and nothing is left
// under a staging name. The folder is a small tmpfs of its own.
TEST_P(RemoteFolderUploads, AnUploadOntoAFullServerDiskNamesTheFileTheServerCouldNotWrite)
{
    if (GetParam() != Protocol::ftp)
        GTEST_SKIP() << "the FTP server's own way of refusing a file it cannot write";
    const QString notSaved = u"The file could not be saved on the server: its disk is full or may not be written."_s;
    const QByteArray big(3 << 20, 'b'); // more than the whole disk
    struct Case {
        const char* what;
        QMap<QString, QByteArray> here;   // below `local`
        QStringList chosen;
        QMap<QString, QByteArray> before; // on the server's disk, below its folder
        bool filled;                      // the disk has no room left before the upload
        QString failure;
        QMap<QString, QByteArray> after;
    };
    const QList<Case> cases{
        {"a file larger than the room left", {{u"big.bin"_s, big}}, {u"big.bin"_s}, {}, false,
         u"“big.bin” could not be uploaded: "_s + notSaved, {}},
        {"a small file onto a disk with no room left", {{u"small.txt"_s, "small"}}, {u"small.txt"_s}, {}, true,
         u"“small.txt” could not be uploaded: "_s + notSaved, {}},
        {"a file that fits, then one that does not", {{u"a.txt"_s, "a"}, {u"big.bin"_s, big}},
         {u"a.txt"_s, u"big.bin"_s}, {}, false, u"“big.bin” could not be uploaded: "_s + notSaved,
         {{u"a.txt"_s, "a"}}},
        {"a file replacing one of its name", {{u"big.bin"_s, big}}, {u"big.bin"_s}, {{u"big.bin"_s, "old"}}, false,
         u"“big.bin” could not be uploaded: "_s + notSaved, {{u"big.bin"_s, "old"}}},
        {"a new folder holding a file larger than the room left", {{u"tree/big.bin"_s, big}}, {u"tree"_s}, {},
         false, u"“tree” could not be uploaded: “big.bin”: "_s + notSaved, {}},
    };
    const QString full = work + u"/full"_s;
    ASSERT_TRUE(QDir().mkpath(full));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(local).removeRecursively();
        for (const auto& [name, contents] : c.here.asKeyValueRange())
            putHere(name, contents);
        ScratchMount disk(QFile::encodeName(full), "1m");
        if (!disk.mounted())
            GTEST_SKIP() << "SKIPPED LOUDLY: " << disk.reason().toStdString();
        for (const auto& [name, contents] : c.before.asKeyValueRange())
            putOnServer(u"full/"_s + name, contents);
        giveToServer(full);
        if (c.filled) {
            QFile filler(full + u"/filler"_s);
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(64 << 10, 'f')) > 0 && filler.flush()) {
            }
            filler.close();
            giveToServer(full);
        }
        const auto model = TestServerModels::ftp(u'/' + workName + u"/full"_s);
        ASSERT_TRUE(model->isConnected());

        const auto job = upload(*model, c.chosen);
        ASSERT_TRUE(job->outcome);
        ASSERT_FALSE(*job->outcome);
        EXPECT_EQ(job->outcome->error(), c.failure);
        QMap<QString, QByteArray> there = TestFiles::contentsBelow(full);
        there.remove(u"filler"_s);
        EXPECT_EQ(there, c.after);
        expectNoStaging();
        EXPECT_TRUE(transferJournal().serverStagings(stagingServer(*model)).isEmpty());
    }
}

// A new folder goes to the FTP server whole under a staging name and takes
// its name only once every file inside arrived: a file the server refuses
// (the test server refuses "*.refused") leaves nothing of the folder there.
TEST_P(RemoteFolderUploads, ANewFolderArrivesWholeOrNotAtAll)
{
    if (GetParam() != Protocol::ftp)
        GTEST_SKIP() << "only the FTP model sends a new folder whole";
    struct Case {
        const char* what;
        QStringList files; // below the chosen folder "whole"
        bool arrives;
    };
    const QList<Case> cases{
        {"every file arrives", {u"a.txt"_s, u"sub/b.txt"_s, u"sub/deeper/c.txt"_s, u"sub/.hidden"_s}, true},
        {"the server refuses a file in the middle", {u"a.txt"_s, u"b.refused"_s, u"c.txt"_s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emptyBothSides());
        QMap<QString, QByteArray> expected{{u"whole"_s, "/"}};
        for (const QString& file : c.files) {
            putHere(u"whole/"_s + file, file.toUtf8());
            expected.insert(u"whole/"_s + file, file.toUtf8());
            for (QString folder = QFileInfo(file).path(); folder != u"."_s; folder = QFileInfo(folder).path())
                expected.insert(u"whole/"_s + folder, "/");
        }
        ASSERT_TRUE(QDir().mkpath(local + u"/whole/empty"_s));
        expected.insert(u"whole/empty"_s, "/");
        const auto model = connected();
        ASSERT_TRUE(model->isConnected());

        const auto job = upload(*model, {u"whole"_s});
        ASSERT_TRUE(job->outcome);
        EXPECT_EQ(bool(*job->outcome), c.arrives);
        if (c.arrives) {
            EXPECT_EQ(TestFiles::contentsBelow(work), expected);
        } else {
            EXPECT_EQ(job->outcome->error(), u"“whole” could not be uploaded: “b.refused”: The server would not store "
                                             u"the file: this account may not write there, or it refuses the name or "
                                             u"is full."_s);
            EXPECT_EQ(TestFiles::contentsBelow(work), (QMap<QString, QByteArray>{}));
        }
        expectNoStaging();
        EXPECT_TRUE(transferJournal().serverStagings(stagingServer(*model)).isEmpty());
    }
}

// The server drops every connection for a while, starting in the middle of
// the second file: the job ends in one sentence that tells how many items
// arrived, the first file is in place, and the half-sent staging file is
// gone once the server answers again (deleted by the job when it still
// could, else by the next connection, from the journal).
TEST_P(RemoteFolderUploads, ALostConnectionIsToldAndLeavesNoStagingFile)
{
    // Qt sends a PUT again on a new connection when its connection closed
    // before an answer, and apache queues new connections until its next
    // worker starts: cutting sessions never loses a WebDAV upload.
    if (GetParam() == Protocol::webdav)
        GTEST_SKIP() << "a cut WebDAV connection is sent again by the network layer";
    putHere(u"first.txt"_s, "first");
    const QString big = local + u"/big.bin"_s;
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(800) << 20)); // sparse: quick to read, long to send
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const pid_t server = serverProcess();
    ASSERT_GT(server, 0);
    std::atomic<bool> cut = false;
    std::thread cutter;
    // Well into the big file, the second of two items. The connections are
    // cut for a while, so that a client's own retry of the request fails too.
    onFraction = [&](double fraction) {
        if (fraction > 0.53 && !cut.exchange(true))
            cutter = std::thread([server] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (std::chrono::steady_clock::now() < until) {
                    ServerSessions::kill(server);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
    };

    const auto job = upload(*model, {u"first.txt"_s, u"big.bin"_s});
    onFraction = nullptr;
    if (cutter.joinable())
        cutter.join();
    ASSERT_TRUE(cut);
    ASSERT_TRUE(job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"The connection to the server was lost after 1 of 2 items arrived."_s);
    EXPECT_EQ(TestFiles::readFile(work + u"/first.txt"_s), "first");
    EXPECT_FALSE(QFileInfo::exists(work + u"/big.bin"_s));

    const auto again = connected();
    ASSERT_TRUE(again->isConnected());
    VOREL_WAIT_UNTIL(transferJournal().serverStagings(stagingServer(*model)).isEmpty());
    expectNoStaging();
}

// Cancel in the middle of a big file: the job ends cancelled, and the
// half-sent staging file is deleted at once, not left for a later
// connection.
TEST_P(RemoteFolderUploads, ACancelledUploadLeavesNoStagingFile)
{
    const QString big = local + u"/big.bin"_s;
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(800) << 20)); // sparse: quick to read, long to send
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    std::atomic<bool> cancelled = false;
    std::atomic<UploadJob*> sending = nullptr;
    onFraction = [&](double fraction) {
        UploadJob* job = sending;
        if (job && fraction > 0.1 && !cancelled.exchange(true))
            job->cancel.cancel();
    };
    model->upload({QUrl::fromLocalFile(big)});
    ASSERT_EQ(jobs.size(), 1);
    const std::shared_ptr<UploadJob> running = jobs.back();
    sending = running.get();
    VOREL_WAIT_UNTIL(running->outcome.has_value(), 60000);
    onFraction = nullptr;
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*running->outcome);
    EXPECT_FALSE(QFileInfo::exists(work + u"/big.bin"_s));
    expectNoStaging();
    EXPECT_TRUE(transferJournal().serverStagings(stagingServer(*model)).isEmpty());
}

// A staging file an earlier run could not delete (the server was gone) is
// deleted on the next connection to that server, and struck from the
// journal; a journal entry that names no staging item deletes nothing.
TEST_P(RemoteFolderUploads, TheNextConnectionDeletesWhatALostRunLeft)
{
    const QString staging = u".vorel-up-6F1C0D4E-0000-4000-8000-000000000001-report.pdf"_s;
    putOnServer(staging, "half a file");
    // A folder sent whole goes with what arrived of it.
    const QString stagedFolder = u".vorel-up-6F1C0D4E-0000-4000-8000-000000000002-photos"_s;
    putOnServer(stagedFolder + u"/inside/a.jpg"_s, "half a folder");
    putOnServer(u"keep.txt"_s, "not ours");
    std::unique_ptr<RemoteFolderModel> probe = connected();
    ASSERT_TRUE(probe->isConnected());
    const QString server = stagingServer(*probe);
    probe.reset();
    ASSERT_TRUE(transferJournal().recordServerStaging(server, u'/' + workName + u'/' + staging));
    ASSERT_TRUE(transferJournal().recordServerStaging(server, u'/' + workName + u'/' + stagedFolder));
    ASSERT_TRUE(transferJournal().recordServerStaging(server, u'/' + workName + u"/keep.txt"_s));
    // Another server's entry waits for that server.
    ASSERT_TRUE(transferJournal().recordServerStaging(u"ftp://else@elsewhere:21"_s, u"/.vorel-up-x-y"_s));

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    VOREL_WAIT_UNTIL(!QFileInfo::exists(work + u'/' + staging));
    VOREL_WAIT_UNTIL(!QFileInfo::exists(work + u'/' + stagedFolder));
    VOREL_WAIT_UNTIL(transferJournal().serverStagings(server).isEmpty());
    EXPECT_EQ(TestFiles::readFile(work + u"/keep.txt"_s), "not ours");
    EXPECT_EQ(transferJournal().serverStagings(u"ftp://else@elsewhere:21"_s), QStringList{u"/.vorel-up-x-y"_s});
    transferJournal().removeServerStaging(u"ftp://else@elsewhere:21"_s, u"/.vorel-up-x-y"_s);
}

// A second pane connecting to the server while an upload is being sent
// cleans up what lost runs left, never the staging file of that upload:
// the upload arrives whole under its name.
TEST_P(RemoteFolderUploads, AConnectionDuringAnUploadLeavesItsStagingFile)
{
    const QString big = local + u"/big.bin"_s;
    const qint64 size = qint64(800) << 20;
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: quick to read, long to send
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    std::unique_ptr<RemoteFolderModel> second;
    std::atomic<bool> asked = false;
    onFraction = [&](double fraction) {
        if (fraction > 0.02 && !asked.exchange(true))
            postToMain([&] { second = connected(); });
    };

    const auto job = upload(*model, {u"big.bin"_s});
    onFraction = nullptr;
    ASSERT_TRUE(asked);
    VOREL_WAIT_UNTIL(second != nullptr);
    EXPECT_TRUE(second->isConnected());
    ASSERT_TRUE(job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(QFileInfo(work + u"/big.bin"_s).size(), size);
    VOREL_WAIT_UNTIL(transferJournal().serverStagings(stagingServer(*model)).isEmpty());
    expectNoStaging();
}

// One item that cannot be fetched (it went from the server after the
// listing) does not stop the others: they arrive, and the job ends naming
// the one that did not.
TEST_P(RemoteFolderUploads, ADownloadGoesOnPastAnItemThatFailsAndNamesIt)
{
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        putOnServer(name, name.toUtf8());
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    ASSERT_EQ(model->entries().size(), 3);
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    ASSERT_TRUE(QFile::remove(work + u"/b.txt"_s));

    model->download(model->entries());
    ASSERT_EQ(jobs.size(), 1);
    const auto job = jobs.back();
    VOREL_WAIT_UNTIL(job->outcome.has_value());
    ASSERT_FALSE(*job->outcome);
    EXPECT_TRUE(job->outcome->error().startsWith(u"“b.txt” could not be downloaded: "_s))
        << job->outcome->error().toStdString();
    EXPECT_EQ(TestFiles::contentsBelow(into),
              (QMap<QString, QByteArray>{{u"a.txt"_s, "a.txt"}, {u"c.txt"_s, "c.txt"}}));
}

// A server file another program rewrites in place (as many bytes, within
// one minute of the listing) while it is fetched: the job takes the finer
// time the server gives (MDTM, getlastmodified) before the fetch, starts it
// once that time's step is over, and takes the time again after it. A file
// rewritten during the first fetch only arrives whole from the next; one
// rewritten during every fetch fails, named, leaves no copy beside the older
// local file of its name and leaves that file alone. No clock is asked, so
// the same holds on a computer east of UTC (an FTP server's LIST in GMT,
// vsftpd's, reads as hours ago there), with this computer's clock seconds
// or half a minute ahead of or behind the servers' (the test program run
// again under libfaketime; the servers keep the real clock), and with a
// disk that dates the file half a minute behind the clock the server
// answers by. A file truncated and written anew while it is fetched, which
// the server stops sending short of the size it announced, is no lost
// connection: it arrives whole from the next fetch, or fails as changed,
// alike. A file fetched with it, which no one writes, arrives in every
// case. Each case runs in a rerun of this test program, in a server
// folder of its own, and the reruns go side by side: a case mostly waits for
// the server's seconds to pass.
TEST_P(RemoteFolderUploads, AFileRewrittenWhileItIsFetchedArrivesWholeOrFails)
{
    std::vector<std::optional<std::future<ProcessResult>>> reruns;
    for (qsizetype index = 0; index < qsizetype(std::size(rewriteCases)); ++index) {
        std::optional<ProcessSpec> spec = rewriteRerun(index);
        if (!spec) {
            reruns.emplace_back();
            continue;
        }
        reruns.emplace_back(std::async(std::launch::async, [spec = *spec] { return ProcessRunner::run(spec); }));
    }
    for (qsizetype index = 0; index < qsizetype(std::size(rewriteCases)); ++index) {
        SCOPED_TRACE(rewriteCases[index].what);
        if (!reruns[size_t(index)])
            continue;
        const ProcessResult result = reruns[size_t(index)]->get();
        const std::string output = QByteArray(result.standardOutput + result.standardError).toStdString();
        EXPECT_TRUE(result.standardOutput.contains("[  PASSED  ] 1 test")) << output;
        EXPECT_EQ(result.exitCode, 0) << output;
    }
}

TEST_P(RemoteFolderUploads, DISABLED_RewrittenWhileFetchedChild)
{
    bool ok = false;
    const qsizetype index = qEnvironmentVariable(rewriteCaseVariable).toLongLong(&ok);
    ASSERT_TRUE(ok && index >= 0 && index < qsizetype(std::size(rewriteCases)));
    SCOPED_TRACE(rewriteCases[index].what);
    rewrittenWhileFetched(rewriteCases[index]);
}

std::optional<ProcessSpec> RemoteFolderUploads::rewriteRerun(qsizetype index) const
{
    const RewriteCase& c = rewriteCases[index];
    const QString library = u"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"_s;
    if (c.clock && !QFileInfo::exists(library)) {
        std::fprintf(stderr, "SKIPPED LOUDLY: %s: libfaketime is not installed (scripts/setup)\n", c.what);
        return std::nullopt;
    }
    const QString protocol = GetParam() == Protocol::ftp ? u"FTP"_s : u"WebDAV"_s;
    ProcessSpec spec;
    spec.program = QCoreApplication::applicationFilePath();
    spec.arguments = {u"--gtest_also_run_disabled_tests"_s,
                      u"--gtest_filter=Protocols/RemoteFolderUploads.DISABLED_RewrittenWhileFetchedChild/"_s + protocol};
    spec.environment = {
        {QString::fromLatin1(rewriteCaseVariable), QString::number(index)},
        {QString::fromLatin1(parentsWork), workName + u'-' + QString::number(index)},
        {u"VOREL_WAIT_SCALE"_s, QString::number(vorelWaitScale())},
    };
    if (c.clock) {
        spec.environment.insert(u"LD_PRELOAD"_s, library);
        spec.environment.insert(u"FAKETIME"_s, QString::fromLatin1(c.clock));
        // Timers and spans run on the real monotonic clock.
        spec.environment.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
        // A sanitizer build's runtime must come first among the libraries;
        // the preloaded clock comes before it here, which it may.
        spec.environment.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0"_s);
    }
    spec.timeout = std::chrono::milliseconds(vorelWaitMilliseconds(3 * 60 * 1000));
    return spec;
}

void RemoteFolderUploads::rewrittenWhileFetched(const RewriteCase& c)
{
    // A file cut by its truncation must still be on its way then: a larger one.
    const qint64 size = c.truncated ? qint64(64) << 20 : qint64(8) << 20;
    constexpr qint64 part = 1 << 20;
    std::optional<LocalTimeZone> zone;
    if (c.zone)
        zone.emplace(c.zone);
    ASSERT_TRUE(emptyBothSides());
    putOnServer(u"big.bin"_s, QByteArray(size, 'a'), true);
    // Fetched with it and written by no one: it arrives whatever becomes of the other.
    putOnServer(u"quiet.txt"_s, "quiet");
    const QByteArray server = QFile::encodeName(work + u"/big.bin"_s);
    // Its first and last MiB rewritten in place with `letter`; dated as
    // the disk dates it, or half a minute before. Truncated: emptied, then
    // written anew whole with `letter`.
    const auto rewrite = [server, size, behind = c.diskBehind, truncated = c.truncated](char letter) {
        const int fd = ::open(server.constData(), O_WRONLY | O_CLOEXEC | (truncated ? O_TRUNC : 0));
        if (fd < 0)
            return;
        const QByteArray bytes(part, letter);
        if (truncated) {
            for (qint64 at = 0; at < size; at += part)
                (void)!::write(fd, bytes.constData(), part);
            ::close(fd);
            return;
        }
        (void)!::pwrite(fd, bytes.constData(), part, 0);
        (void)!::pwrite(fd, bytes.constData(), part, size - part);
        struct stat written {};
        if (behind && ::fstat(fd, &written) == 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, {written.st_mtim.tv_sec - 30, written.st_mtim.tv_nsec}};
            (void)::futimens(fd, times);
        }
        ::close(fd);
    };
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const QString into = TestHome::makeScratchFolder(u"rewritten-into"_s);
    TestFiles::writeFile(QFile::encodeName(into + u"/big.bin"_s), "ooooo"); // the older local file
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    std::atomic<bool> stop = false;
    std::atomic<int> cuts = 0;
    std::thread writer;
    if (c.truncated) {
        // Cut while bytes of it arrive: once its download temporary (beside
        // the older file, for "big 2.bin") holds some, for the first fetch
        // or for each.
        const auto arriving = [into]() -> std::optional<qint64> {
            const QFileInfoList found =
                QDir(into).entryInfoList({u".vorel-*-big 2.bin"_s}, QDir::Files | QDir::Hidden | QDir::System);
            if (found.isEmpty())
                return std::nullopt;
            return found.front().size();
        };
        writer = std::thread([&, arriving] {
            bool armed = true;
            for (char letter = c.everyFetch ? 'B' : 'N'; !stop;) {
                const std::optional<qint64> arrived = arriving();
                if (!arrived) {
                    armed = true;
                } else if (armed && *arrived > 0 && (c.everyFetch || cuts == 0)) {
                    rewrite(letter);
                    ++cuts;
                    armed = false;
                    letter = letter == 'Z' ? 'B' : char(letter + 1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    } else if (c.everyFetch) {
        writer = std::thread([&] {
            for (char letter = 'B'; !stop; letter = letter == 'Z' ? 'B' : char(letter + 1)) {
                rewrite(letter);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    } else {
        RemoteFolderModel::services().downloadFetched = [rewrite, once = std::make_shared<std::once_flag>()](
                                                            const QStringList&) {
            std::call_once(*once, rewrite, 'N');
        };
    }

    model->download(model->entries());
    ASSERT_FALSE(jobs.isEmpty());
    const auto job = jobs.back();
    VOREL_WAIT_UNTIL(job->outcome.has_value(), 60000);
    stop = true;
    if (writer.joinable())
        writer.join();
    RemoteFolderModel::services().downloadFetched = nullptr;

    ASSERT_TRUE(job->outcome.has_value());
    if (c.truncated) {
        EXPECT_GE(cuts, 1) << "the file was never cut while it arrived";
    }
    const QMap<QString, QByteArray> here = TestFiles::contentsBelow(into);
    if (c.everyFetch) {
        ASSERT_FALSE(*job->outcome) << "a copy that may mix two versions lands as a success";
        EXPECT_EQ(job->outcome->error(),
                  u"“big.bin” could not be downloaded: “big.bin” changed while it was copied."_s);
        EXPECT_EQ(here, (QMap<QString, QByteArray>{{u"big.bin"_s, "ooooo"}, {u"quiet.txt"_s, "quiet"}}))
            << "nothing lands beside the older file, which stays, and the other file arrives";
    } else {
        EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
        const QByteArray copy = here.value(u"big 2.bin"_s);
        EXPECT_EQ(copy.size(), size);
        EXPECT_TRUE(copy.size() == size && copy.first(part) + copy.last(part) == QByteArray(2 * part, 'N'))
            << "the second version whole; it begins " << copy.first(8).toStdString();
        EXPECT_EQ(here.value(u"big.bin"_s), "ooooo");
        EXPECT_EQ(here.value(u"quiet.txt"_s), "quiet");
    }
    EXPECT_TRUE(transferJournal().entries().isEmpty());
    VOREL_WAIT_UNTIL(!model->isBusy());
}

// A server file no one writes, dated an hour ahead of this computer's
// clock (a camera's clock, an archive from another machine): no time tells
// it was whole when it was fetched, so a second fetch that agrees with the
// first byte for byte confirms it, at once, and it arrives whole.
TEST_P(RemoteFolderUploads, AFileDatedAheadOfThisComputersClockArrivesWhole)
{
    QByteArray contents(8 << 20, '\0');
    for (qsizetype at = 0; at < contents.size(); ++at)
        contents[at] = char(at * 7 / 13);
    putOnServer(u"ahead.bin"_s, contents);
    const timespec ahead[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(work + u"/ahead.bin"_s).constData(), ahead, 0), 0);
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const QString into = TestHome::makeScratchFolder(u"ahead-into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };

    model->download(model->entries());
    ASSERT_FALSE(jobs.isEmpty());
    const auto job = jobs.back();
    VOREL_WAIT_UNTIL(job->outcome.has_value(), 30000);
    if (!job->outcome) {
        job->cancel.cancel();
        VOREL_WAIT_UNTIL(job->outcome.has_value(), 90000);
        FAIL() << "still fetching";
    }
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(TestFiles::contentsBelow(into), (QMap<QString, QByteArray>{{u"ahead.bin"_s, contents}}));
    EXPECT_TRUE(transferJournal().entries().isEmpty());
    VOREL_WAIT_UNTIL(!model->isBusy());
}

// A download's card names the file under way from the start, and its bar
// grows with what arrived of it: a large file fetched from the server's
// disk shows its name before it ends and fractions between none and all.
// The FTP file is long enough to send that curl, which draws its bar a few
// times a second, draws it on the way; the WebDAV client reports each
// hundredth that arrived, which a smaller file shows as well.
TEST_P(RemoteFolderUploads, ADownloadsCardNamesTheFileUnderWayAndItsBarGrowsWithWhatArrived)
{
    const qint64 size = GetParam() == Protocol::ftp ? qint64(2) << 30 : qint64(64) << 20;
    putOnServer(u"big.bin"_s, {});
    {
        QFile file(work + u"/big.bin"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(size)); // sparse: quick to read, long enough to send
    }
    TestFiles::dateLongBefore(work + u"/big.bin"_s);
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const QString into = TestHome::makeScratchFolder(u"big-into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    std::mutex seenLock;
    QList<double> seen;
    onFraction = [&](double fraction) {
        std::lock_guard lock(seenLock);
        seen.append(fraction);
    };

    model->download(model->entries());
    ASSERT_FALSE(jobs.isEmpty());
    const auto job = jobs.back();
    VOREL_WAIT_UNTIL(job->outcome.has_value(), 120000);
    onFraction = nullptr;
    ASSERT_TRUE(job->outcome.has_value());
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(QFileInfo(into + u"/big.bin"_s).size(), size);
    ASSERT_FALSE(job->details.isEmpty());
    EXPECT_EQ(job->details.front(), u"big.bin"_s) << "the card names the file under way";
    std::lock_guard lock(seenLock);
    const auto under = std::ranges::count_if(seen, [](double fraction) { return fraction > 0.0 && fraction < 0.9; });
    QStringList shown;
    for (const double fraction : seen)
        shown.append(QString::number(fraction, 'f', 3));
    EXPECT_GE(under, 2) << "the bar grows with what arrived; it showed: " << shown.join(u' ').toStdString();
    EXPECT_TRUE(std::ranges::is_sorted(seen)) << "the bar never goes back: " << shown.join(u' ').toStdString();
}

// Opening a server file while the other pane shows the Downloads folder
// that was never made (a new account's first window shows it) makes that
// folder, as the desktop's own tools do, and the file arrives there.
TEST_P(RemoteFolderUploads, OpeningAFileIntoADownloadsFolderNeverMadeMakesIt)
{
    putOnServer(u"a.txt"_s, "a");
    const QString downloads = AppPaths::downloads();
    ASSERT_FALSE(QFileInfo::exists(downloads));
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    ASSERT_EQ(model->entries().size(), 1);
    model->destinationFolder = [downloads] { return std::optional<QUrl>(QUrl::fromLocalFile(downloads)); };

    model->open(model->entries().front());
    ASSERT_FALSE(jobs.isEmpty());
    const auto job = jobs.back();
    VOREL_WAIT_UNTIL(job->outcome.has_value(), 30000);
    ASSERT_TRUE(job->outcome.has_value());
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(TestFiles::contentsBelow(downloads), (QMap<QString, QByteArray>{{u"a.txt"_s, "a"}}));
}

// A download into a folder that takes no new entries fails at once, naming
// that folder in the words the SFTP and object-store downloads use, and
// leaves nothing there: neither a hidden temporary's name nor a full disk
// is what is wrong. Permissions hold only for a user who is not root.
TEST_P(RemoteFolderUploads, ADownloadIntoAFolderThatTakesNoNewEntriesNamesThatFolder)
{
    putOnServer(u"a.txt"_s, "a");
    putOnServer(u"tree/inner.txt"_s, "inner");
    if (::geteuid() == 0)
        rerunAsUser(u"DISABLED_ReadOnlyDestinationChild"_s);
    else
        readOnlyDestination();
}

TEST_P(RemoteFolderUploads, DISABLED_ReadOnlyDestinationChild)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    readOnlyDestination();
}

void RemoteFolderUploads::readOnlyDestination()
{
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const struct {
        const char* what;
        QStringList names;
    } cases[] = {
        {"a file", {u"a.txt"_s}},
        {"a folder", {u"tree"_s}},
        {"a file and a folder", {u"a.txt"_s, u"tree"_s}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString into = TestHome::makeScratchFolder(u"read-only-%1"_s.arg(index++));
        ASSERT_EQ(::chmod(QFile::encodeName(into).constData(), 0555), 0);
        model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
        QList<RemoteEntry> chosen;
        for (const RemoteEntry& entry : model->entries())
            if (c.names.contains(entry.name))
                chosen.append(entry);
        ASSERT_EQ(chosen.size(), c.names.size());
        const qsizetype before = jobs.size();
        model->download(chosen);
        ASSERT_EQ(jobs.size(), before + 1);
        const auto job = jobs.back();
        VOREL_WAIT_UNTIL(job->outcome.has_value(), 60000);
        ASSERT_FALSE(*job->outcome);
        EXPECT_EQ(job->outcome->error(),
                  u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(into));
        EXPECT_TRUE(TestFiles::contentsBelow(into).isEmpty());
        EXPECT_TRUE(transferJournal().entries().isEmpty());
        ASSERT_EQ(::chmod(QFile::encodeName(into).constData(), 0755), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RemoteFolderUploads, ::testing::Values(Protocol::ftp, Protocol::webdav),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                             return info.param == Protocol::ftp ? "FTP" : "WebDAV";
                         });

} // namespace
