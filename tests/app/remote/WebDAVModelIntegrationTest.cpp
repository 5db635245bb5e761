// The WebDAV browser model against Debian's apache2 with mod_dav on
// 127.0.0.1 (tests/servers/webdav), over https with its self-signed
// certificate trusted. The keyring is a table in memory and progress jobs
// are recorded in place of the operation queue; everything else is the
// model's own requests.
#include "app/remote/WebDAVModel.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/remote/RemoteConnection.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/WebDAVStatus.h"
#include "core/transfer/TransferJournal.h"
#include "core/workspace/WorkspaceSnapshot.h"

#include "tests/support/DatedLongBefore.h"
#include "tests/support/FakeS3Server.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// A key the test servers do not define comes back as an empty string, not as a failure, so a
// caller that builds on the value has to test for that itself.
QString davValue(const QString& key)
{
    return TestServers::value(u"webdav"_s, key).value_or(QString());
}

// Hands what the test made to the server's workers, which write as themselves.
void giveToDAV(const QString& path)
{
    // Giving a file to another account takes root. Under another user the files keep their owner
    // and this helper does nothing.
    if (::geteuid() != 0)
        return;
    // The passwd record belongs to the C library: it is not freed here, and a later lookup may
    // overwrite it. The asserts in this helper end only the helper, so the calling test runs on
    // with the failure recorded.
    const passwd* account = ::getpwnam("www-data");
    ASSERT_NE(account, nullptr);
    // The path itself goes first, because the iterator lists only what lies below it. lchown
    // changes a symbolic link itself and leaves its target alone.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
    // Hidden is needed for names that start with a dot, such as the ".vorel-up-" files some tests
    // plant. Without it they would stay with the test's own user.
    QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(below.next()).constData(), account->pw_uid, account->pw_gid), 0);
}

// Writes the file; one on the server is dated long before
// (TestFiles::dateLongBefore).
void writeDAVFile(const QString& path, const QByteArray& contents)
{
    {
        // The inner block closes the file before it is dated. QFile buffers its writes, so a flush
        // at a later close would set the modification time to now again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(contents);
    }
    // The slash after the root keeps a sibling out: with root "/srv/dav", "/srv/dav2/x" does not
    // match. The check for an empty root matters too, since "/" alone would match each absolute
    // path, local files included.
    if (const QString root = davValue(u"VOREL_WEBDAV_ROOT"_s); !root.isEmpty() && path.startsWith(root + u'/'))
        TestFiles::dateLongBefore(path);
}

// The marker for a file that cannot be opened differs from the empty result of an empty file, so a
// failed comparison shows which of the two it was.
QByteArray readDAVFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One table for the whole process, built at first use. The service hooks set in SetUp write to it,
// tests read it directly, and TearDown empties it so that no password reaches the next test.
QHash<QString, QString>& davKeyring()
{
    static QHash<QString, QString> table;
    return table;
}

// The saved password as the model reads it (the test's keyring answers at once).
std::optional<QString> davSitePassword(const WebDAVServer& server)
{
    QObject receiver;
    std::optional<QString> saved;
    // The callback writes to a local by reference, so this works only while the answer comes
    // before savedPassword returns. With a keyring that answers later, the result here would be
    // nullopt.
    WebDAVModel::savedPassword(server, &receiver, [&saved](const std::optional<QString>& answer) { saved = answer; });
    return saved;
}

// One progress job as the queue would show it.
struct DAVJob {
    // The job's fields are plain and carry no lock: SetUp's hooks write them through postToMain,
    // and the tests read them on the main thread.
    QString title;
    QString detail;
    QString note;
    double fraction = 0;
    // Empty while the job runs. Afterwards it holds success or an error text, and an error with an
    // empty text means the job was cancelled, not that something failed.
    std::optional<std::expected<void, QString>> outcome;
    // The operation receives this token when it starts. Tests cancel through it, or through a copy
    // of it, to stop the running job.
    CancelToken cancel;
};

// Jobs in the order they started, so back() is the latest. Shared ownership lets a callback that
// is still posted write to its job after the list was cleared.
QList<std::shared_ptr<DAVJob>>& davJobs()
{
    static QList<std::shared_ptr<DAVJob>> jobs;
    return jobs;
}

