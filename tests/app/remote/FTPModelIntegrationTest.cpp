// The FTP browser model against Debian's vsftpd on 127.0.0.1
// (tests/servers/ftp): plain FTP, explicit and implicit TLS. The keyring is
// a table in memory and progress jobs are recorded in place of the
// operation queue; everything else is the model's own curl runs.
#include "app/remote/FTPModel.h"

#include "core/platform/Threading.h"
#include "core/remote/FTPClient.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/FTPServer.h"
#include "core/remote/RemoteReplace.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/DatedLongBefore.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using Security = FTPServer::Security;
using Kind = RemoteEntry::Kind;

namespace {

QString ftpValue(const QString& key)
{
    return TestServers::value(u"ftp"_s, key).value_or(QString());
}

QString instanceName(Security security)
{
    switch (security) {
    case Security::plain: return u"PLAIN"_s;
    case Security::explicitTLS: return u"EXPLICIT"_s;
    case Security::implicitTLS: return u"IMPLICIT"_s;
    }
    return {};
}

void giveToLogin(const QString& path)
{
    const passwd* account = ::getpwnam(ftpValue(u"VOREL_FTP_USER"_s).toUtf8().constData());
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
}

// Writes the file; one on the server is dated long before
// (TestFiles::dateLongBefore).
void writeFile(const QString& path, const QByteArray& contents)
{
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(contents);
    }
    for (const char* key : {"VOREL_FTP_PLAIN_ROOT", "VOREL_FTP_EXPLICIT_ROOT", "VOREL_FTP_IMPLICIT_ROOT"})
        if (const QString root = ftpValue(QString::fromLatin1(key)); !root.isEmpty() && path.startsWith(root + u'/'))
            TestFiles::dateLongBefore(path);
}

// The keyring as a table in memory.
QHash<QString, QString>& ftpKeyring()
{
    static QHash<QString, QString> table;
    return table;
}

// The saved password as the model reads it (the test's keyring answers at once).
std::optional<QString> ftpSitePassword(const FTPServer& server)
{
    QObject receiver;
    std::optional<QString> saved;
    FTPModel::savedPassword(server, &receiver, [&saved](const std::optional<QString>& answer) { saved = answer; });
    return saved;
}

// One progress job as the queue would show it.
struct RecordedJob {
    QString title;
    QString endTitle;
    QString detail;
    QString note;
    double fraction = 0;
    bool fractionAboveOne = false;
    std::optional<std::expected<void, QString>> outcome;
    CancelToken cancel;
};

QList<std::shared_ptr<RecordedJob>>& recordedJobs()
{
    static QList<std::shared_ptr<RecordedJob>> jobs;
    return jobs;
}

class FTPModelServers : public ::testing::TestWithParam<Security> {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("ftp");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        workName = u"model-"_s + QString::fromStdString(test->name()).replace(u'/', u'-');
        root = ftpValue(u"VOREL_FTP_"_s + instanceName(GetParam()) + u"_ROOT"_s);
        // A child run as another user works in the folder its parent made.
        if (const QString parents = qEnvironmentVariable("VOREL_FTP_WORK"); !parents.isEmpty()) {
            workName = parents;
            work = root + u'/' + workName;
        } else {
            work = root + u'/' + workName;
            QDir(work).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(work));
            giveToLogin(work);
        }
        local = TestHome::makeScratchFolder(u"local"_s);

        RemoteFolderModel::Services& services = RemoteFolderModel::services();
        services.readPassword = [](const QString& service, const QString& account, QObject*, const auto& answer) {
            answer(ftpKeyring().contains(service + u'|' + account)
                       ? std::optional<QString>(ftpKeyring().value(service + u'|' + account))
                       : std::nullopt);
        };
        services.writePassword = [](const QString& service, const QString& account, const QString& password, QObject*,
                                    const auto& done) {
            ftpKeyring().insert(service + u'|' + account, password);
            done(true);
        };
        services.removePassword = [](const QString& service, const QString& account, QObject*, const auto& done) {
            ftpKeyring().remove(service + u'|' + account);
            done(true);
        };
        services.startProgressJob = [](const QString& title, RemoteFolderModel::TransferOperation operation) {
            auto job = std::make_shared<RecordedJob>();
            job->title = title;
            recordedJobs().append(job);
            RemoteFolderModel::TransferProgress progress;
            // The setters may be called on any thread: they post like the queue.
            progress.setDetail = [job](const QString& text) { postToMain([job, text] { job->detail = text; }); };
            progress.setNote = [job](const QString& text) { postToMain([job, text] { job->note = text; }); };
            progress.setEndTitle = [job](const QString& text) { postToMain([job, text] { job->endTitle = text; }); };
            progress.setFraction = [job](double f) {
                postToMain([job, f] {
                    job->fractionAboveOne = job->fractionAboveOne || f > 1;
                    job->fraction = f;
                });
            };
            operation(progress, job->cancel, [job](std::expected<void, QString> outcome) {
                postToMain([job, outcome] { job->outcome = outcome; });
            });
        };
    }

    void TearDown() override
    {
        // A case that gave up on a job leaves no transfer behind: its curl
        // runs would hold the server's connections while the next case
        // signs in, and its outcome would land in that case.
        for (const std::shared_ptr<RecordedJob>& job : std::as_const(recordedJobs()))
            if (!job->outcome)
                job->cancel.cancel();
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return std::ranges::all_of(recordedJobs(), [](const auto& job) { return job->outcome.has_value(); });
            },
            vorelWaitMilliseconds(30000)))
            << "a cancelled transfer never ended";
        RemoteFolderModel::resetServices();
        recordedJobs().clear();
        ftpKeyring().clear();
    }

    FTPServer site() const
    {
        const Security security = GetParam();
        return FTPServer(ftpValue(u"VOREL_FTP_HOST"_s),
                         ftpValue(u"VOREL_FTP_"_s + instanceName(security) + u"_PORT"_s).toInt(),
                         ftpValue(u"VOREL_FTP_USER"_s), security, u'/' + workName, security != Security::plain);
    }

    // A model connected to the test's folder; plain FTP asks first.
    std::unique_ptr<FTPModel> connected()
    {
        auto model = std::make_unique<FTPModel>();
        model->alertPresenter = [this](const Alert& alert) {
            asked.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        model->setServer(site());
        model->setPassword(ftpValue(u"VOREL_FTP_PASSWORD"_s));
        model->connect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isBusy() && (model->isConnected() || model->error()); },
                                    vorelWaitMilliseconds(30000)));
        EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
        return model;
    }

    static void waitIdle(FTPModel& model) { VOREL_WAIT_UNTIL(!model.isBusy(), 30000); }

    static QStringList names(const FTPModel& model)
    {
        QStringList result;
        for (const RemoteEntry& entry : model.entries())
            result.append(entry.name);
        return result;
    }

    static RemoteEntry entryNamed(const FTPModel& model, const QString& name)
    {
        for (const RemoteEntry& entry : model.entries())
            if (entry.name == name)
                return entry;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }

    // Why a job did not succeed, for a failed assertion: a job still
    // running has no outcome to read.
    static std::string notDone(const std::shared_ptr<RecordedJob>& job)
    {
        if (!job)
            return "no job was started";
        if (!job->outcome)
            return "the job has not ended";
        return *job->outcome ? std::string() : job->outcome->error().toStdString();
    }

    std::shared_ptr<RecordedJob> waitForJob()
    {
        const auto job = recordedJobs().isEmpty() ? nullptr : recordedJobs().back();
        EXPECT_TRUE(job);
        if (job) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return job->outcome.has_value(); }, vorelWaitMilliseconds(60000)));
        }
        return job;
    }

    // Nothing of ours is left in the folder or in the journal.
    void expectNoTemporaries(const QString& folder)
    {
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(name.startsWith(u".vorel-"_s)) << name.toStdString();
        EXPECT_TRUE(transferJournal().entries().isEmpty());
    }

    QString workName;
    QString root;
    QString work;
    QString local;
    QList<int> answers;
    QList<Alert> asked;
};