// Each test gets its own folder on the server and one on this side. The model's services are
// replaced for the whole process in SetUp and put back in TearDown, so these tests must not run
// beside others in the same process.
class WebDAVModelServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the lines below build on the server's values: without a root, the
        // work folder would become "/model-" plus the test's name, at the top of the file system,
        // and would be cleared there.
        VOREL_REQUIRE_SERVER("webdav");
        workName = u"model-"_s + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        work = davValue(u"VOREL_WEBDAV_ROOT"_s) + u'/' + workName;
        // TearDown leaves the folder on the server, so what an earlier run of the same test made
        // is cleared here. Otherwise old files would show up in the listings that are compared
        // exactly.
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        local = TestHome::makeScratchFolder(u"local"_s);

        // A reference to the shared services, not a copy: what is assigned here holds for each
        // model made later, until resetServices.
        RemoteFolderModel::Services& services = RemoteFolderModel::services();
        services.readPassword = [](const QString& service, const QString& account, QObject*, const auto& answer) {
            // The three keyring hooks must build the same key, service and account joined by "|".
            // If one differed, a saved password would not be found or not be removed.
            const QString key = service + u'|' + account;
            // An account without an entry answers nullopt, which stays distinct from a saved empty
            // password.
            answer(davKeyring().contains(key) ? std::optional<QString>(davKeyring().value(key)) : std::nullopt);
        };
        services.writePassword = [](const QString& service, const QString& account, const QString& password, QObject*,
                                    const auto& done) {
            davKeyring().insert(service + u'|' + account, password);
            done(true);
        };
        services.removePassword = [](const QString& service, const QString& account, QObject*, const auto& done) {
            davKeyring().remove(service + u'|' + account);
            done(true);
        };
        services.startProgressJob = [](const QString& title, RemoteFolderModel::TransferOperation operation) {
            auto job = std::make_shared<DAVJob>();
            job->title = title;
            // The job is listed before its operation starts, so a test finds it in davJobs() as
            // soon as the model's call returns, even if the operation ends at once.
            davJobs().append(job);
            RemoteFolderModel::TransferProgress progress;
            // The setters may be called from a worker thread, so each value is posted to the main
            // thread. It becomes visible only once the event loop has run, which is why tests wait
            // for a value before they read it.
            progress.setDetail = [job](const QString& text) { postToMain([job, text] { job->detail = text; }); };
            progress.setFraction = [job](double f) { postToMain([job, f] { job->fraction = f; }); };
            progress.setNote = [job](const QString& text) { postToMain([job, text] { job->note = text; }); };
            operation(progress, job->cancel, [job](std::expected<void, QString> outcome) {
                postToMain([job, outcome] { job->outcome = outcome; });
            });
        };
    }

    void TearDown() override
    {
        // The hooks are global, so without this reset a model in another test would still use this
        // file's keyring and job list.
        RemoteFolderModel::resetServices();
        RuduzovaModel::resetWorkspaceRemoteHooks();
        davJobs().clear();
        davKeyring().clear();
    }

    // The flag picks scheme and port together and also goes in as the site's last field, so the
    // https site trusts the self-signed certificate. FailedSignInsShowTheirTextAndSaveNothing
    // clears that trust to get its refusal.
    WebDAVServer site(bool secure = true) const
    {
        const QString port = davValue(secure ? u"VOREL_WEBDAV_HTTPS_PORT"_s : u"VOREL_WEBDAV_HTTP_PORT"_s);
        // The address is scheme, host, port and the server's base path. The test's own folder is
        // given apart from it, as "/model-" plus the test's name, and is where the model starts.
        return WebDAVServer{(secure ? u"https://"_s : u"http://"_s) + davValue(u"VOREL_WEBDAV_HOST"_s) + u':' + port +
                                davValue(u"VOREL_WEBDAV_PATH"_s),
                            davValue(u"VOREL_WEBDAV_USER"_s), u'/' + workName, secure};
    }

    // A model connected to the test's folder (the files made so far go to
    // the server first).
    std::unique_ptr<WebDAVModel> connected()
    {
        giveToDAV(work);
        auto model = std::make_unique<WebDAVModel>();
        // Each question takes the next scripted button index, and 0, the first button, once the
        // list is empty. So {1, 0} declines the first question and accepts the second. The
        // callback holds the fixture, so a model must not outlive its test.
        model->alertPresenter = [this](const Alert& alert) {
            asked.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        model->destinationFolder = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(local)); };
        model->setServer(site());
        model->setPassword(davValue(u"VOREL_WEBDAV_PASSWORD"_s));
        model->connect();
        // connect() returns while its requests still run; connection state and entries are settled
        // only once the model is no longer busy.
        waitIdle(*model);
        // EXPECT and not ASSERT, because an ASSERT cannot leave a function that returns a value.
        // Tests therefore assert isConnected() again before they go on.
        EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
        return model;
    }

    // A model signed in to a scripted server's "/dav" as "ann", every
    // question answered with its first button, downloading here.
    std::unique_ptr<WebDAVModel> scripted(const FakeS3Server& server)
    {
        auto model = std::make_unique<WebDAVModel>();
        // Signing in over plain http asks first, and 0 accepts. Assigning the list also drops
        // answers left from an earlier pass of a loop.
        answers = {0};
        model->alertPresenter = [this](const Alert& alert) {
            asked.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        model->destinationFolder = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(local)); };
        model->setServer(WebDAVServer{u"http://127.0.0.1:%1/dav"_s.arg(server.port()), u"ann"_s, u"/"_s, false});
        model->setPassword(u"pw"_s);
        model->connect();
        waitIdle(*model);
        EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
        return model;
    }

    static void waitIdle(WebDAVModel& model) { VOREL_WAIT_UNTIL(!model.isBusy(), 30000); }

    // The names keep the model's order, so a comparison with a list checks the sorting as well as
    // the content.
    static QStringList names(const WebDAVModel& model)
    {
        QStringList result;
        for (const RemoteEntry& entry : model.entries())
            result.append(entry.name);
        return result;
    }

    // Returns a copy, so the entry stays usable when the model lists again. A name that is not
    // listed records a failure and yields a default entry, and the test goes on with that.
    static RemoteEntry entryNamed(const WebDAVModel& model, const QString& name)
    {
        for (const RemoteEntry& entry : model.entries())
            if (entry.name == name)
                return entry;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }

    // Waits for the latest job. With no job it returns null, and after a timeout it returns a job
    // without an outcome, so callers assert both `job` and `job->outcome` before they read the
    // result.
    static std::shared_ptr<DAVJob> waitForJob()
    {
        const auto job = davJobs().isEmpty() ? nullptr : davJobs().back();
        EXPECT_TRUE(job);
        if (job) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return job->outcome.has_value(); }, vorelWaitMilliseconds(60000)));
        }
        return job;
    }

    // Nothing of ours is left in the folder or in the journal.
    static void expectNoTemporaries(const QString& folder)
    {
        // Hidden has to be in the filter, because the names looked for start with a dot and would
        // otherwise not be listed at all.
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(name.startsWith(u".vorel-"_s)) << name.toStdString();
        // The journal is checked as a whole, not just for this folder: one entry left by any
        // transfer fails the test.
        EXPECT_TRUE(transferJournal().entries().isEmpty());
    }

    // Used twice: as the last part of the path on disk and, after a slash, as the path the model
    // opens.
    QString workName;
    // The test's folder as the file system shows it. Tests prepare and check server files here,
    // without going through the model.
    QString work;
    QString local;
    // Button indexes for the coming questions, used up from the front.
    QList<int> answers;
    // The questions the models asked, in order. Tests compare their count and text, and clear the
    // list where they count anew.
    QList<Alert> asked;
};

TEST_F(WebDAVModelServer, ConnectingSavesTheSiteWithThePasswordOnlyInTheKeyring)
{
    writeDAVFile(work + u"/b.txt"_s, "b");
    // Planted to look like an upload that stopped halfway. It lies in the folder the model lists,
    // so the exact comparison of names below shows that it is filtered out.
    writeDAVFile(work + u"/.vorel-up-1234-half"_s, "x");
    ASSERT_TRUE(QDir().mkpath(work + u"/a folder"_s));
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    EXPECT_EQ(names(*model), (QStringList{u"a folder"_s, u"b.txt"_s})) << "staging names stay hidden";
    EXPECT_EQ(model->path(), u'/' + workName);
    // The listing made by connecting is where the history begins, not a step in it, so there is
    // nothing to go back to yet.
    EXPECT_TRUE(model->history().isEmpty());
    EXPECT_EQ(model->title(), u"WebDAV · "_s + model->server().displayName() + u" · /"_s + workName);

    const QString password = davValue(u"VOREL_WEBDAV_PASSWORD"_s);
    EXPECT_EQ(davSitePassword(site()), password);
    EXPECT_EQ(model->recents(), QList<WebDAVServer>{site()});
    // Reads the raw stored bytes of the recent sites. They must not be empty, or the check that
    // the password is missing from them would prove nothing.
    const QByteArray stored =
        UserDefaults::standard().dataValue(QString::fromLatin1(WebDAVModel::recentServersKey)).value_or(QByteArray());
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(password.toUtf8()));
    QDirIterator files(TestHome::path(), {u"defaults.json"_s}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Guards the loop: if no defaults.json was found, its checks would pass without having read a
    // file.
    bool sawDefaults = false;
    while (files.hasNext()) {
        sawDefaults = true;
        EXPECT_FALSE(readDAVFile(files.next()).contains(password.toUtf8())) << "never a password";
    }
    EXPECT_TRUE(sawDefaults);

    // A restored tab of the site connects with the keyring's password.
    WorkspaceSnapshot snapshot;
    WorkspaceSnapshot::Tab tab;
    tab.path = local;
    // The site in the snapshot carries no password field, so the restored tab can get it only
    // through the keyring hook, filled by the sign-in above.
    tab.webdav = site();
    snapshot.panes = {WorkspaceSnapshot::Pane{{tab}, 0}};
    RuduzovaModel window(QUrl::fromLocalFile(local), QUrl::fromLocalFile(local));
    window.apply(snapshot, true);
    const std::optional<RemoteConnection> restored = window.remote(0).connection;
    ASSERT_TRUE(restored && restored->webdav());
    // Waits for either result, so a failed sign-in ends the wait at once and its error text is
    // shown below, not just a timeout.
    VOREL_WAIT_UNTIL(restored->webdav()->isConnected() || restored->webdav()->error(), 30000);
    EXPECT_TRUE(restored->webdav()->isConnected()) << restored->webdav()->error().value_or(QString()).toStdString();
    EXPECT_EQ(restored->webdav()->password(), password);
}

TEST_F(WebDAVModelServer, FailedSignInsShowTheirTextAndSaveNothing)
{
    struct Case {
        const char* what;
        QString password;
        bool trusts;
        std::optional<QString> error; // none: any text
    };
    // Each case breaks one thing. The first trusts the certificate but sends a wrong password, so
    // the server refuses with 401. The second has the right password, so the refusal comes from
    // the certificate; that text is left open.
    const QList<Case> cases{
        {"wrong password", u"not the password"_s, true, WebDAVStatus::message(401)},
        {"untrusted certificate", davValue(u"VOREL_WEBDAV_PASSWORD"_s), false, std::nullopt},
    };
    for (const Case& c : cases) {
        WebDAVModel model;
        WebDAVServer server = site();
        server.trustsAnyCertificate = c.trusts;
        model.setServer(server);
        model.setPassword(c.password);
        model.connect();
        waitIdle(model);
        EXPECT_FALSE(model.isConnected()) << c.what;
        ASSERT_TRUE(model.error()) << c.what;
        if (c.error) {
            EXPECT_EQ(model.error(), c.error) << c.what;
        }
        // Site and password may be saved only after a sign-in that worked. This model tried just
        // once, so an entry in either place would come from the failed attempt.
        EXPECT_TRUE(model.recents().isEmpty()) << c.what;
        EXPECT_TRUE(davKeyring().isEmpty()) << c.what;
    }

    // Plain http asks first; Cancel sends nothing.
    WebDAVModel plain;
    // A single answer: the first connect() is cancelled, and the second finds the list empty and
    // gets 0, which accepts.
    answers = {1};
    plain.alertPresenter = [this](const Alert& alert) {
        asked.append(alert);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    };
    plain.setServer(site(false));
    plain.setPassword(davValue(u"VOREL_WEBDAV_PASSWORD"_s));
    plain.connect();
    // Checked without waiting: the question is asked inside connect() itself, so a cancelled one
    // leaves the model idle on return.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(plain.isBusy());
    // The same model tries again with the server and password it was given before, so a cancelled
    // question must not clear them.
    plain.connect();
    waitIdle(plain);
    EXPECT_TRUE(plain.isConnected()) << plain.error().value_or(QString()).toStdString();
}