TEST_P(FTPModelServers, ConnectsListsInOrderAndNavigates)
{
    for (const QString& folder : {u"b folder"_s, u"a folder"_s, u".vorel-replaced"_s}) {
        ASSERT_TRUE(QDir().mkdir(work + u'/' + folder));
        giveToLogin(work + u'/' + folder);
    }
    for (const QString& file : {u"file10"_s, u"file9"_s, u"Alpha"_s, u".vorel-up-1234-half"_s})
        writeFile(work + u'/' + file, "x");

    // A plain site asks first; declining lists nothing.
    if (GetParam() == Security::plain) {
        answers = {1};
        FTPModel declined;
        declined.alertPresenter = [this](const Alert& alert) {
            asked.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        declined.setServer(site());
        declined.connect();
        EXPECT_FALSE(declined.isBusy());
        EXPECT_FALSE(declined.isConnected());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.front().message, u"Connect without encryption?"_s);
        asked.clear();
    }

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    EXPECT_EQ(asked.size(), GetParam() == Security::plain ? 1 : 0);
    EXPECT_EQ(names(*model),
              (QStringList{u".vorel-replaced"_s, u"a folder"_s, u"b folder"_s, u"Alpha"_s, u"file9"_s, u"file10"_s}));
    EXPECT_TRUE(model->history().isEmpty());
    EXPECT_EQ(model->title(), model->server().protocolName() + u" · "_s + model->server().displayName() + u" · /"_s +
                                  workName);
    EXPECT_EQ(model->securityWarning().has_value(), GetParam() == Security::plain);

    // The password went to the keyring, the site to the recents, without it.
    const QString password = ftpValue(u"VOREL_FTP_PASSWORD"_s);
    EXPECT_EQ(ftpSitePassword(site()), password);
    EXPECT_EQ(model->recents().size(), 1);
    const std::optional<QByteArray> stored =
        UserDefaults::standard().dataValue(QString::fromLatin1(FTPModel::recentServersKey));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains(password.toUtf8()));
    EXPECT_EQ(FTPModel::storedRecents(), QList<FTPServer>{site()});

    // Into a folder, up, and back.
    model->open(entryNamed(*model, u"a folder"_s));
    waitIdle(*model);
    EXPECT_EQ(model->path(), u'/' + workName + u"/a folder"_s);
    EXPECT_EQ(model->history(), QStringList{u'/' + workName});
    model->goUp();
    waitIdle(*model);
    EXPECT_EQ(model->path(), u'/' + workName);
    model->goBack();
    waitIdle(*model);
    EXPECT_EQ(model->path(), u'/' + workName + u"/a folder"_s);
    EXPECT_EQ(model->history(), QStringList{u'/' + workName});

    // A folder the server refuses: the error, the folder and listing stay.
    const QList<RemoteEntry> before = model->entries();
    model->list(u"/locked"_s, true);
    waitIdle(*model);
    EXPECT_TRUE(model->error());
    EXPECT_EQ(model->path(), u'/' + workName + u"/a folder"_s);
    EXPECT_EQ(model->entries(), before);
}

TEST_P(FTPModelServers, WrongPasswordShowsItsText)
{
    FTPModel model;
    model.alertPresenter = [](const Alert&) { return 0; };
    model.setServer(site());
    model.setPassword(u"not the password"_s);
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(model.error(), u"The user name or password was not accepted."_s);
    EXPECT_TRUE(model.recents().isEmpty());
    EXPECT_FALSE(ftpSitePassword(site()));
}