TEST_F(WebDAVModelServer, NewFolderRenameAndDelete)
{
    writeDAVFile(work + u"/taken"_s, "t");
    ASSERT_TRUE(QDir().mkpath(work + u"/tree/deeper"_s));
    writeDAVFile(work + u"/tree/deeper/f"_s, "f");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    // An empty name, one with a slash, the parent folder and one with a line break are turned down
    // before a request is sent, so the model is not busy even directly after the call.
    for (const QString& refused : {u""_s, u"a/b"_s, u".."_s, u"x\ny"_s}) {
        model->createFolder(refused);
        EXPECT_FALSE(model->isBusy()) << refused.toStdString();
    }
    // Spaces around the name are cut off: "  new one " becomes "new one", which the listing below
    // confirms.
    model->createFolder(u"  new one "_s);
    waitIdle(*model);
    EXPECT_FALSE(model->error());
    // Folders come before files, each group by name, so "taken", a file, stands after "tree".
    EXPECT_EQ(names(*model), (QStringList{u"new one"_s, u"tree"_s, u"taken"_s}));
    model->createFolder(u"new one"_s);
    waitIdle(*model);
    // The name is not checked against the listing here: the request goes out, and the server
    // answers 405 to making a collection that exists.
    EXPECT_EQ(model->error(), WebDAVStatus::message(405)) << "an existing name";

    // Renaming onto a listed name is refused here; the same name sends nothing.
    model->rename(entryNamed(*model, u"new one"_s), u"taken"_s);
    EXPECT_EQ(model->error(), u"“taken” already exists on the server."_s);
    EXPECT_FALSE(model->isBusy());
    model->rename(entryNamed(*model, u"new one"_s), u"new one"_s);
    EXPECT_FALSE(model->isBusy());
    // "#" and "?" end the path part of a URL, so they must travel percent-encoded. Unencoded, the
    // new name would be cut short, which is why the result is checked on disk.
    model->rename(entryNamed(*model, u"new one"_s), u"Renamed #1"_s);
    waitIdle(*model);
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(QFileInfo(work + u"/Renamed #1"_s).isDir());
    model->rename(entryNamed(*model, u"taken"_s), u"still taken?"_s);
    waitIdle(*model);
    EXPECT_EQ(readDAVFile(work + u"/still taken?"_s), "t");

    // Delete asks; the tree goes in one request.
    answers = {1, 0};
    model->deleteEntries({entryNamed(*model, u"tree"_s)});
    EXPECT_FALSE(model->isBusy()) << "declined";
    EXPECT_TRUE(QFileInfo::exists(work + u"/tree"_s));
    // Two entries bring one question and take one answer, the 0 that is left. The message counts
    // the items picked, 2, not the files inside the tree.
    model->deleteEntries({entryNamed(*model, u"tree"_s), entryNamed(*model, u"Renamed #1"_s)});
    waitIdle(*model);
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(QFileInfo::exists(work + u"/tree"_s));
    EXPECT_EQ(names(*model), QStringList{u"still taken?"_s});
    EXPECT_EQ(asked.back().message, u"Delete 2 items from the server for good?"_s);
}

// A question that names server items shows a tab in a name as "⇥", never
// as a gap.
TEST_F(WebDAVModelServer, QuestionsShowATabInANameAsItsMark)
{
    writeDAVFile(work + u"/tab\tname.txt"_s, "theirs");
    writeDAVFile(local + u"/tab\tname.txt"_s, "mine");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    ASSERT_EQ(names(*model), QStringList{u"tab\tname.txt"_s});
    struct Case {
        const char* what;
        std::function<void()> ask; // every question is answered with Cancel
        QString message;
        QString informativeText;
    };
    // The file exists under the same name on both sides, so the upload has something to replace.
    // Its file URL carries the real tab; only the text shown to the user has the mark.
    const QList<Case> cases{
        {"the Replace question of an upload",
         [&] { model->upload({QUrl::fromLocalFile(local + u"/tab\tname.txt"_s)}); },
         u"1 items already exist on the server"_s,
         u"Replacing keeps the old files in a “.vorel-replaced” folder there.\n\ntab⇥name.txt"_s},
        {"the delete question", [&] { model->deleteEntries({entryNamed(*model, u"tab\tname.txt"_s)}); },
         u"Delete 1 items from the server for good?"_s, u"tab⇥name.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        // Cancel in both cases. The first must leave the server's file in place, since the second
        // looks up the same entry.
        answers = {1};
        c.ask();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().message, c.message);
        EXPECT_EQ(asked.first().informativeText, c.informativeText);
        EXPECT_FALSE(model->isBusy());
    }
    // The content tells the two failures apart: "mine" would mean the upload went through,
    // "<missing>" that the delete did.
    EXPECT_EQ(readDAVFile(work + u"/tab\tname.txt"_s), "theirs");
}