TEST_P(FTPModelServers, NewFolderRenameAndTreeDelete)
{
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    for (const QString& refused : {u""_s, u"a/b"_s, u".."_s, u"x\ny"_s}) {
        model->createFolder(refused);
        EXPECT_FALSE(model->isBusy()) << refused.toStdString();
    }
    model->createFolder(u"  new one "_s);
    waitIdle(*model);
    EXPECT_EQ(names(*model), QStringList{u"new one"_s});

    // A tree: files, a nested folder and a link.
    const QString tree = work + u"/new one"_s;
    ASSERT_TRUE(QDir().mkpath(tree + u"/deeper/deepest"_s));
    writeFile(tree + u"/f1"_s, "1");
    writeFile(tree + u"/deeper/f2"_s, "2");
    writeFile(tree + u"/deeper/deepest/f3"_s, "3");
    ASSERT_TRUE(QFile::link(u"f1"_s, tree + u"/link"_s));
    const QStringList deeper{tree + u"/deeper"_s, tree + u"/deeper/deepest"_s};
    for (const QString& path : deeper)
        giveToLogin(path);
    writeFile(work + u"/taken"_s, "t");
    model->reload();
    waitIdle(*model);

    // Renaming onto a listed name is refused here; the same name sends nothing.
    model->rename(entryNamed(*model, u"new one"_s), u"taken"_s);
    EXPECT_EQ(model->error(), u"“taken” already exists on the server."_s);
    EXPECT_FALSE(model->isBusy());
    model->rename(entryNamed(*model, u"new one"_s), u"new one"_s);
    EXPECT_FALSE(model->isBusy());
    model->rename(entryNamed(*model, u"new one"_s), u"New One"_s);
    waitIdle(*model);
    EXPECT_FALSE(model->error());
    EXPECT_EQ(names(*model), (QStringList{u"New One"_s, u"taken"_s}));

    // Cancelled at the alert: nothing goes.
    answers = {1};
    model->deleteEntries(model->entries());
    EXPECT_FALSE(model->isBusy());
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.back().message, u"Delete 2 items from the server for good?"_s);
    EXPECT_EQ(asked.back().informativeText, u"New One\ntaken"_s);

    answers = {0};
    model->deleteEntries(model->entries());
    waitIdle(*model);
    EXPECT_FALSE(model->error()) << model->error().value_or(QString()).toStdString();
    EXPECT_TRUE(model->entries().isEmpty());
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_P(FTPModelServers, DownloadsBesideTakenNamesAndLeavesNoTemporary)
{
    const QString longName = QString(236, u'n') + u".txt"_s; // 240 bytes
    writeFile(work + u"/report.txt"_s, "new report");
    writeFile(work + u'/' + longName, "long");
    ASSERT_TRUE(QDir().mkpath(work + u"/tree/inner"_s));
    giveToLogin(work + u"/tree"_s);
    giveToLogin(work + u"/tree/inner"_s);
    writeFile(work + u"/tree/inner/deep.txt"_s, "deep");
    writeFile(work + u"/tree/report.txt"_s, "inner report");
    writeFile(local + u"/report.txt"_s, "old");
    ASSERT_TRUE(QDir().mkdir(local + u"/tree"_s));

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    model->destinationFolder = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(local)); };
    model->download({entryNamed(*model, u"report.txt"_s), entryNamed(*model, longName), entryNamed(*model, u"tree"_s)});
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome && *job->outcome) << notDone(job);
    EXPECT_EQ(job->title, u"Downloading 3 items from "_s + site().displayName());
    EXPECT_EQ(job->endTitle, u"Download 3 items from "_s + site().displayName()) << "the title once it ended";
    VOREL_WAIT_UNTIL(job->detail == u"Downloaded 3 items to "_s + QFileInfo(local).fileName());
    EXPECT_EQ(job->fraction, 1.0);
    EXPECT_FALSE(job->fractionAboveOne);
    EXPECT_EQ(TestFiles::readFile(local + u"/report.txt"_s), "old");
    EXPECT_EQ(TestFiles::readFile(local + u"/report 2.txt"_s), "new report");
    EXPECT_EQ(TestFiles::readFile(local + u'/' + longName), "long");
    EXPECT_EQ(TestFiles::readFile(local + u"/tree 2/report.txt"_s), "inner report");
    EXPECT_EQ(TestFiles::readFile(local + u"/tree 2/inner/deep.txt"_s), "deep");
    expectNoTemporaries(local);
    expectNoTemporaries(local + u"/tree 2"_s);

    // A file gone from the server: the job fails and nothing is left.
    QFile::remove(work + u"/report.txt"_s);
    model->download({entryNamed(*model, u"report.txt"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“report.txt” could not be downloaded: The server would not send the file: it is no longer there, or this account may not read it."_s);
    expectNoTemporaries(local);

    // Nowhere to go: nothing starts.
    const qsizetype jobs = recordedJobs().size();
    model->destinationFolder = [] { return std::optional<QUrl>(); };
    model->download({entryNamed(*model, longName)});
    EXPECT_EQ(recordedJobs().size(), jobs);
}

TEST_P(FTPModelServers, ReplacingUploadKeepsTheOldFileAside)
{
    writeFile(work + u"/same.txt"_s, "old same");
    ASSERT_TRUE(QDir().mkdir(work + u"/merged"_s));
    giveToLogin(work + u"/merged"_s);
    writeFile(work + u"/merged/kept.txt"_s, "kept");
    writeFile(local + u"/same.txt"_s, "new same");
    writeFile(local + u"/fresh.txt"_s, "fresh");
    ASSERT_TRUE(QDir().mkpath(local + u"/merged/sub"_s));
    writeFile(local + u"/merged/sub/added.txt"_s, "added");

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    // The alert is declined first: nothing starts.
    answers = {1};
    const QList<QUrl> items{QUrl::fromLocalFile(local + u"/same.txt"_s), QUrl::fromLocalFile(local + u"/fresh.txt"_s),
                            QUrl::fromLocalFile(local + u"/merged"_s)};
    model->upload(items);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.back().message, u"2 items already exist on the server"_s);
    EXPECT_TRUE(asked.back().informativeText.endsWith(u"\n\nsame.txt\nmerged"_s));
    EXPECT_TRUE(recordedJobs().isEmpty());

    answers = {0};
    model->upload(items);
    const auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome && *job->outcome) << notDone(job);
    VOREL_WAIT_UNTIL(job->detail == u"Uploaded 3 items"_s);
    EXPECT_EQ(job->endTitle, u"Upload 3 items to "_s + site().displayName()) << "the title once it ended";
    EXPECT_EQ(TestFiles::readFile(work + u"/same.txt"_s), "new same");
    EXPECT_EQ(TestFiles::readFile(work + u"/fresh.txt"_s), "fresh");
    EXPECT_EQ(TestFiles::readFile(work + u"/merged/kept.txt"_s), "kept");
    EXPECT_EQ(TestFiles::readFile(work + u"/merged/sub/added.txt"_s), "added");
    const QStringList stamps = QDir(work + u"/.vorel-replaced"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(TestFiles::readFile(work + u"/.vorel-replaced/"_s + stamps.front() + u"/same.txt"_s), "old same");
    EXPECT_EQ(QDir(work + u"/.vorel-replaced/"_s + stamps.front()).entryList(QDir::Files), QStringList{u"same.txt"_s});
    for (const QString& name : QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.startsWith(u".vorel-up-"_s)) << name.toStdString();
    // The folder is listed again once the upload is done.
    VOREL_WAIT_UNTIL(!model->isBusy() && model->entries().size() == 4, 30000);
}

// Counts the curl runs of a test: a stand-in that notes each run's
// arguments, then runs curl with them and the same input.
class CurlRuns {
public:
    CurlRuns()
    {
        const QString folder = TestHome::makeScratchFolder(u"curl-runs"_s);
        log_ = folder + u"/runs"_s;
        const QString program = folder + u"/curl"_s;
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(log_) + "'\nexec /usr/bin/curl \"$@\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FTPClient::curlProgram = program;
    }
    ~CurlRuns() { FTPClient::curlProgram = u"/usr/bin/curl"_s; }

    qsizetype count() const { return TestFiles::readFile(log_).count('\n'); }
    // Each run's arguments, a line each.
    std::string log() const { return TestFiles::readFile(log_).toStdString(); }

private:
    QString log_;
};

// A local folder of `count` files (every tenth in "inner"), of different
// sizes, one with quotes, backslashes and a leading dash in its name.
QMap<QString, QByteArray> makeManyFiles(const QString& folder, int count)
{
    QMap<QString, QByteArray> made;
    EXPECT_TRUE(QDir().mkpath(folder + u"/inner"_s));
    for (int i = 0; i < count; ++i) {
        const QString name = i == 7 ? u"-o \"q\" \\x 'a'.txt"_s : u"f%1.txt"_s.arg(i);
        const QString relative = (i % 10 == 0 ? u"inner/"_s : QString()) + name;
        const QByteArray contents = QByteArray::number(i).repeated(i % 40 * 37 + 1);
        writeFile(folder + u'/' + relative, contents);
        made.insert(relative, contents);
    }
    made.insert(u"inner"_s, "/");
    return made;
}

// A folder of many files goes up and comes back byte-equal, many files to
// a curl run (one connection each way instead of one a file, which thirty
// files already tell apart); the bar counts the files and bytes of the
// whole job.
TEST_P(FTPModelServers, ManyFilesTravelInFewCurlRuns)
{
    const QMap<QString, QByteArray> files = makeManyFiles(local + u"/many"_s, 30);
    const CurlRuns runs;
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    qsizetype before = runs.count();
    model->upload({QUrl::fromLocalFile(local + u"/many"_s)});
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome && *job->outcome) << notDone(job);
    EXPECT_EQ(TestFiles::contentsBelow(work + u"/many"_s), files);
    VOREL_WAIT_UNTIL(!model->isBusy() && names(*model) == QStringList{u"many"_s}, 30000);
    // The two folders made, the files in a batch or two, the listing after.
    EXPECT_LE(runs.count() - before, 6) << runs.log();
    EXPECT_EQ(job->fraction, 1.0);
    EXPECT_FALSE(job->fractionAboveOne);
    for (const QString& name : QDir(work + u"/many"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.startsWith(u".vorel-"_s)) << name.toStdString();

    // Files written days ago, as most downloads find them: the listing of
    // their folder once they came tells whether they changed meanwhile, in
    // whatever zone the server lists them, and nothing more is asked of it.
    for (const QString& name : files.keys()) {
        const QByteArray path = QFile::encodeName(work + u"/many/"_s + name);
        const struct timespec daysAgo[2] = {{::time(nullptr) - 3 * 86400, 0}, {::time(nullptr) - 3 * 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), daysAgo, 0), 0) << path.constData();
    }
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    before = runs.count();
    model->download({entryNamed(*model, u"many"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome && *job->outcome) << notDone(job);
    EXPECT_EQ(TestFiles::contentsBelow(into + u"/many"_s), files);
    // Two listings, the files in a batch or two, the listing that looks
    // whether they came whole.
    EXPECT_LE(runs.count() - before, 5) << runs.log();
    EXPECT_EQ(job->fraction, 1.0);
    EXPECT_FALSE(job->fractionAboveOne);
    expectNoTemporaries(into + u"/many"_s);
    expectNoTemporaries(into + u"/many/inner"_s);
}

// A file deleted here after the upload was planned, before its curl run
// reached it: curl gives up that run there, and the next run starts at the
// file after it. It alone fails, named with its own reason; the rest of the
// folder, merged into the server's, arrives.
TEST_P(FTPModelServers, AFileThatVanishedMidUploadFailsAlone)
{
    QMap<QString, QByteArray> files;
    ASSERT_TRUE(QDir().mkpath(local + u"/many"_s));
    for (int i = 0; i < 40; ++i) {
        const QString name = u"f%1"_s.arg(i, 4, 10, QChar(u'0'));
        writeFile(local + u"/many/"_s + name, name.toUtf8());
        if (i != 30)
            files.insert(name, name.toUtf8());
    }
    ASSERT_TRUE(QDir().mkpath(work + u"/many"_s));
    giveToLogin(work + u"/many"_s);
    writeFile(work + u"/many/theirs"_s, "theirs");
    giveToLogin(work + u"/many/theirs"_s);
    files.insert(u"theirs"_s, "theirs");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    // curl as the model runs it, but the first run that uploads finds
    // f0030 gone.
    const QString folder = TestHome::makeScratchFolder(u"vanishing-curl"_s);
    const QString program = folder + u"/curl"_s;
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncat > '" + QFile::encodeName(folder) + "/input'\n"
                 "if grep -q -- --upload-file '" + QFile::encodeName(folder) + "/input'; then rm -f '" +
                 QFile::encodeName(local) + "/many/f0030'; fi\n"
                 "exec /usr/bin/curl \"$@\" < '" + QFile::encodeName(folder) + "/input'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FTPClient::curlProgram = program;
    const auto restore = qScopeGuard([] { FTPClient::curlProgram = u"/usr/bin/curl"_s; });

    model->upload({QUrl::fromLocalFile(local + u"/many"_s)});
    const auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“many/f0030” could not be uploaded: The file could not be read on this "
                                     "computer: it is no longer there, or may not be read."_s);
    EXPECT_EQ(TestFiles::contentsBelow(work + u"/many"_s), files);
    expectNoTemporaries(work + u"/many"_s);
}

// Among many files, one that cannot go fails alone and is named: upward a
// name taken on the server after the folder was listed (what is there stays
// as it is), downward a file the server will not hand out. The others
// arrive and nothing of ours is left on either side.
TEST_P(FTPModelServers, OneBadFileAmongManyFailsAloneNamed)
{
    QList<QUrl> chosen;
    for (int i = 0; i < 40; ++i) {
        writeFile(local + u"/up%1.txt"_s.arg(i), QByteArray::number(i));
        chosen.append(QUrl::fromLocalFile(local + u"/up%1.txt"_s.arg(i)));
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    writeFile(work + u"/up13.txt"_s, "THEIRS");
    giveToLogin(work + u"/up13.txt"_s);
    model->upload(chosen);
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(),
              u"“up13.txt” appeared on the server after its folder was listed and was left as it is."_s);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(TestFiles::readFile(work + u"/up%1.txt"_s.arg(i)), i == 13 ? "THEIRS" : QByteArray::number(i)) << i;
    VOREL_WAIT_UNTIL(!model->isBusy() && model->entries().size() == 40, 30000);
    expectNoTemporaries(work);

    // Downward: the server may not read one of them.
    ASSERT_TRUE(QDir().mkdir(work + u"/down"_s));
    giveToLogin(work + u"/down"_s);
    for (int i = 0; i < 40; ++i) {
        writeFile(work + u"/down/d%1.txt"_s.arg(i), QByteArray::number(i));
        giveToLogin(work + u"/down/d%1.txt"_s.arg(i));
    }
    ASSERT_TRUE(QFile::setPermissions(work + u"/down/d21.txt"_s, QFileDevice::Permissions()));
    model->reload();
    VOREL_WAIT_UNTIL(!model->isBusy() && model->entries().size() == 41, 30000);
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    model->download({entryNamed(*model, u"down"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“down/d21.txt” could not be downloaded: The server would not send the file: it is no longer there, or this account may not read it."_s);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(TestFiles::readFile(into + u"/down/d%1.txt"_s.arg(i)), i == 21 ? "<missing>" : QByteArray::number(i))
            << i;
    expectNoTemporaries(into + u"/down"_s);
}

// A file its user may not read, among eleven that go: it fails alone with
// its reason, before it joins a curl run (curl gives up a whole run at an
// upload file it cannot open), whether its folder is merged into one on the
// server (where the server's file of its name stays as it is and nothing is
// set aside) or goes up new; the end counts the chosen folder, of which the
// rest arrived. The upload runs as a user who is not root (root reads every
// file).
TEST_P(FTPModelServers, AnUnreadableFileFailsAloneAsUser)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    ASSERT_TRUE(QDir().mkdir(work + u"/merged"_s));
    giveToLogin(work + u"/merged"_s);
    for (const QString& name : {u"theirs.txt"_s, u"f04"_s}) {
        writeFile(work + u"/merged/"_s + name, "theirs");
        giveToLogin(work + u"/merged/"_s + name);
    }
    const std::string self = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const QString child = u"Instances/FTPModelServers.DISABLED_UnreadableFileChild/"_s +
                          QString::fromStdString(self.substr(self.find('/') + 1));
    const ProcessResult run = user.rerun(child, {{u"VOREL_FTP_WORK"_s, workName}});
    const std::string output = QByteArray(run.standardOutput + run.standardError).toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(run.exitCode, 0) << output;

    // No kept-items folder: nothing was set aside.
    QMap<QString, QByteArray> expected{
        {u"merged"_s, "/"}, {u"merged/theirs.txt"_s, "theirs"}, {u"merged/f04"_s, "theirs"}, {u"fresh"_s, "/"}};
    for (const QString& folder : {u"merged"_s, u"fresh"_s})
        for (int i = 1; i <= 12; ++i)
            if (i != 4)
                expected.insert(u"%1/f%2"_s.arg(folder).arg(i, 2, 10, QChar(u'0')), QByteArray::number(i));
    EXPECT_EQ(TestFiles::contentsBelow(work), expected);
}

TEST_P(FTPModelServers, DISABLED_UnreadableFileChild)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_FTP_WORK"));
    for (const QString& folder : {u"merged"_s, u"fresh"_s}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(local + u'/' + folder));
        for (int i = 1; i <= 12; ++i)
            writeFile(local + u"/%1/f%2"_s.arg(folder).arg(i, 2, 10, QChar(u'0')), QByteArray::number(i));
        ASSERT_TRUE(QFile::setPermissions(local + u'/' + folder + u"/f04"_s, QFileDevice::Permissions()));
        recordedJobs().clear();
        const auto model = connected();
        ASSERT_TRUE(model->isConnected());
        model->upload({QUrl::fromLocalFile(local + u'/' + folder)});
        const auto job = waitForJob();
        ASSERT_TRUE(job && job->outcome);
        ASSERT_FALSE(*job->outcome);
        EXPECT_EQ(job->outcome->error(), u"The file “"_s + folder +
                                             u"/f04” couldn’t be opened because you don’t have permission to view it."_s);
        VOREL_WAIT_UNTIL(job->detail == u"Uploaded 1 items"_s, 30000);
        EXPECT_EQ(job->fraction, 1.0);
    }
}

// A folder download takes what the server can send and names the rest: the
// items whose names hold a line break or bytes that are not UTF-8 are named
// in the job's note (and in the pane's status while it shows their folder),
// a folder the server will not list fails, named, with nothing made for it
// here, and so does a file it will not send: each named with its reason.
TEST_P(FTPModelServers, ADownloadNamesWhatItLeftOut)
{
    const QString down = work + u"/down"_s;
    ASSERT_TRUE(QDir().mkpath(down + u"/locked"_s));
    writeFile(down + u"/ok1.txt"_s, "one");
    writeFile(down + u"/ok2.txt"_s, "two");
    writeFile(down + u"/secret.txt"_s, "secret");
    writeFile(down + u"/bad\nname"_s, "bad");
    const QByteArray latin = QFile::encodeName(down) + "/caf\xe9";
    const int made = ::open(latin.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(made, 0);
    ::close(made);
    for (const QString& path : {u"locked"_s, u"ok1.txt"_s, u"ok2.txt"_s, u"secret.txt"_s, u"bad\nname"_s, QString()})
        giveToLogin(down + u'/' + path);
    const passwd* account = ::getpwnam(ftpValue(u"VOREL_FTP_USER"_s).toUtf8().constData());
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(::chown(latin.constData(), account->pw_uid, account->pw_gid), 0);
    ASSERT_TRUE(QFile::setPermissions(down + u"/locked"_s, QFileDevice::Permissions()));
    ASSERT_TRUE(QFile::setPermissions(down + u"/secret.txt"_s, QFileDevice::Permissions()));

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    model->list(u'/' + workName + u"/down"_s, true);
    waitIdle(*model);
    EXPECT_EQ(names(*model), (QStringList{u"locked"_s, u"ok1.txt"_s, u"ok2.txt"_s, u"secret.txt"_s}));
    EXPECT_EQ(model->leftOut(), (QStringList{u"bad↵name"_s, u"caf\uFFFD"_s}));

    model->list(u'/' + workName, true);
    waitIdle(*model);
    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    model->download({entryNamed(*model, u"down"_s)});
    const auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(),
              u"2 items could not be downloaded: down/locked (The server refused to open that folder); down/secret.txt "
              u"(The server would not send the file: it is no longer there, or this account may not read it)"_s);
    VOREL_WAIT_UNTIL(!job->note.isEmpty(), 30000);
    EXPECT_EQ(job->note, u"2 items with names this server cannot send were left out: down/bad↵name, down/caf\uFFFD"_s);
    EXPECT_EQ(TestFiles::contentsBelow(into),
              (QMap<QString, QByteArray>{{u"down"_s, "/"}, {u"down/ok1.txt"_s, "one"}, {u"down/ok2.txt"_s, "two"}}));
}

// A name with a line break goes on in lines of its own in the server's
// listing, and such a line may read as the entry of another item: the pane
// shows no entry such a line made up, names the item it belongs to as left
// out, and a real item of the made-up name keeps its own facts.
TEST_P(FTPModelServers, NamesWithALineBreakMakeUpNoEntries)
{
    const QString fake = u"-rw-r--r--    1 0 0 5 Jan  1 00:00 planted.txt"_s;
    struct Case {
        QString folder;
        QMap<QString, QByteArray> files;
        QStringList names;
    };
    const Case cases[] = {
        {u"phantom"_s, {{u"real.txt"_s, "real"}, {u"zz\n"_s + fake, "x"}}, {u"real.txt"_s}},
        {u"shared"_s,
         {{u"planted.txt"_s, "planted"}, {u"real.txt"_s, "real"}, {u"zz\n"_s + fake, "x"}},
         {u"planted.txt"_s, u"real.txt"_s}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(work + u'/' + c.folder));
        giveToLogin(work + u'/' + c.folder);
        for (const auto& [name, contents] : c.files.asKeyValueRange()) {
            writeFile(work + u'/' + c.folder + u'/' + name, contents);
            giveToLogin(work + u'/' + c.folder + u'/' + name);
        }
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    for (const Case& c : cases) {
        model->list(u'/' + workName + u'/' + c.folder, true);
        waitIdle(*model);
        EXPECT_FALSE(model->error()) << model->error().value_or(QString()).toStdString();
        EXPECT_EQ(names(*model), c.names) << c.folder.toStdString();
        EXPECT_EQ(model->leftOut(), QStringList{u"zz↵"_s + fake}) << c.folder.toStdString();
        if (c.names.contains(u"planted.txt"_s)) {
            EXPECT_EQ(entryNamed(*model, u"planted.txt"_s).size, 7) << "the real file's own facts";
        }
    }
}

// What a co-user may plant in a folder to make its listing lie: a link
// whose target holds a line break goes on in a line that reads as another
// item's entry, and a file named exactly like another item's listing line
// stands among the bare names as that line does. The pane shows an entry
// only for a name the server lists, never two entries for one name, and
// names what it left out, saying why: a name the listing shows twice is no
// name this server cannot send; a real item keeps its own facts.
TEST_P(FTPModelServers, PlantedListingLinesMakeUpNoEntries)
{
    const QString forged = u"-rw-r--r--    1 0        0             999 Jan 01  2001 "_s;
    // "<line>" stands for the file named like report.txt's listing line.
    struct Case {
        QString folder;
        QString linkTarget; // empty: no link
        bool namedLikeALine = false;
        QStringList names;
        QStringList leftOut;
        QStringList shownTwice{};
    };
    const Case cases[] = {
        {u"target"_s, u"t\n"_s + forged + u"planted.txt"_s, false, {u"report.txt"_s},
         {u"lnk -> t↵"_s + forged + u"planted.txt"_s}},
        {u"named"_s, {}, true, {u"<line>"_s, u"report.txt"_s}, {}},
        {u"both"_s, u"t\n"_s + forged + u"report.txt"_s, true, {u"<line>"_s, u"lnk"_s}, {}, {u"report.txt"_s}},
    };
    const QByteArray report = "the real report, 27 bytes.\n";
    for (const Case& c : cases) {
        const QString folder = work + u'/' + c.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        giveToLogin(folder);
        writeFile(folder + u"/report.txt"_s, report);
        giveToLogin(folder + u"/report.txt"_s);
        if (!c.linkTarget.isEmpty()) {
            ASSERT_EQ(::symlink(c.linkTarget.toUtf8().constData(), QFile::encodeName(folder + u"/lnk"_s).constData()), 0);
        }
    }
    // report.txt's line as the server prints it.
    const auto listed = FTPClient::listFolder(site(), ftpValue(u"VOREL_FTP_PASSWORD"_s), u'/' + workName + u"/named"_s);
    ASSERT_TRUE(listed) << listed.error().message.toStdString();
    QString line;
    for (const QString& text : QString::fromUtf8(listed->listing).split(u'\n'))
        if (text.trimmed().endsWith(u" report.txt"_s))
            line = text.trimmed();
    ASSERT_FALSE(line.isEmpty()) << listed->listing.toStdString();
    for (const Case& c : cases) {
        if (c.namedLikeALine) {
            writeFile(work + u'/' + c.folder + u'/' + line, "3b\n");
            giveToLogin(work + u'/' + c.folder + u'/' + line);
        }
    }

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        model->list(u'/' + workName + u'/' + c.folder, true);
        waitIdle(*model);
        EXPECT_FALSE(model->error()) << model->error().value_or(QString()).toStdString();
        QStringList expected = c.names;
        expected.replaceInStrings(u"<line>"_s, line);
        QStringList shown = names(*model);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(model->leftOut(), c.leftOut);
        EXPECT_EQ(model->shownTwice(), c.shownTwice);
        if (expected.contains(u"report.txt"_s)) {
            EXPECT_EQ(entryNamed(*model, u"report.txt"_s).size, report.size());
        }
        if (c.namedLikeALine) {
            EXPECT_EQ(entryNamed(*model, line).size, 3);
        }
    }
}

// A name with a line break cannot be sent as an FTP command: that item is
// left out and named in the job's note, a folder holding one goes up item
// by item without it, and the rest arrive. An upload of nothing but such
// names fails, naming them.
TEST_P(FTPModelServers, AnUploadLeavesOutNamesWithALineBreakAndSendsTheRest)
{
    writeFile(local + u"/fine.txt"_s, "fine");
    writeFile(local + u"/top\nbad"_s, "top");
    ASSERT_TRUE(QDir().mkdir(local + u"/folder"_s));
    writeFile(local + u"/folder/a.txt"_s, "a");
    writeFile(local + u"/folder/bad\nname"_s, "bad");
    writeFile(local + u"/folder/b.txt"_s, "b");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    model->upload({QUrl::fromLocalFile(local + u"/fine.txt"_s), QUrl::fromLocalFile(local + u"/folder"_s),
                   QUrl::fromLocalFile(local + u"/top\nbad"_s)});
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    VOREL_WAIT_UNTIL(!job->note.isEmpty() && !job->detail.isEmpty(), 30000);
    EXPECT_EQ(job->note, u"2 items were not uploaded: folder/bad\nname, top\nbad"_s);
    EXPECT_EQ(job->detail, u"Uploaded 2 items"_s) << "the chosen items that went";
    EXPECT_EQ(TestFiles::contentsBelow(work), (QMap<QString, QByteArray>{{u"fine.txt"_s, "fine"},
                                                                        {u"folder"_s, "/"},
                                                                        {u"folder/a.txt"_s, "a"},
                                                                        {u"folder/b.txt"_s, "b"}}));

    model->upload({QUrl::fromLocalFile(local + u"/top\nbad"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"1 items were not uploaded: top\nbad"_s);
    EXPECT_EQ(TestFiles::contentsBelow(work).size(), 4);

    // A folder whose only file cannot go: the note says that it stayed, and
    // the end counts only the file that went.
    ASSERT_TRUE(QDir().mkdir(local + u"/lone"_s));
    writeFile(local + u"/lone/only\nfile"_s, "only");
    writeFile(local + u"/also.txt"_s, "also");
    model->upload({QUrl::fromLocalFile(local + u"/lone"_s), QUrl::fromLocalFile(local + u"/also.txt"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    VOREL_WAIT_UNTIL(!job->detail.isEmpty(), 30000);
    EXPECT_EQ(job->note, u"1 items were not uploaded: lone/only\nfile"_s);
    EXPECT_EQ(job->detail, u"Uploaded 1 items"_s);
    EXPECT_EQ(TestFiles::readFile(work + u"/also.txt"_s), "also");
}

// curl takes no FTP address whose path holds a control character. Upward,
// a name with a tab or an escape is left out and named like one with a line
// break, and the rest of its new folder goes up; downward, a listed server
// file of such a name fails alone, named in words of our own.
TEST_P(FTPModelServers, NamesWithControlCharactersAreLeftOutAndNamed)
{
    ASSERT_TRUE(QDir().mkdir(local + u"/mixed"_s));
    for (const QString& name : {u"a.txt"_s, u"t\tab.txt"_s, u"esc\x1b.txt"_s, u"z.txt"_s})
        writeFile(local + u"/mixed/"_s + name, name.toUtf8());
    ASSERT_TRUE(QDir().mkdir(work + u"/down"_s));
    giveToLogin(work + u"/down"_s);
    for (const QString& name : {u"ok.txt"_s, u"t\tab.txt"_s}) {
        writeFile(work + u"/down/"_s + name, "server");
        giveToLogin(work + u"/down/"_s + name);
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    model->upload({QUrl::fromLocalFile(local + u"/mixed"_s)});
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    VOREL_WAIT_UNTIL(!job->note.isEmpty(), 30000);
    EXPECT_EQ(job->note, u"2 items were not uploaded: mixed/esc\x1b.txt, mixed/t\tab.txt"_s);
    EXPECT_EQ(job->detail, u"Uploaded 1 items"_s) << "the one chosen folder";
    EXPECT_EQ(TestFiles::contentsBelow(work + u"/mixed"_s),
              (QMap<QString, QByteArray>{{u"a.txt"_s, "a.txt"}, {u"z.txt"_s, "z.txt"}}));

    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
    VOREL_WAIT_UNTIL(!model->isBusy() && names(*model).contains(u"down"_s), 30000);
    model->download({entryNamed(*model, u"down"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“down/t\tab.txt” could not be downloaded: The name “t\tab.txt” holds a tab or "
                                     "another control character, which an FTP address cannot carry."_s);
    EXPECT_EQ(TestFiles::contentsBelow(into), (QMap<QString, QByteArray>{{u"down"_s, "/"}, {u"down/ok.txt"_s, "server"}}));
    expectNoTemporaries(into + u"/down"_s);
}

// A server whose listings name "../x" and "a/b": the model lists neither,
// and a folder download writes only inside its destination.
TEST(FTPModelHostile, ListedNamesStayInsideTheDestination)
{
    VOREL_REQUIRE_SERVER("ftp-hostile");
    const auto hostile = [](const char* key) {
        return TestServers::value(u"ftp-hostile"_s, QString::fromLatin1(key)).value_or(QString());
    };
    QList<std::shared_ptr<RecordedJob>> jobs;
    RemoteFolderModel::services().startProgressJob = [&jobs](const QString& title,
                                                             RemoteFolderModel::TransferOperation operation) {
        auto job = std::make_shared<RecordedJob>();
        job->title = title;
        jobs.append(job);
        RemoteFolderModel::TransferProgress progress;
        progress.setDetail = [](const QString&) {};
        progress.setFraction = [](double) {};
        progress.setNote = [job](const QString& text) { postToMain([job, text] { job->note = text; }); };
        operation(progress, job->cancel, [job](std::expected<void, QString> outcome) {
            postToMain([job, outcome] { job->outcome = outcome; });
        });
    };
    RemoteFolderModel::services().readPassword = [](const QString&, const QString&, QObject*, const auto& answer) {
        answer(std::nullopt);
    };
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) {
        done(true);
    };

    const QString outer = TestHome::makeScratchFolder(u"outer"_s);
    const QString destination = outer + u"/inside/deeper"_s;
    ASSERT_TRUE(QDir().mkpath(destination));
    FTPModel model;
    model.alertPresenter = [](const Alert&) { return 0; };
    model.setServer(FTPServer(u"127.0.0.1"_s, hostile("VOREL_FTP_HOSTILE_PORT").toInt(),
                              hostile("VOREL_FTP_HOSTILE_USER"), Security::plain, u"/"_s, false));
    model.setPassword(hostile("VOREL_FTP_HOSTILE_PASSWORD"));
    model.destinationFolder = [destination] { return std::optional<QUrl>(QUrl::fromLocalFile(destination)); };
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
    QStringList listed;
    for (const RemoteEntry& entry : model.entries())
        listed.append(entry.name);
    EXPECT_EQ(listed, (QStringList{u"sub"_s, u"ok.txt"_s}));

    model.download(model.entries());
    ASSERT_EQ(jobs.size(), 1);
    VOREL_WAIT_UNTIL(jobs.front()->outcome.has_value(), 30000);
    ASSERT_TRUE(*jobs.front()->outcome) << jobs.front()->outcome->error().toStdString();
    const QMap<QString, QByteArray> landed = TestFiles::contentsBelow(outer);
    EXPECT_EQ(landed, (QMap<QString, QByteArray>{{u"inside"_s, "/"},
                                                 {u"inside/deeper"_s, "/"},
                                                 {u"inside/deeper/ok.txt"_s, "ok"},
                                                 {u"inside/deeper/sub"_s, "/"},
                                                 {u"inside/deeper/sub/inner.txt"_s, "inner"}}));
    RemoteFolderModel::resetServices();
}

INSTANTIATE_TEST_SUITE_P(Instances, FTPModelServers,
                         ::testing::Values(Security::plain, Security::explicitTLS, Security::implicitTLS),
                         [](const ::testing::TestParamInfo<Security>& info) {
                             return FTPServer::toString(info.param).toStdString();
                         });

} // namespace