TEST_F(WebDAVModelServer, DownloadsArriveBesideTakenNamesAndLeaveNoTemporaries)
{
    // Close to the usual limit of 255 bytes for a name: a temporary name made by adding 16 bytes
    // or more to this one could not be created.
    const QString longName = QString(236, u'n') + u".txt"_s; // 240 bytes
    writeDAVFile(work + u"/a.txt"_s, "server a");
    writeDAVFile(work + u'/' + longName, "long");
    ASSERT_TRUE(QDir().mkpath(work + u"/docs/inner"_s));
    writeDAVFile(work + u"/docs/inner/deep.txt"_s, "deep");
    writeDAVFile(work + u"/docs/.vorel-up-9-half"_s, "x");
    // The local "a.txt" and "docs" take those names, so the downloads have to arrive as "a 2.txt"
    // and "docs 2", and the existing file must keep its content.
    writeDAVFile(local + u"/a.txt"_s, "local a");
    ASSERT_TRUE(QDir().mkpath(local + u"/docs"_s));
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());

    model->download({entryNamed(*model, u"a.txt"_s), entryNamed(*model, u"docs"_s), entryNamed(*model, longName)});
    auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(readDAVFile(local + u"/a.txt"_s), "local a");
    EXPECT_EQ(readDAVFile(local + u"/a 2.txt"_s), "server a");
    EXPECT_EQ(readDAVFile(local + u"/docs 2/inner/deep.txt"_s), "deep");
    EXPECT_FALSE(QFileInfo::exists(local + u"/docs 2/.vorel-up-9-half"_s));
    EXPECT_EQ(readDAVFile(local + u'/' + longName), "long");
    EXPECT_EQ(job->fraction, 1.0);
    expectNoTemporaries(local);
    expectNoTemporaries(local + u"/docs 2/inner"_s);

    // A file gone from the server meanwhile: the job fails, nothing stays.
    QFile::remove(work + u"/a.txt"_s);
    // The model has not listed again, so the entry is still found although the file is gone. The
    // failure then comes from the server's 404, not from the lookup.
    model->download({entryNamed(*model, u"a.txt"_s)});
    job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    ASSERT_FALSE(*job->outcome);
    EXPECT_EQ(job->outcome->error(), u"“a.txt” could not be downloaded: "_s + WebDAVStatus::message(404));
    // With "a.txt" and "a 2.txt" taken, "a 3.txt" is the name this download would have been given.
    EXPECT_FALSE(QFileInfo::exists(local + u"/a 3.txt"_s));
    expectNoTemporaries(local);
}

// A name whose bytes are not UTF-8 has no href that reaches it again: the
// pane's status names it beside the items it shows, and a download of its
// folder names it in the job's note while the rest arrive. A name with a
// line break travels percent-encoded and is shown and downloaded as any.
TEST_F(WebDAVModelServer, AListingAndADownloadNameWhatTheyLeftOut)
{
    const QString down = work + u"/down"_s;
    ASSERT_TRUE(QDir().mkpath(down));
    writeDAVFile(down + u"/ok.txt"_s, "ok");
    writeDAVFile(down + u"/line\nbreak"_s, "line");
    // The byte 0xE9 at the end starts a UTF-8 sequence that never finishes, so the name is not
    // valid text. It is put together as bytes, because a QString could not carry it unchanged.
    const QByteArray latin = QFile::encodeName(down) + "/caf\xe9";
    // The POSIX call takes the bytes as they are, where QFile would encode a QString name itself.
    const int made = ::open(latin.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(made, 0);
    ::close(made);

    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    model->list(u'/' + workName + u"/down"_s, true);
    waitIdle(*model);
    EXPECT_EQ(names(*model), (QStringList{u"line\nbreak"_s, u"ok.txt"_s}));
    // The byte that cannot be read shows as U+FFFD, so the user still recognises the rest of the
    // name.
    EXPECT_EQ(model->leftOut(), QStringList{u"caf\uFFFD"_s});

    model->list(u'/' + workName, true);
    waitIdle(*model);
    // The left-out names belong to the current listing: this folder has none of its own, so those
    // of "down" must be gone.
    EXPECT_TRUE(model->leftOut().isEmpty());
    model->download({entryNamed(*model, u"down"_s)});
    const auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    // The note is posted apart from the outcome, so it gets its own wait and is not assumed to be
    // there when the job has ended.
    VOREL_WAIT_UNTIL(!job->note.isEmpty(), 30000);
    EXPECT_EQ(job->note, u"1 items with names this server cannot send were left out: down/caf\uFFFD"_s);
    EXPECT_EQ(QDir(local + u"/down"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"line\nbreak"_s, u"ok.txt"_s}));
    EXPECT_EQ(readDAVFile(local + u"/down/line\nbreak"_s), "line");
    expectNoTemporaries(local + u"/down"_s);
}

// A listing answer that does not read as a multistatus is no empty folder:
// the pane says the server's answer could not be read, with its status, and
// a download of that folder fails with the same sentence and makes nothing
// here. The answers come from a scripted server: the test server always
// answers well.
TEST_F(WebDAVModelServer, AnAnswerThatCannotBeReadIsNoEmptyFolder)
{
    // The good answer for the top folder. Its first response is the folder itself, which the model
    // does not list, so "broken" is the one name that shows.
    const QByteArray folder = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
<D:response><D:href>/dav/broken/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
</D:multistatus>
)";
    struct Case {
        const char* what;
        int status;
        QByteArray body;
    };
    // Each body fails in its own way: an unclosed page sent with the right status, a multistatus
    // that starts well but breaks off, no body at all, and a page with status 200. A parser that
    // kept what it had read so far would take the second for a listing.
    const Case cases[] = {
        {"not XML", 207, "<html><body>Service unavailable</body>"},
        {"cut short", 207, folder.left(folder.size() / 2)},
        {"empty", 207, {}},
        {"a web page for a PROPFIND", 200, "<!DOCTYPE html><html><body><p>Welcome<br></body></html>"},
    };
    FakeS3Server server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the model connects, because connecting already lists "/dav/". The top folder
        // answers well in each case, so only the listing of "broken" can fail.
        server.respond([&c, &folder](const FakeS3Server::Request& request) {
            if (request.method == "PROPFIND" && request.target == "/dav/broken/")
                return FakeS3Server::Response{c.status, c.body};
            if (request.method == "PROPFIND" && request.target == "/dav/")
                return FakeS3Server::Response{207, folder};
            return FakeS3Server::Response{404, {}};
        });
        const QString sentence =
            u"The server sent an answer that could not be read (HTTP status %1)."_s.arg(c.status);
        // Old jobs go first, so that waitForJob() cannot return the finished job of the case
        // before.
        davJobs().clear();
        const auto scriptedModel = scripted(server);
        WebDAVModel& model = *scriptedModel;
        ASSERT_TRUE(model.isConnected());
        ASSERT_EQ(names(model), QStringList{u"broken"_s});

        model.list(u"/broken"_s, true);
        waitIdle(model);
        EXPECT_EQ(model.error(), std::optional<QString>(sentence));

        // Back to the top folder, whose listing holds the "broken" entry that the download needs.
        model.list(u"/"_s, true);
        waitIdle(model);
        model.download({entryNamed(model, u"broken"_s)});
        const auto job = waitForJob();
        ASSERT_TRUE(job && job->outcome);
        ASSERT_FALSE(*job->outcome) << "a folder that could not be listed is no download";
        // Contains, not equals: the download may put its own words around the sentence, which has
        // to arrive whole.
        EXPECT_TRUE(job->outcome->error().contains(sentence)) << job->outcome->error().toStdString();
        // Even an empty folder here would look like a finished download of an empty one.
        EXPECT_FALSE(QFileInfo::exists(local + u"/broken"_s));
        model.disconnect();
    }
}

// A scripted server's folder "/dav/" holding the one file "big.bin": the
// answer to a PROPFIND of the folder (or of the file alone), with its size
// and date.
QByteArray davBigFileAnswer(bool withFolder, qint64 size, const QDateTime& modified)
{
    // The HTTP date form: in UTC, with English day and month names from the C locale whatever the
    // computer's language. It has whole seconds, so two writes within one second look the same.
    const QByteArray date = QLocale::c().toString(modified.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1();
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
    // Asked about the folder, a server lists the folder itself and then what is in it; asked about
    // the file, it describes only that file. The flag picks between the two.
    if (withFolder)
        body += "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
                "</D:resourcetype></D:prop></D:propstat></D:response>";
    // An empty resourcetype marks a plain file; the folder's response above holds a collection
    // element there.
    body += "<D:response><D:href>/dav/big.bin</D:href><D:propstat><D:prop><D:resourcetype/><D:getcontentlength>"
            + QByteArray::number(size) + "</D:getcontentlength><D:getlastmodified>" + date
            + "</D:getlastmodified></D:prop></D:propstat></D:response></D:multistatus>";
    return body;
}

// A Cancel that comes while a download checks what it fetched (listing the
// folder again, or asking the file's finer time again), or while it waits
// for the step of the finer time it asked before the fetch, ends that file
// as cancelled: nothing it could not confirm lands, and neither its
// temporary nor its journal entry stays. The scripted server answers the
// check and the job is cancelled as it answers; a fetch after that never
// ends.
TEST_F(WebDAVModelServer, ACancelDuringTheCheckOfAFetchLandsNothing)
{
    // Request and phase together pick one moment for the Cancel. In the first case the listing
    // shows 12 bytes after a fetch of 8, so the copy cannot be confirmed; the other two keep the
    // size at 8.
    const struct {
        const char* what;
        QByteArray cancelsAt; // the request whose answer comes with the Cancel
        bool beforeFetch;     // its answer before the fetch, else the one after
        qint64 listedAfter;   // the size the listing after the fetch shows
    } cases[] = {
        {"the listing after the fetch shows another size", "PROPFIND /dav/", false, 12},
        {"the check asks the file's finer time again", "PROPFIND /dav/big.bin", false, 8},
        {"the wait after the finer time asked before the fetch", "PROPFIND /dav/big.bin", true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        davJobs().clear();
        QDir(local).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(local));
        // Written just now by the server's account: its minute is not over.
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(120);
        // Counters are atomic and the token has a mutex because the server's handler may run on
        // another thread than the test.
        std::atomic<int> folderListings = 0;
        std::atomic<int> fetches = 0;
        std::mutex held;
        // Empty until the test has the job in hand. The handler waits for it, so a fast answer
        // cannot slip past before there is something to cancel.
        std::optional<CancelToken> cancel; // the job's, once it started
        // Declared after what its handler captures by reference, so it is destroyed before those
        // locals are.
        FakeS3Server server;
        server.respond([&](const FakeS3Server::Request& request) {
            const QByteArray asked = request.method + ' ' + request.target;
            if (asked == "GET /dav/big.bin") {
                if (++fetches > 1)
                    return FakeS3Server::Response{200, {}, true};
                // The first fetch ends once the test holds the job's Cancel,
                // so that the check after it is sure to meet it.
                for (QDeadlineTimer until(vorelWaitMilliseconds(10000)); !until.hasExpired();) {
                    // The lock lasts for this if statement alone and is free again during the
                    // sleep; held throughout, it would keep the test from ever storing the token.
                    if (std::lock_guard lock(held); cancel)
                        break;
                    QThread::msleep(5);
                }
                return FakeS3Server::Response{200, "AAAABBBB"};
            }
            FakeS3Server::Response response{404, {}};
            // The first listing is the one made by connecting and shows 8 bytes. A later one shows
            // the case's own size, so 12 appears only in the check after the fetch.
            if (asked == "PROPFIND /dav/")
                response = {207, davBigFileAnswer(true, ++folderListings > 1 ? c.listedAfter : 8, written)};
            else if (asked == "PROPFIND /dav/big.bin")
                response = {207, davBigFileAnswer(false, 8, written)};
            // The same request can come both before and after the fetch, so the fetch count tells
            // them apart. In the first case the listing at connect finds no fetch yet and passes;
            // the one after the fetch cancels. The answer is returned only after the Cancel, so
            // the client reads it with the token already set.
            if (asked == c.cancelsAt && (c.beforeFetch ? fetches == 0 : fetches > 0))
                for (QDeadlineTimer until(vorelWaitMilliseconds(10000)); !until.hasExpired(); QThread::msleep(5))
                    if (std::lock_guard lock(held); cancel) {
                        cancel->cancel();
                        break;
                    }
            return response;
        });
        const auto model = scripted(server);
        ASSERT_TRUE(model->isConnected());
        model->download({entryNamed(*model, u"big.bin"_s)});
        ASSERT_FALSE(davJobs().isEmpty());
        {
            // The block gives the lock back before waitForJob(). Otherwise the handler could not
            // get at the token, and the job would wait for its answer.
            std::lock_guard lock(held);
            cancel = davJobs().back()->cancel;
        }
        const auto ended = waitForJob();
        ASSERT_TRUE(ended && ended->outcome);
        EXPECT_FALSE(*ended->outcome);
        EXPECT_EQ(ended->outcome->error(), QString()) << "cancelled, nothing failed";
        EXPECT_FALSE(QFileInfo::exists(local + u"/big.bin"_s)) << "the copy it could not confirm landed";
        expectNoTemporaries(local);
        // Here the Cancel comes while the download still waits ahead of its fetch, so no GET may
        // be sent. The other cases have had their first one by then.
        if (c.beforeFetch) {
            EXPECT_EQ(fetches, 0) << "fetched after the Cancel";
        }
        model->disconnect();
    }
}

// A file dated by a clock an hour ahead of this computer's, minutes before
// that clock's now, whose getlastmodified is the same before and after its
// fetch arrives after one fetch, whatever the Date of the server's answers
// says (a front server or a store on another machine may answer by another
// clock than the one that dates the files): no clock is asked.
TEST_F(WebDAVModelServer, AFileWhoseTimeDidNotMoveArrivesAfterOneFetchWhateverTheServersClock)
{
    const struct {
        const char* what;
        std::optional<qint64> dateAhead; // seconds the Date runs ahead of this computer's clock; none: no Date
    } cases[] = {
        {"a Date an hour ahead, as the clock that dates the file", 3600},
        {"a Date an hour behind", -3600},
        {"no Date", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        davJobs().clear();
        QDir(local).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(local));
        // 3600 - 300 = 3300 seconds: 55 minutes ahead of this computer and 5 minutes before the
        // now of a clock that runs an hour ahead. Measured by a Date an hour behind, the same file
        // lies 115 minutes in the future.
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(3600 - 300);
        std::atomic<int> fetches = 0;
        FakeS3Server server;
        server.respond([&](const FakeS3Server::Request& request) {
            const QByteArray asked = request.method + ' ' + request.target;
            FakeS3Server::Response response{404, {}};
            if (asked == "GET /dav/big.bin") {
                ++fetches;
                response = {200, "whole"};
            } else if (asked == "PROPFIND /dav/") {
                // The size 5 matches the five bytes of "whole", and the time is the same in each
                // answer, so nothing speaks against the first fetch.
                response = {207, davBigFileAnswer(true, 5, written)};
            } else if (asked == "PROPFIND /dav/big.bin") {
                response = {207, davBigFileAnswer(false, 5, written)};
            }
            if (c.dateAhead) {
                // Worked out anew for each answer, so the server's clock runs on as a real one
                // would, only shifted.
                const QDateTime clock = QDateTime::currentDateTimeUtc().addSecs(*c.dateAhead);
                response.headers.append(
                    {"Date", QLocale::c().toString(clock, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1()});
            }
            return response;
        });
        const auto model = scripted(server);
        ASSERT_TRUE(model->isConnected());
        model->download({entryNamed(*model, u"big.bin"_s)});
        ASSERT_FALSE(davJobs().isEmpty());
        const auto job = davJobs().back();
        // Two waits: a job still running after the first is cancelled and given time to end, so
        // that it does not run on into the next case. Its outcome is then an error and fails the
        // check below.
        VOREL_WAIT_UNTIL(job->outcome.has_value(), 20000);
        if (!job->outcome)
            job->cancel.cancel();
        VOREL_WAIT_UNTIL(job->outcome.has_value(), 90000);
        ASSERT_TRUE(job->outcome);
        EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
        EXPECT_EQ(readDAVFile(local + u"/big.bin"_s), "whole");
        EXPECT_EQ(fetches, 1) << "its time did not move: it needs no second fetch";
        expectNoTemporaries(local);
        model->disconnect();
    }
}

TEST_F(WebDAVModelServer, ACancelledDownloadLeavesNothing)
{
    {
        QFile big(work + u"/big.bin"_s);
        // The file is made before connected(), which hands it to the server's account. The inner
        // block closes it before it is served.
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // The cast comes before the shift, because 4 << 30 is 4294967296 and does not fit in an
        // int. The size keeps the download running long enough to be cancelled.
        ASSERT_TRUE(big.resize(qint64(4) << 30)); // sparse: cheap to serve
    }
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    model->download({entryNamed(*model, u"big.bin"_s)});
    ASSERT_FALSE(davJobs().isEmpty());
    const auto job = davJobs().back();
    // A fraction above 0 shows that data is arriving, so the Cancel meets a transfer under way. An
    // early outcome ends the wait as well, and the assert below reports it.
    VOREL_WAIT_UNTIL(job->fraction > 0 || job->outcome, 30000);
    ASSERT_FALSE(job->outcome) << "still running";
    job->cancel.cancel();
    VOREL_WAIT_UNTIL(job->outcome.has_value(), 30000);
    ASSERT_TRUE(job->outcome);
    EXPECT_FALSE(*job->outcome);
    EXPECT_FALSE(QFileInfo::exists(local + u"/big.bin"_s));
    expectNoTemporaries(local);
}

TEST_F(WebDAVModelServer, UploadsReplaceIntoADatedFolderAndMergeFolders)
{
    writeDAVFile(work + u"/a.txt"_s, "old a");
    ASSERT_TRUE(QDir().mkpath(work + u"/docs"_s));
    // Exists only on the server: a merge has to leave it alone, where replacing the whole folder
    // would lose it.
    writeDAVFile(work + u"/docs/keep.txt"_s, "keep");
    writeDAVFile(work + u"/docs/b.txt"_s, "old b");
    writeDAVFile(local + u"/a.txt"_s, "new a");
    writeDAVFile(local + u"/fresh.txt"_s, "fresh");
    ASSERT_TRUE(QDir().mkpath(local + u"/docs"_s));
    writeDAVFile(local + u"/docs/b.txt"_s, "new b");
    writeDAVFile(local + u"/docs/c.txt"_s, "new c");
    const auto model = connected();
    ASSERT_TRUE(model->isConnected());
    const QList<QUrl> items{QUrl::fromLocalFile(local + u"/a.txt"_s), QUrl::fromLocalFile(local + u"/docs"_s),
                            QUrl::fromLocalFile(local + u"/fresh.txt"_s)};

    // Cancelled at the alert: nothing goes.
    answers = {1};
    model->upload(items);
    // The question is asked inside upload(), so a Cancel means that no job was started at all, and
    // this can be checked at once.
    EXPECT_TRUE(davJobs().isEmpty());
    ASSERT_EQ(asked.size(), 1);
    // Only the picked items count: "a.txt" and "docs" exist on the server and "fresh.txt" does
    // not, which makes 2. The clash inside "docs" is not counted.
    EXPECT_EQ(asked.back().message, u"2 items already exist on the server"_s);

    // The list of answers is used up, so the same question now gets 0 and the upload goes ahead.
    model->upload(items);
    const auto job = waitForJob();
    ASSERT_TRUE(job && job->outcome);
    EXPECT_TRUE(*job->outcome) << job->outcome->error().toStdString();
    EXPECT_EQ(readDAVFile(work + u"/a.txt"_s), "new a");
    EXPECT_EQ(readDAVFile(work + u"/fresh.txt"_s), "fresh");
    EXPECT_EQ(readDAVFile(work + u"/docs/b.txt"_s), "new b");
    EXPECT_EQ(readDAVFile(work + u"/docs/c.txt"_s), "new c");
    EXPECT_EQ(readDAVFile(work + u"/docs/keep.txt"_s), "keep");
    // One upload keeps what it replaced in one folder, so exactly one must be there. The assert on
    // the count also guards the calls of front() below.
    const QStringList runs = QDir(work + u"/.vorel-replaced"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(readDAVFile(work + u"/.vorel-replaced/"_s + runs.front() + u"/a.txt"_s), "old a");
    EXPECT_EQ(readDAVFile(work + u"/.vorel-replaced/"_s + runs.front() + u"/docs/b.txt"_s), "old b")
        << "a merged folder's replaced files are kept below the run's folder";
    // Looks for ".vorel-up-" itself and does not use expectNoTemporaries(), which would also trip
    // over the ".vorel-replaced" folder that is meant to stay.
    for (const QString& folder : QStringList{work, work + u"/docs"_s})
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(name.startsWith(u".vorel-up-"_s)) << name.toStdString();
    // The pane lists the folder again on its own after the upload, which may come later than the
    // job's outcome, so the new name is waited for.
    VOREL_WAIT_UNTIL(names(*model).contains(u"fresh.txt"_s), 30000);
}

} // namespace
