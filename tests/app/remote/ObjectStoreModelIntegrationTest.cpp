// The object-store browser model against the loopback S3 server
// (tests/servers/s3) with the real operation queue, Trash and activity log;
// the keyring is a table in memory. Each case works under a prefix of its
// own, since the cases of a run share the bucket.
#include "app/remote/ObjectStoreModel.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Trash.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/TransferJournal.h"
#include "core/workspace/WorkspaceSnapshot.h"
#include "tests/app/remote/ObjectStoreTestFiles.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A value the server did not publish comes back as an empty string, so callers can join it into
// URLs and arguments without testing for null.
QString storeServerValue(const char* key)
{
    return TestServers::value(u"s3"_s, QString::fromLatin1(key)).value_or(QString());
}

// Plays the user in front of the model's questions. A case fills `queue` with button indices
// before it starts an action and reads back in `asked` what was shown. With the buttons Replace,
// Skip These and Cancel, 0 replaces, 1 skips and 2 cancels. `asked` only grows, so a case with
// several questions reads the last one or clears the list in between.
struct StoreAnswers {
    QList<int> queue;
    QList<Alert> asked;
    AlertPresenter presenter()
    {
        // The closure holds `this`, so the struct has to outlive the model that calls it and must
        // not be copied or moved after this. An empty queue answers -1, no button chosen, and so a
        // question a case did not expect starts nothing.
        return [this](const Alert& alert) {
            asked.append(alert);
            return queue.isEmpty() ? -1 : queue.takeFirst();
        };
    }
};

// Gives each case a model of its own, a second client on the same bucket, a keyring table and a
// scratch folder. The model under test acts through its public calls; `helper` seeds the bucket,
// plays another client and checks the outcome without going through the model's listing.
class ObjectStoreModelIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the endpoint, the bucket and the keys read further down are values
        // of this server.
        VOREL_REQUIRE_SERVER("s3");
        // Taken by reference: the three assignments below replace the functions of the
        // process-wide backend in place. They capture the fixture, which is why TearDown has to
        // put the backend back before the fixture is destroyed.
        ObjectStoreKeychain::Backend& backend = ObjectStoreKeychain::backend();
        // Answers inside the call and not later from the event loop; an account without an entry
        // gives nullopt, which differs from an entry holding an empty secret.
        backend.read = [this](const QString& account, QObject*, const auto& answer) {
            answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
        };
        backend.write = [this](const QString& account, const QString& secret, QObject*, const auto& done) {
            keyring.insert(account, secret);
            done(true);
        };
        backend.remove = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(account);
            done(true);
        };
        ObjectStoreQueue::install();
        // Set before a case runs a transfer, since the upload and the clean move-out cases read
        // the records their moves add to the log.
        UserDefaults::standard().setBool(ActivityLog::logsFilesKey, true);

        // Ends in a slash because the helpers build full keys by plain joining: the prefix and
        // "a.txt" make "m-<uuid>/a.txt". Without it the cases' objects would land beside each
        // other at the bucket's top level.
        prefix = u"m-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        // The config carries the access key ID and the prefix but no secret. The secret travels
        // separately, to the helper client here and to the model through the form.
        config = ObjectStoreConfig::custom(QUrl(storeServerValue("VOREL_S3_ENDPOINT")), storeServerValue("VOREL_S3_REGION"),
                                           storeServerValue("VOREL_S3_BUCKET"), storeServerValue("VOREL_S3_ACCESS_KEY"), prefix);
        helper = std::make_unique<S3Client>(config, storeServerValue("VOREL_S3_SECRET"));
        local = TestHome::makeScratchFolder(u"local"_s);
        model.alertPresenter = answers.presenter();
    }
    // The backend outlives the fixture, while its functions point into this one's keyring.
    void TearDown() override { ObjectStoreKeychain::resetBackend(); }

    // The secret is set after fill(), since the config has none to give. It is a parameter so that
    // a case can try a wrong one first.
    ObjectStoreForm form(const QString& secret) const
    {
        ObjectStoreForm filled;
        filled.fill(config);
        filled.secret = secret;
        return filled;
    }

    // Runs the whole connect, form to listing, with the right secret. A failing ASSERT in here
    // leaves this helper only, not the test that called it, so the test's own checks still run
    // afterwards.
    void connectNow()
    {
        model.setForm(form(storeServerValue("VOREL_S3_SECRET")));
        model.connect();
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
    }

    // Waits for the model's running work and also demands that it left no error. A case that
    // expects an error therefore waits on isBusy() directly instead of calling this.
    void waitIdle()
    {
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        // The text after << is evaluated only when the comparison fails, which is when error()
        // holds a value, so the dereference never meets an empty optional.
        ASSERT_EQ(model.error(), std::nullopt) << model.error()->toStdString();
    }

    // Puts an object as another client would; the model's listing does not learn of it until it
    // lists again. The key is relative to the current `prefix`. A key ending in "/" makes a folder
    // marker and the bytes are ignored.
    void put(const QString& key, const QByteArray& bytes)
    {
        if (key.endsWith(u'/')) {
            ASSERT_TRUE(helper->createFolder(prefix + key));
            return;
        }
        // The client uploads from a file, so the bytes take a detour through one in the scratch
        // folder, removed again once the object is up.
        const QString file = local + u"/.seed"_s;
        storeWriteFile(file, bytes);
        ASSERT_TRUE(helper->upload(QUrl::fromLocalFile(file), prefix + key));
        QFile::remove(file);
    }

    // A key no client of ours sends ("p/.."), put by curl's own signing.
    void putAsIs(const QString& key, const QByteArray& bytes)
    {
        // curl is used because it can be told to send the path as it stands. The body goes in over
        // standard input, so the bytes appear neither in a file nor among the arguments.
        ProcessSpec spec;
        spec.program = u"curl"_s;
        // --path-as-is is the point of the whole call: without it curl would fold "p/.." away
        // before sending. -q has to be the first argument to keep a user's curlrc out, -f turns an
        // HTTP error into a failing exit code, and -X PUT is needed because --data-binary alone
        // would make a POST. The payload is declared unsigned, so the signature does not depend on
        // the body.
        spec.arguments = {u"-q"_s, u"-sS"_s, u"-f"_s, u"--path-as-is"_s, u"-X"_s, u"PUT"_s,
                          u"--aws-sigv4"_s, u"aws:amz:"_s + storeServerValue("VOREL_S3_REGION") + u":s3"_s,
                          u"-u"_s, storeServerValue("VOREL_S3_ACCESS_KEY") + u':' + storeServerValue("VOREL_S3_SECRET"),
                          u"-H"_s, u"x-amz-content-sha256: UNSIGNED-PAYLOAD"_s, u"--data-binary"_s, u"@-"_s,
                          storeServerValue("VOREL_S3_ENDPOINT") + u'/' + storeServerValue("VOREL_S3_BUCKET") + u'/' +
                              prefix + key};
        spec.standardInput = bytes;
        const ProcessResult result = ProcessRunner::run(spec);
        ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    }

    // Lists what the bucket holds through the helper, independent of the model. The keys are
    // relative to `prefix` even when `under` narrows the listing: keys("clean/") gives
    // "clean/c.txt", not "c.txt". A listing that fails gives an empty list, as an empty folder
    // does.
    QStringList keys(const QString& under = {}) const
    {
        QStringList found;
        if (const auto listed = helper->listRecursively(prefix + under))
            for (const ObjectStoreEntry& entry : *listed)
                found.append(entry.key.mid(prefix.size()));
        // Sorted by code unit, which the expected lists have to follow: "New Folder/" comes before
        // "file.txt" because capitals sort before small letters.
        found.sort();
        return found;
    }

    // Reads an object's bytes through a temporary file. A failed download gives the text
    // "(missing)", so a comparison that fails shows the absent object in its message instead of an
    // empty value.
    QByteArray fetch(const QString& key) const
    {
        const QString file = local + u"/.fetched"_s;
        if (!helper->download(prefix + key, QUrl::fromLocalFile(file)))
            return "(missing)";
        QFile read(file);
        const QByteArray bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        QFile::remove(file);
        return bytes;
    }

    // Turns shown names into the full keys the model's selection works with, looking them up in
    // the model's present listing. The listing must be up to date and must show the names, so call
    // it after connectNow() or waitIdle().
    void select(const QStringList& names)
    {
        QSet<QString> chosen;
        for (const ObjectStoreEntry& entry : model.objects())
            if (names.contains(entry.name))
                chosen.insert(entry.key);
        // A name that is not listed would otherwise shrink the selection, and the case would go on
        // to act on fewer items than it names.
        ASSERT_EQ(chosen.size(), names.size());
        model.setSelection(chosen);
    }

    // The progress job the last transfer started, once it has ended.
    std::shared_ptr<ProgressJob> lastJob()
    {
        // Returns at once, whether the job still runs or not, which the case that changes the
        // bucket in the middle of a move depends on. Null when the centre has no jobs.
        const auto& jobs = OperationCenter::shared().progressJobs();
        return jobs.isEmpty() ? nullptr : jobs.last();
    }
    // Call it right after the transfer was started: it picks the last job at that moment and then
    // waits for that one. It returns a value, so it cannot use ASSERT; it records the failure and
    // returns null, and callers follow it with ASSERT_TRUE(job).
    std::shared_ptr<ProgressJob> waitForJob()
    {
        std::shared_ptr<ProgressJob> job = lastJob();
        EXPECT_TRUE(job);
        if (!job)
            return job;
        // Three things have to settle: the job, the operation queue and the model. Waiting for the
        // job alone could let a case read the model, or start the next transfer, while either of
        // the others is still at work.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !job->isRunning() && !OperationCenter::shared().isBusy() && !model.isBusy(); }, vorelWaitMilliseconds(60000)))
            << "the job never ended: " << job->title().toStdString();
        return job;
    }

    // Account to secret, standing in for the system keyring. gtest builds a new fixture for each
    // test, so no secret carries over from one test to another.
    QHash<QString, QString> keyring;
    // Read by put(), putAsIs(), keys() and fetch() at the time of the call. Cases that run through
    // a table assign a new one for each row and the helpers follow, while `config` keeps the
    // prefix SetUp gave it.
    QString prefix;
    ObjectStoreConfig config;
    std::unique_ptr<S3Client> helper;
    QString local;
    // Declared before `model`, so it is destroyed after it: the model's presenter points into this
    // object.
    StoreAnswers answers;
    ObjectStoreModel model;
};

// Connects first with a wrong secret and then with the right one on the same model, so it also
// shows that a failed attempt does not stand in the way of the next. The keyring filled by the
// second attempt is what the restored tab at the end connects with.
TEST_F(ObjectStoreModelIntegration, ConnectingRemembersTheConnectionAndMovesTheSecretToTheKeyring)
{
    put(u"a.txt"_s, "a");
    model.setForm(form(u"wrong"_s));
    model.connect();
    // Not waitIdle(), which would fail on the error this step is about.
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    EXPECT_EQ(model.error(),
              u"Access denied. Check the access key ID and secret access key, and that they may use this bucket."_s);
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(model.form().secret, u"wrong"_s) << "kept for another try";
    EXPECT_TRUE(model.recents().isEmpty()) << "a failed connect saves nothing";
    EXPECT_TRUE(keyring.isEmpty());

    connectNow();
    EXPECT_EQ(model.form().secret, QString());
    EXPECT_EQ(model.prefix(), prefix);
    ASSERT_EQ(model.objects().size(), 1);
    EXPECT_EQ(model.objects().first().name, u"a.txt"_s);
    ASSERT_FALSE(model.recents().isEmpty());
    // Compared by identity and not as whole values, so what this test pins is which connection was
    // remembered.
    EXPECT_EQ(ObjectStoreRecents::identity(model.recents().first()), ObjectStoreRecents::identity(config));
    EXPECT_EQ(keyring.value(ObjectStoreKeychain::account(config)), storeServerValue("VOREL_S3_SECRET"));
    // Looks at the raw stored bytes, not at the decoded entries, so a secret written under some
    // other field name containing that word would show as well. The check for "accessKeyID" makes
    // sure there is data to search; on an empty value the check for "secret" would pass without
    // meaning anything.
    const QByteArray stored = UserDefaults::standard().dataValue(ObjectStoreRecents::defaultsKey).value_or("");
    EXPECT_TRUE(stored.contains("\"accessKeyID\""));
    EXPECT_FALSE(stored.toLower().contains("secret")) << "no secret in the defaults";
    EXPECT_EQ(model.connectionLabel(), config.displayName);

    // A restored bucket tab whose secret the keyring keeps connects by itself.
    const QString home = TestHome::makeScratchFolder(u"home"_s);
    RuduzovaModel window(QUrl::fromLocalFile(home), QUrl::fromLocalFile(home));
    WorkspaceSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.name = u"Restored"_s;
    snapshot.splitMode = u"single"_s;
    WorkspaceSnapshot::Tab folderTab;
    folderTab.path = home;
    folderTab.viewMode = u"details"_s;
    folderTab.sortKey = u"name"_s;
    // Copied from the folder tab, path included; the object store config is the one thing that
    // sets the bucket tab apart.
    WorkspaceSnapshot::Tab bucketTab = folderTab;
    bucketTab.objectStore = config;
    snapshot.panes = {WorkspaceSnapshot::Pane{{bucketTab}, 0}, WorkspaceSnapshot::Pane{{folderTab}, 0}};
    window.apply(snapshot, true);
    std::shared_ptr<ObjectStoreModel> restored;
    // The restored tab has a model of its own, separate from the fixture's `model`; it is found by
    // asking the window for the remotes its tabs own.
    for (const RemoteConnection& connection : window.tabOwnedRemotes())
        if (connection.objectStore())
            restored = connection.objectStore();
    ASSERT_TRUE(restored);
    // Waits for the connection itself and not for the end of busy work, since nobody calls
    // connect() here and an idle model could just as well be one that has not begun. The object
    // count below shows the listing came with it.
    VOREL_WAIT_UNTIL(restored->isConnected(), 30000);
    EXPECT_EQ(restored->objects().size(), 1);
}

// Walks one listing through the pane's own actions in order, each step building on the keys the
// one before left. The keys are read back through the helper, so the checks do not rest on what
// the model believes.
TEST_F(ObjectStoreModelIntegration, FolderRenameDeleteAndShareLinkLeaveTheExpectedKeys)
{
    // No marker is put for "dir/": the folder exists only through the three keys that start with
    // its name, so a rename has to carry each of them over.
    for (const char* name : {"one", "two", "three"})
        put(u"dir/"_s + QLatin1String(name), name);
    put(u"file.txt"_s, "shared bytes");
    connectNow();

    // The spaces around the name are dropped, the one inside stays: the bucket ends up with "New
    // Folder/".
    model.createFolder(u"  New Folder "_s);
    waitIdle();
    model.createFolder(u"a/b"_s);
    EXPECT_FALSE(model.isBusy()) << "a name with a slash is refused silently";
    // Checked without a wait: the refusal is there when the call returns.
    model.createFolder(u"file.txt"_s);
    EXPECT_EQ(model.error(), u"“file.txt” already exists here."_s);

    // The iterator points into the model's own list. Each action that lists again may replace that
    // list, so the entry is looked up afresh before it is used.
    const auto dir = std::ranges::find_if(model.objects(), [](const auto& e) { return e.name == u"dir"_s; });
    ASSERT_NE(dir, model.objects().end());
    model.rename(*dir, u"moved"_s);
    waitIdle();
    // "dir" is gone without a remainder and its three objects keep their names under "moved/". The
    // new folder shows as a marker key of its own.
    EXPECT_EQ(keys(), (QStringList{u"New Folder/"_s, u"file.txt"_s, u"moved/one"_s, u"moved/three"_s, u"moved/two"_s}));

    select({u"moved"_s});
    answers.queue = {0};
    model.deleteSelection();
    waitIdle();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked.first().message, u"Delete “moved” from the bucket?"_s);
    // Counts the chosen items: the one folder, not the three objects that went with it.
    EXPECT_EQ(model.status(), u"Deleted 1 items"_s);
    EXPECT_EQ(keys(), (QStringList{u"New Folder/"_s, u"file.txt"_s}));

    const auto file = std::ranges::find_if(model.objects(), [](const auto& e) { return e.name == u"file.txt"_s; });
    ASSERT_NE(file, model.objects().end());
    // The status and the clipboard are read straight after the call, without a wait. The 3600
    // seconds in the link are the hour the status text promises.
    model.copyShareLink(*file);
    EXPECT_EQ(model.status(), u"Link copied. Anyone with it can download “file.txt” for the next hour."_s);
    const QString link = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(link.contains(u"X-Amz-Expires=3600"_s)) << link.toStdString();
    // Fetched by a plain curl without credentials, since the link alone has to be enough. With -f
    // an error page would end in a failing exit code and no output, so it could not pass for the
    // object's bytes.
    QProcess curl;
    curl.start(u"curl"_s, {u"-sf"_s, link});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0);
    EXPECT_EQ(curl.readAllStandardOutput(), "shared bytes");
}

// A rename onto a name another client gave an object or a folder after the
// listing is refused, and both stay as they are; a free name is taken.
TEST_F(ObjectStoreModelIntegration, ARenameRefusesANameTakenAfterTheListing)
{
    connectNow();
    // What the bucket holds at the start of each case. "docs" has no marker, only the object
    // inside it.
    const QMap<QString, QByteArray> start{{u"hello.txt"_s, "hello"}, {u"docs/in.txt"_s, "in"}};
    struct Case {
        const char* what;
        QString from;
        QString to;
        // Empty when nobody interferes, as in the last case.
        QString theirs; // a key another client puts after the listing
        std::optional<QString> error;
        QMap<QString, QByteArray> after; // key -> bytes
    };
    const QString taken = u"An item with that name already exists on the server."_s;
    // The first two cases differ in how the name is taken: "co.txt" as an object's exact key,
    // "papers" only as the start of "papers/in.txt". A check for the exact key alone would miss
    // the second.
    const QList<Case> cases{
        {"a file onto a file put after the listing", u"hello.txt"_s, u"co.txt"_s, u"co.txt"_s, taken,
         {{u"co.txt"_s, "theirs"}, {u"docs/in.txt"_s, "in"}, {u"hello.txt"_s, "hello"}}},
        {"a folder onto a folder made after the listing", u"docs"_s, u"papers"_s, u"papers/in.txt"_s, taken,
         {{u"docs/in.txt"_s, "in"}, {u"hello.txt"_s, "hello"}, {u"papers/in.txt"_s, "theirs"}}},
        {"a file to a free name", u"hello.txt"_s, u"co.txt"_s, {}, std::nullopt,
         {{u"co.txt"_s, "hello"}, {u"docs/in.txt"_s, "in"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left. In the first round there is nothing under the prefix
        // yet, and the delete has to succeed all the same.
        ASSERT_TRUE(helper->deleteFolder(prefix));
        for (auto it = start.cbegin(); it != start.cend(); ++it)
            put(it.key(), it.value());
        // The model lists before the other client's key is put below. In the opposite order it
        // would already know the name, and the refusal could come from its own listing instead of
        // from a fresh look at the bucket.
        model.reload();
        waitIdle();
        const auto entry = std::ranges::find_if(model.objects(), [&](const auto& e) { return e.name == c.from; });
        ASSERT_NE(entry, model.objects().end());
        if (!c.theirs.isEmpty())
            put(c.theirs, "theirs");
        model.rename(*entry, c.to);
        // Two of the three cases end in an error, so waitIdle() does not fit.
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        EXPECT_EQ(model.error(), c.error);
        QMap<QString, QByteArray> after;
        // Compares keys together with their bytes. Keys alone would not show a refused rename that
        // had overwritten "theirs" with "hello".
        for (const QString& key : keys())
            after.insert(key, fetch(key));
        EXPECT_EQ(after, c.after);
    }
}

// A question that names bucket items shows a tab in a name as "⇥", never as
// a gap: the names it lists, the item it deletes and the folder it uploads to.
TEST_F(ObjectStoreModelIntegration, QuestionsShowATabInANameAsItsMark)
{
    // This object and the local file of the same name are what make the first upload ask about
    // replacing; the second object gives the pane a folder to enter.
    put(u"tab\tname.txt"_s, "theirs");
    put(u"tab\tfolder/in.txt"_s, "in");
    connectNow();
    storeWriteFile(local + u"/tab\tname.txt"_s, "mine");
    storeWriteFile(local + u"/fresh.txt"_s, "fresh");
    // Ends in a slash, which is why the expected messages join the label, a slash and this, and
    // then close the quotation mark directly.
    const QString top = model.prefix();
    const QString label = model.connectionLabel();
    struct Case {
        const char* what;
        std::function<void()> ask; // every question is answered with nothing chosen
        QString message;
        QString informativeText;
    };
    // The order matters, because the cases share one model and one place in the bucket. The first
    // two need the listing of the case's own prefix, the third goes into a folder below it and the
    // fourth to the bucket's top.
    const QList<Case> cases{
        {"the Replace question of an upload",
         [&] { model.upload({QUrl::fromLocalFile(local + u"/tab\tname.txt"_s)}, false); },
         u"Upload 1 items to “"_s + label + u'/' + top + u"”?"_s,
         u"1 items already exist in the bucket. Replacing keeps the old objects in “.vorel-replaced” there.\n"
         u"tab⇥name.txt"_s},
        {"the delete question",
         [&] {
             select({u"tab\tname.txt"_s});
             model.deleteSelection();
         },
         u"Delete “tab⇥name.txt” from the bucket?"_s,
         u"Folders are deleted with everything inside. This cannot be undone."_s},
        {"an upload into a folder whose name holds a tab",
         [&] {
             model.go(top + u"tab\tfolder/"_s);
             waitIdle();
             model.upload({QUrl::fromLocalFile(local + u"/fresh.txt"_s)}, false);
         },
         u"Upload 1 items to “"_s + label + u'/' + top + u"tab⇥folder/”?"_s, QString()},
        {"an upload to the bucket's top, named by the connection alone",
         [&] {
             // An empty prefix is the bucket's top level, where the message has no path to add and
             // names the label alone.
             model.go(QString());
             waitIdle();
             model.upload({QUrl::fromLocalFile(local + u"/fresh.txt"_s)}, false);
         },
         u"Upload 1 items to “"_s + label + u"”?"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared in each round so that the count below covers this round's question only. The
        // answer queue stays empty throughout, so each question gets -1.
        answers.asked.clear();
        c.ask();
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_EQ(answers.asked.first().message, c.message);
        EXPECT_EQ(answers.asked.first().informativeText, c.informativeText);
    }
    EXPECT_EQ(fetch(u"tab\tname.txt"_s), "theirs") << "no question was answered";
}

// Runs the three answers to a name conflict and then a move, one after the other against the same
// bucket. Each part reads the state the earlier one left: the object Replace sets aside is the one
// that Skip These spared.
TEST_F(ObjectStoreModelIntegration, UploadsKeepReplacedObjectsAsideAndMovesTrashTheOriginals)
{
    put(u"a.txt"_s, "old a");
    put(u"photos/x.jpg"_s, "old x");
    put(u"photos/y.jpg"_s, "old y");
    connectNow();
    // Against the bucket, "a.txt" and "photos" are taken names and "b.txt" is new. Inside "photos"
    // only "x.jpg" exists on both sides.
    storeWriteFile(local + u"/a.txt"_s, "new a");
    storeWriteFile(local + u"/photos/x.jpg"_s, "new x");
    storeWriteFile(local + u"/b.txt"_s, "b");
    const QList<QUrl> sources{QUrl::fromLocalFile(local + u"/a.txt"_s), QUrl::fromLocalFile(local + u"/photos"_s),
                              QUrl::fromLocalFile(local + u"/b.txt"_s)};

    // Skip These sends only what is new.
    answers.queue = {1};
    model.upload(sources, false);
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked.first().buttons, (QStringList{u"Replace"_s, u"Skip These"_s, u"Cancel"_s}));
    // Counts chosen items with a taken name, "a.txt" and "photos", and not the files inside the
    // folder.
    EXPECT_TRUE(answers.asked.first().informativeText.startsWith(u"2 items already exist in the bucket."_s));
    auto job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(fetch(u"a.txt"_s), "old a");
    EXPECT_EQ(fetch(u"b.txt"_s), "b");

    // Replace keeps every overwritten object under one stamp folder.
    answers.queue = {0};
    // Only the first two sources, the file and the folder that clash.
    model.upload(sources.mid(0, 2), false);
    job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    // Counts objects this time: "a.txt" and "photos/x.jpg". "photos/y.jpg" has no local
    // counterpart, so it is neither overwritten nor set aside.
    EXPECT_EQ(job->note(), u"2 replaced objects were kept in “.vorel-replaced”."_s);
    EXPECT_EQ(fetch(u"a.txt"_s), "new a");
    EXPECT_EQ(fetch(u"photos/x.jpg"_s), "new x");
    const QStringList aside = keys(u".vorel-replaced/"_s);
    ASSERT_EQ(aside.size(), 2) << aside.join(u", "_s).toStdString();
    // The second part of the path: from ".vorel-replaced/<stamp>/photos/x.jpg" it takes <stamp>.
    // Both kept keys must share it, which the next comparison checks.
    const QString stamp = aside.first().section(u'/', 1, 1);
    EXPECT_EQ(aside, (QStringList{u".vorel-replaced/"_s + stamp + u"/a.txt"_s,
                                  u".vorel-replaced/"_s + stamp + u"/photos/x.jpg"_s}));
    EXPECT_EQ(fetch(u".vorel-replaced/"_s + stamp + u"/a.txt"_s), "old a");
    EXPECT_EQ(fetch(u"photos/y.jpg"_s), "old y") << "untouched objects stay where they are";

    // A second replace at once keeps the first one's copy: every run sets
    // aside into a folder of its own, even within the same second.
    storeWriteFile(local + u"/a.txt"_s, "newer a");
    answers.queue = {0};
    model.upload(sources.mid(0, 1), false);
    job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(fetch(u"a.txt"_s), "newer a");
    // Three versions of "a.txt" now exist: "newer a" in its place, and "old a" and "new a" aside,
    // each in its own stamp folder.
    const QStringList keptA = keys(u".vorel-replaced/"_s).filter(QRegularExpression(u"/a\\.txt$"_s));
    ASSERT_EQ(keptA.size(), 2) << keptA.join(u", "_s).toStdString();
    EXPECT_NE(keptA[0].section(u'/', 1, 1), keptA[1].section(u'/', 1, 1));
    // Compared as a set because two stamps from the same second differ only in their last eight
    // digits, so the sorted keys need not follow the order of the runs.
    EXPECT_EQ((QSet<QByteArray>{fetch(keptA[0]), fetch(keptA[1])}), (QSet<QByteArray>{"old a", "new a"}));
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d{6} [0-9A-F]{8}$"_s).match(stamp).hasMatch())
        << stamp.toStdString();

    // A move sends the originals to the Trash and logs the run.
    storeWriteFile(local + u"/c.txt"_s, "c");
    // The log is shared by the process, so only growth past this count can be put down to the move
    // below.
    const qsizetype recordsBefore = ActivityLog::shared().records().size();
    answers.queue = {0};
    model.upload({QUrl::fromLocalFile(local + u"/c.txt"_s)}, true);
    // "c.txt" is not in the bucket yet, so there is no Replace or Skip These to offer. last() is
    // needed because `asked` still holds the three earlier questions.
    EXPECT_EQ(answers.asked.last().buttons, (QStringList{u"Move"_s, u"Cancel"_s}));
    job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->note(), u"The originals were moved to the Trash."_s);
    EXPECT_EQ(job->detail(), u"Uploaded 1 items"_s);
    EXPECT_FALSE(QFileInfo::exists(local + u"/c.txt"_s));
    EXPECT_EQ(fetch(u"c.txt"_s), "c");
    ASSERT_GT(ActivityLog::shared().records().size(), recordsBefore);
    // A copy, so the checks below read this entry whatever is added to the log later.
    const ActivityRecord record = ActivityLog::shared().records().last();
    // Once ended, the card and the activity entry name the move, not a run under way.
    EXPECT_EQ(job->title(), u"Moving 1 items to "_s + config.displayName);
    EXPECT_EQ(job->shownTitle(), u"Move 1 items to "_s + config.displayName);
    EXPECT_EQ(record.originName, u"Move 1 items to "_s + config.displayName);
    // The upload comes first and the trashing second, in the order the two happen: an original
    // goes only after its object is in the bucket.
    ASSERT_EQ(record.changes.size(), 2);
    EXPECT_EQ(record.changes[0].kind, ActivityRecord::Change::Kind::remote);
    EXPECT_EQ(record.changes[0].from, local + u"/c.txt"_s);
    EXPECT_EQ(record.changes[0].to, config.displayName + u':' + prefix + u"c.txt"_s);
    EXPECT_EQ(record.changes[1].kind, ActivityRecord::Change::Kind::trashed);
    EXPECT_EQ(record.changes[1].from, local + u"/c.txt"_s);
    // Waits for the name itself to turn up in the model's listing, which shows that the pane
    // refreshes after a move without being asked.
    VOREL_WAIT_UNTIL(std::ranges::any_of(model.objects(), [](const auto& e) { return e.name == u"c.txt"_s; }), 30000);
}

// The end counts the chosen items: every one, but for one that had content
// and none of it went (a folder whose only content was left out: a link, a
// FIFO, a name that is not UTF-8). A run whose walk gives no job at all (a
// folder holding only a sub-folder with nothing but ".DS_Store", a chosen
// item gone before the walk) still counts each of them, and a move still
// trashes such a folder.
struct CountCase {
    // The members have initializers so that a case can name the ones it needs and leave out the
    // rest; an omitted `keys` means the bucket must hold nothing below the prefix.
    const char* what = "";
    QStringList chosen{};  // below the case's folder; made by `make`
    std::function<void(const QString& folder)> make{};
    QStringList vanish{};  // removed while the question is open
    // Also adds the check that the local folder is empty afterwards.
    bool move = false;
    QString detail{};
    QStringList keys{};    // below the prefix afterwards, sorted
};

TEST_F(ObjectStoreModelIntegration, AnUploadCountsTheChosenItemsUnlessNothingOfOneWent)
{
    connectNow();
    // A lambda returning void, because ASSERT can only be used where a plain return is allowed.
    const auto fifo = [](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    };
    // The chosen folder "mac" does have content, but none that is uploaded: the expected keys are
    // empty, not even a marker for "mac" or "sub". It still counts as one item.
    const auto onlyDSStore = [](const QString& folder) { storeWriteFile(folder + u"/mac/sub/.DS_Store"_s); };
    const auto fileAndFolder = [](const QString& folder) {
        storeWriteFile(folder + u"/a.txt"_s);
        storeWriteFile(folder + u"/dir/b.txt"_s);
    };
    // In the first case four items are chosen and two counted: "plain.txt" went up and "empty" had
    // nothing to lose, while "linked" and "latin" each had content of which nothing went. All
    // three folders still get a marker in the bucket. The FIFO case is the same rule with one
    // item, so 1 - 1 = 0.
    const QList<CountCase> cases{
        {.what = "a file, a folder of a link, a folder of an odd name, an empty folder",
         .chosen = {u"plain.txt"_s, u"linked"_s, u"latin"_s, u"empty"_s},
         .make =
             [](const QString& folder) {
                 storeWriteFile(folder + u"/plain.txt"_s, "plain");
                 ASSERT_TRUE(QDir().mkpath(folder + u"/linked"_s));
                 ASSERT_TRUE(QFile::link(u"../plain.txt"_s, folder + u"/linked/link"_s));
                 ASSERT_TRUE(QDir().mkpath(folder + u"/latin"_s));
                 // The name is put together as bytes and opened with the system call, because the
                 // lone byte 0xE9 is not valid UTF-8 and a QString could not carry it to the disk
                 // unchanged.
                 const QByteArray latin = QFile::encodeName(folder) + "/latin/caf\xe9";
                 const int made = ::open(latin.constData(), O_CREAT | O_WRONLY, 0644);
                 ASSERT_GE(made, 0);
                 ::close(made);
                 ASSERT_TRUE(QDir().mkpath(folder + u"/empty"_s));
             },
         .detail = u"Uploaded 2 items"_s,
         .keys = {u"empty/"_s, u"latin/"_s, u"linked/"_s, u"plain.txt"_s}},
        {.what = "a folder of a FIFO only",
         .chosen = {u"piped"_s},
         .make = [&](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder + u"/piped"_s));
             fifo(folder + u"/piped/pipe"_s);
         },
         .detail = u"Uploaded 0 items"_s,
         .keys = {u"piped/"_s}},
        {.what = "a folder holding a sub-folder of only .DS_Store",
         .chosen = {u"mac"_s},
         .make = onlyDSStore,
         .detail = u"Uploaded 1 items"_s},
        {.what = "the same, moved",
         .chosen = {u"mac"_s},
         .make = onlyDSStore,
         .move = true,
         .detail = u"Uploaded 1 items"_s},
        {.what = "every chosen item gone before the walk",
         .chosen = {u"a.txt"_s, u"dir"_s},
         .make = fileAndFolder,
         .vanish = {u"a.txt"_s, u"dir"_s},
         .detail = u"Uploaded 2 items"_s},
        {.what = "one of two gone before the walk",
         .chosen = {u"a.txt"_s, u"dir"_s},
         .make = fileAndFolder,
         .vanish = {u"a.txt"_s},
         .detail = u"Uploaded 2 items"_s,
         .keys = {u"dir/b.txt"_s}},
    };
    int index = 0;
    // Kept because `prefix` itself is reassigned in each round; building on the reassigned value
    // would nest every case inside the one before.
    const QString home = prefix;
    for (const CountCase& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case in a prefix and a local folder of its own.
        prefix = home + QString::number(++index) + u'/';
        // The model has to move along with the prefix, since an upload goes to the folder the pane
        // shows. Nothing is stored there yet, and listing it must still end without an error.
        model.list(prefix);
        waitIdle();
        const QString folder = local + u'/' + QString::number(index);
        ASSERT_TRUE(QDir().mkpath(folder));
        test.make(folder);
        QList<QUrl> sources;
        for (const QString& name : test.chosen)
            sources.append(QUrl::fromLocalFile(folder + u'/' + name));
        // Replaces the fixture's presenter. Removing the items inside the question puts their
        // disappearance after the choice and before the walk. It then answers 0, the button that
        // starts the upload. It refers to this round's `test` and `folder`, so each round installs
        // its own.
        model.alertPresenter = [&](const Alert&) {
            // QFile::remove() does not take a folder, so for "dir" it fails and the recursive
            // removal takes over; one of the two has to succeed.
            for (const QString& name : test.vanish)
                EXPECT_TRUE(QFile::remove(folder + u'/' + name) || QDir(folder + u'/' + name).removeRecursively());
            return 0;
        };
        model.upload(sources, test.move);
        const auto job = waitForJob();
        ASSERT_TRUE(job);
        // Finished in every case, even when nothing could be sent: content that is left out lowers
        // the count but does not fail the job.
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_EQ(job->detail(), test.detail);
        EXPECT_EQ(keys(), test.keys);
        if (test.move) {
            EXPECT_EQ(storeEntriesOf(folder), QStringList{}) << "the chosen folder went to the Trash";
        }
    }
}

// An object that went from the bucket after the listing is named as such
// (not as a missing bucket), and the others still arrive.
TEST_F(ObjectStoreModelIntegration, ADownloadGoesOnPastAMissingObjectAndNamesIt)
{
    put(u"a.txt"_s, "a");
    put(u"b.txt"_s, "b");
    put(u"c.txt"_s, "c");
    connectNow();
    const QString destination = TestHome::makeScratchFolder(u"into"_s);
    // Selected before the helper deletes "b.txt": the model keeps the entry from its old listing,
    // so the download meets the loss while it runs.
    select({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    ASSERT_TRUE(helper->deleteObject(prefix + u"b.txt"_s));

    answers.queue = {0};
    model.download(QUrl::fromLocalFile(destination), false);
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    // One missing object makes the whole job count as failed, although the files before and after
    // it were saved.
    EXPECT_EQ(job->status(),
              ProgressJob::Status::failed(u"“b.txt” could not be downloaded: It is no longer in the bucket."_s));
    EXPECT_EQ(storeEntriesOf(destination), (QStringList{u"a.txt"_s, u"c.txt"_s}));
}

// A move out onto a local disk without room for it fails before anything
// lands, and says, as every server's move does, that the bucket keeps the
// originals.
TEST_F(ObjectStoreModelIntegration, AMoveOntoAFullDiskSaysNothingWasDeletedFromTheBucket)
{
    // 2 << 20 bytes are 2 MiB, twice what the 1m mount below can hold.
    put(u"big.bin"_s, QByteArray(2 << 20, 'b'));
    connectNow();
    const QString destination = TestHome::makeScratchFolder(u"small"_s);
    // Mounted over the destination, so that the shortage is real and does not touch the disk the
    // other tests use. Where mounting is not possible the case is skipped with the reason.
    ScratchMount small(QFile::encodeName(destination), "1m");
    if (!small.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << small.reason().toStdString();
    select({u"big.bin"_s});
    answers.queue = {0};
    model.download(QUrl::fromLocalFile(destination), true);
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    // Only the kind is checked, not the wording; the sentence that matters here is the note about
    // the originals.
    EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed);
    EXPECT_EQ(job->note(), u"Nothing was deleted from the bucket."_s);
    // Compares the full content, so an object that was cut short or replaced would show too.
    EXPECT_EQ(fetch(u"big.bin"_s), QByteArray(2 << 20, 'b'));
}

// A store may hold keys no local name can carry ("p/.." lists as ".."): the
// pane's status names those its listing left out, and a download names
// those it skipped, in the pane and in the job's note; the rest arrive.
TEST_F(ObjectStoreModelIntegration, AListingAndADownloadNameTheKeysTheyLeaveOut)
{
    put(u"ok.txt"_s, "ok");
    // The object's full key is the prefix followed by "..", which only curl with the path left as
    // it is can put there. The one in "dl/" does the same one level down, where the download has
    // to deal with it and not the first listing.
    putAsIs(u".."_s, "dots");
    put(u"dl/a.txt"_s, "a");
    putAsIs(u"dl/.."_s, "dots");
    connectNow();
    QStringList names;
    for (const ObjectStoreEntry& entry : model.objects())
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{u"dl"_s, u"ok.txt"_s}));
    // Holds full keys, whereas the messages about a download name the path from the folder shown,
    // "dl/..".
    EXPECT_EQ(model.leftOut(), QStringList{prefix + u".."_s});

    const QString mine = TestHome::makeScratchFolder(u"mine"_s);
    // Answers the pane's request for a folder to save to, so downloadSelection() runs without a
    // dialog.
    model.destinationFolder = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(mine)); };
    select({u"dl"_s});
    // The pane's own download, without a question and with its outcome in the model's status. The
    // second half sends the same folder through the queue, where the same sentence lands in the
    // job's note.
    model.downloadSelection();
    VOREL_WAIT_UNTIL(!model.isBusy() && !OperationCenter::shared().isBusy(), 30000);
    VOREL_WAIT_UNTIL(storeEntriesOf(mine).size() == 1, 30000);
    EXPECT_EQ(model.status(), u"1 items were skipped because their names are not safe to save: dl/.."_s);
    EXPECT_EQ(storeEntriesOf(mine + u"/dl"_s), QStringList{u"a.txt"_s});

    // A folder of its own, so that what the first download saved cannot satisfy the checks on the
    // second.
    const QString destination = TestHome::makeScratchFolder(u"into"_s);
    select({u"dl"_s});
    answers.queue = {0};
    model.download(QUrl::fromLocalFile(destination), false);
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(job->note(), u"1 items were skipped because their names are not safe to save: dl/.."_s);
    EXPECT_EQ(storeEntriesOf(destination + u"/dl"_s), QStringList{u"a.txt"_s});
}

// A move out whose objects another client changes once they were fetched,
// before the job deletes them: the change is made when the job starts on
// its last file. An object goes only while a listing right before the
// delete shows what the download listed of it; what changed or was added
// stays in the bucket, with the folder holding it, and the note names it.
TEST_F(ObjectStoreModelIntegration, AMoveOutDeletesOnlyWhatTheBucketStillHoldsAsDownloaded)
{
    // Ends in a space because each case appends the sentence that names what stayed.
    const QString arrivedDeleted = u"The originals of what arrived were deleted from the bucket. "_s;
    struct Case {
        const char* what;
        std::function<void()> change;
        QString note;
        QStringList stays; // the keys afterwards
    };
    // Another object of as many bytes in the place of "dir/b.txt", listed
    // with another time.
    const auto rewrite = [this] {
        // The time as the bucket lists it now, or nullopt when the listing fails or no longer
        // shows the object.
        const auto modified = [this]() -> std::optional<QDateTime> {
            if (const auto listed = helper->list(prefix + u"dir/"_s))
                for (const ObjectStoreEntry& entry : *listed)
                    if (entry.name == u"b.txt"_s)
                        return entry.modified;
            return std::nullopt;
        };
        // Put again until the listed time moves (the store may keep whole
        // seconds), without letting the job go on meanwhile.
        const std::optional<QDateTime> before = modified();
        const QDeadlineTimer deadline(vorelWaitMilliseconds(10000));
        // The new content has ten bytes like the old, so the size cannot give the change away. A
        // single put within the same listed second would leave the time alike as well, so it is
        // repeated until the time differs, for ten seconds at most.
        do
            put(u"dir/b.txt"_s, "BBBBBBBBBB");
        while (modified() == before && !deadline.hasExpired());
        EXPECT_NE(modified(), before);
    };
    // The two sentences tell apart what was downloaded and then differs ("changed") and what the
    // download never saw ("were added"). An object replaced by a folder counts as changed under
    // its old name "a.txt", while the key that stays is "a.txt/in.txt".
    const QList<Case> cases{
        {"nothing changes", [] {}, u"The objects were deleted from the bucket."_s, {}},
        {"an object grows", [this] { put(u"a.txt"_s, "aaaaaaaaaa and a line another client appended"); },
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: a.txt"_s, {u"a.txt"_s}},
        {"an object in the folder is rewritten with as many bytes", rewrite,
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: dir/b.txt"_s,
         {u"dir/b.txt"_s}},
        {"an object is replaced by a folder",
         [this] {
             ASSERT_TRUE(helper->deleteObject(prefix + u"a.txt"_s));
             put(u"a.txt/in.txt"_s, "in");
         },
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: a.txt"_s,
         {u"a.txt/in.txt"_s}},
        {"an object is added to the folder", [this] { put(u"dir/late.txt"_s, "late"); },
         arrivedDeleted + u"1 items were added while the move ran and stay where they are: dir/late.txt"_s,
         {u"dir/late.txt"_s}},
    };
    connectNow();
    const QString root = prefix;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index is raised here, so the first round works in "case-0/" in the bucket and in
        // "into-1" on the disk.
        prefix = root + u"case-%1/"_s.arg(index++);
        put(u"a.txt"_s, "aaaaaaaaaa");
        // Four files in all: "a.txt", "big.bin", "dir/b.txt" and "dir/c.txt". The signal handler
        // below waits for "4 of 4", so adding or removing one here means changing that text too.
        put(u"big.bin"_s, QByteArray(1 << 20, 'g'));
        put(u"dir/b.txt"_s, "bbbbbbbbbb");
        put(u"dir/c.txt"_s, "cccccccccc");
        model.go(prefix);
        waitIdle();
        const QString destination = TestHome::makeScratchFolder(u"into-%1"_s.arg(index));
        select({u"a.txt"_s, u"big.bin"_s, u"dir"_s});
        answers.queue = {0};
        model.download(QUrl::fromLocalFile(destination), true);
        // lastJob() and not waitForJob(): the handler has to be attached while the job still runs,
        // before the wait below lets it go on.
        std::shared_ptr<ProgressJob> job = lastJob();
        ASSERT_TRUE(job);
        bool changed = false;
        // The signal can arrive more than once with the same detail. The flag is set before the
        // change is made, so a signal raised in the meantime does not make it a second time.
        QObject::connect(job.get(), &ProgressJob::changed, job.get(), [&] {
            if (!changed && job->detail() == u"Downloading 4 of 4 files…"_s) {
                changed = true;
                c.change();
            }
        });
        job = waitForJob();
        ASSERT_TRUE(job);
        // Without this the case where nothing changes would still pass if the progress text no
        // longer matched and the handler never acted.
        EXPECT_TRUE(changed);
        // Leaving changed objects behind is not a failure; the note alone reports it.
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_EQ(job->note(), c.note);
        EXPECT_EQ(keys(), c.stays);
        // The local side is the same in each case, whatever happened in the bucket after the
        // fetch.
        EXPECT_EQ(storeEntriesOf(destination), (QStringList{u"a.txt"_s, u"big.bin"_s, u"dir"_s}));
        EXPECT_EQ(storeEntriesOf(destination + u"/dir"_s), (QStringList{u"b.txt"_s, u"c.txt"_s}));
        // Ten bytes is the content from before the change, also where the object has grown since.
        EXPECT_EQ(QFileInfo(destination + u"/a.txt"_s).size(), 10) << "what was fetched arrived";
    }
    prefix = root;
}

// Follows one folder through a complete move out: question, job texts, bucket, disk, journal,
// activity record and at last undo.
TEST_F(ObjectStoreModelIntegration, ACleanMoveOutDeletesTheFolderAndLogsItAsRemoteChange)
{
    put(u"clean/c.txt"_s, "c");
    // The trailing slash makes this a bare folder marker. The empty folder has to arrive on the
    // disk too, as the check on "clean" below shows.
    put(u"clean/sub/"_s, "");
    connectNow();
    const QString destination = TestHome::makeScratchFolder(u"into"_s);
    const QString into = QFileInfo(destination).fileName();
    const qsizetype recordsBefore = ActivityLog::shared().records().size();
    select({u"clean"_s});
    answers.queue = {0};
    model.download(QUrl::fromLocalFile(destination), true);
    EXPECT_EQ(answers.asked.last().message, u"Move 1 items from “"_s + config.displayName + u"” to “"_s + into + u"”?"_s)
        << "the question names the bucket the objects leave";
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(job->note(), u"The objects were deleted from the bucket."_s);
    // One item, the chosen folder, although it holds an object and a sub-folder.
    EXPECT_EQ(job->detail(), u"Downloaded 1 items to "_s + into);
    EXPECT_TRUE(keys(u"clean/"_s).isEmpty());
    EXPECT_EQ(storeEntriesOf(destination + u"/clean"_s), (QStringList{u"c.txt"_s, u"sub"_s}));
    EXPECT_EQ(storeEntriesOf(destination), QStringList{u"clean"_s}) << "no download folder is left";
    // A move that ended leaves no entry behind in the transfer journal.
    EXPECT_TRUE(transferJournal().entries().isEmpty());
    ASSERT_GT(ActivityLog::shared().records().size(), recordsBefore);
    // Copied before the undo below, and its second change is read only after it.
    const ActivityRecord record = ActivityLog::shared().records().last();
    EXPECT_EQ(job->shownTitle(), u"Move 1 items from "_s + config.displayName);
    EXPECT_EQ(record.originName, u"Move 1 items from "_s + config.displayName);
    ASSERT_EQ(record.changes.size(), 2);
    EXPECT_EQ(record.changes[0].kind, ActivityRecord::Change::Kind::copied);
    EXPECT_EQ(record.changes[0].from, config.displayName + u':' + prefix + u"clean"_s)
        << "the object's place, not the download folder";
    EXPECT_EQ(record.changes[0].to, destination + u"/clean"_s);
    // Undo puts the download in the Trash, never back into a hidden folder.
    UndoHistory& undo = FileUndo::shared().manager();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), u"Download"_s);
    undo.undo();
    EXPECT_TRUE(storeEntriesOf(destination).isEmpty());
    // The deletion is logged with the bare key, unlike the copy's origin, which has the
    // connection's name and a colon in front. The trailing slash marks a folder, and with nowhere
    // to go to `to` stays empty.
    EXPECT_EQ(record.changes[1].kind, ActivityRecord::Change::Kind::remote);
    EXPECT_EQ(record.changes[1].from, prefix + u"clean/"_s);
    EXPECT_EQ(record.changes[1].to, std::nullopt);
}

// A move whose walk passes something over (a folder it may not read, a link,
// a FIFO) uploads the rest and trashes only what arrived, keeping the folder
// with what stayed, names what stayed and leaves no trace of it in the
// bucket (no folder marker); a clean move trashes the whole folder. The cases run as a throwaway user, since root reads
// every folder.
// Runs the test `child` of this program as a throwaway user.
void runAsThrowawayStoreUser(const QString& child)
{
    VOREL_REQUIRE_SERVER("s3");
    ThrowawayUser user;
    // create() returns the reason it failed, and an empty string on success. Without the user the
    // case is skipped, since running it as root would prove nothing.
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const ProcessResult ran = user.rerun(child);
    const std::string output = QByteArray(ran.standardOutput + ran.standardError).toStdString();
    ASSERT_TRUE(ran.started) << "runuser could not be started";
    // The exit code is not enough: gtest also ends with 0 when the filter matches no test or the
    // test skips itself. Only the line saying that one test passed shows the child ran to its end.
    EXPECT_TRUE(QString::fromUtf8(ran.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(ran.exitCode, 0) << output;
}

// This suite uses no fixture, so the parent process neither connects nor seeds. The work is done
// by the DISABLED_ test named here, which an ordinary run passes over; the string has to match its
// suite and name exactly.
TEST(ObjectStoreModelAsUser, AMoveTrashesOnlyWhatArrivedWhenItsWalkLeftSomethingOut)
{
    runAsThrowawayStoreUser(u"ObjectStoreModelIntegration.DISABLED_MovesLeavingSomethingOut"_s);
}

// A download into a folder that takes no new entries names that folder,
// never the hidden download folder it could not make there: the queued
// download and the pane's own. Root writes into every folder.
TEST(ObjectStoreModelAsUser, ADownloadIntoAFolderThatTakesNoNewEntriesNamesThatFolder)
{
    runAsThrowawayStoreUser(u"ObjectStoreModelIntegration.DISABLED_ReadOnlyDestination"_s);
}

// An upload that stops at a file it may not read lists the folder again:
// what went up before it shows, and the next upload of the same names asks
// about the one taken instead of replacing it unasked.
TEST(ObjectStoreModelAsUser, AFailedUploadListsTheFolderAgain)
{
    runAsThrowawayStoreUser(u"ObjectStoreModelIntegration.DISABLED_UploadStoppedByAnUnreadableFile"_s);
}

// A move up whose originals the Trash refuses says why, after their names.
TEST(ObjectStoreModelAsUser, AMoveOutOfAFolderThatKeepsItsEntriesSaysWhyTheyStay)
{
    runAsThrowawayStoreUser(u"ObjectStoreModelIntegration.DISABLED_MoveOutOfAReadOnlyFolder"_s);
}

TEST_F(ObjectStoreModelIntegration, DISABLED_MoveOutOfAReadOnlyFolder)
{
    // Root is not bound by the folder's mode, so the Trash would take the files and the case would
    // fail for the wrong reason.
    ASSERT_NE(::geteuid(), 0u) << "root removes from closed folders";
    connectNow();
    const QString folder = local + u"/ro"_s;
    storeWriteFile(folder + u"/k1.txt"_s, "k1");
    storeWriteFile(folder + u"/k2.txt"_s, "k2");
    const QByteArray encoded = QFile::encodeName(folder);
    // 0555 lets the files be found and read but not taken out: removing an entry needs write
    // permission on the folder, not on the file. The upload half of the move therefore works and
    // the Trash half is refused.
    ASSERT_EQ(::chmod(encoded.constData(), 0555), 0);
    answers.queue = {0};
    model.upload({QUrl::fromLocalFile(folder + u"/k1.txt"_s), QUrl::fromLocalFile(folder + u"/k2.txt"_s)}, true);
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed) << "the move is not done";
    EXPECT_EQ(job->status().message,
              u"Uploaded, but these could not be moved to the Trash: k1.txt, k2.txt. You don’t have permission to add, "
              u"rename or delete items in the folder “"_s
                  + folder + u"”."_s);
    // Both objects stay in the bucket; the failed trashing does not undo the upload.
    EXPECT_EQ(keys(), (QStringList{u"k1.txt"_s, u"k2.txt"_s}));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/k1.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/k2.txt"_s));
    // Opened again so that the scratch folder can be removed later.
    ASSERT_EQ(::chmod(encoded.constData(), 0755), 0);
}

TEST_F(ObjectStoreModelIntegration, DISABLED_UploadStoppedByAnUnreadableFile)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads every file";
    connectNow();
    storeWriteFile(local + u"/a.txt"_s, "a");
    storeWriteFile(local + u"/b.txt"_s, "b");
    // Mode 0 on the second source: "a.txt" goes up before the upload reaches the file it cannot
    // open.
    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/b.txt"_s).constData(), 0), 0);
    const QList<QUrl> sources{QUrl::fromLocalFile(local + u"/a.txt"_s), QUrl::fromLocalFile(local + u"/b.txt"_s)};
    answers.queue = {0};
    model.upload(sources, false);
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked.last().buttons, (QStringList{u"Upload"_s, u"Cancel"_s}));
    const std::shared_ptr<ProgressJob> job = waitForJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed);
    // Seen through the helper, this is what really went up; the check on model.objects() below
    // then asks whether the pane knows of it.
    EXPECT_EQ(keys(), QStringList{u"a.txt"_s});
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    QStringList listed;
    for (const ObjectStoreEntry& entry : model.objects())
        listed.append(entry.name);
    EXPECT_EQ(listed, QStringList{u"a.txt"_s});

    // 2 is Cancel among Replace, Skip These and Cancel. The question is all that matters here, so
    // nothing more is sent.
    answers.queue = {2};
    model.upload(sources, false);
    // The second question in all, since `asked` still holds the one from the first upload.
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(answers.asked.last().buttons, (QStringList{u"Replace"_s, u"Skip These"_s, u"Cancel"_s}));
    EXPECT_EQ(answers.asked.last().informativeText,
              u"1 items already exist in the bucket. Replacing keeps the old objects in “.vorel-replaced” there.\na.txt"_s);
    EXPECT_EQ(fetch(u"a.txt"_s), "a");
    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/b.txt"_s).constData(), 0644), 0);
}

TEST_F(ObjectStoreModelIntegration, DISABLED_ReadOnlyDestination)
{
    ASSERT_NE(::geteuid(), 0u) << "root writes into closed folders";
    put(u"a.txt"_s, "a");
    connectNow();
    const QString ro = TestHome::makeScratchFolder(u"ro"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
    // One text for both ways of downloading. It names the folder the user picked, and both checks
    // compare it in full, so another path in its place would fail them.
    const QString refused = u"You don’t have permission to add, rename or delete items in the folder “"_s + ro + u"”."_s;
    {
        SCOPED_TRACE("the queued download");
        select({u"a.txt"_s});
        answers.queue = {0};
        model.download(QUrl::fromLocalFile(ro), false);
        const std::shared_ptr<ProgressJob> job = waitForJob();
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(refused));
    }
    {
        // No job is involved this time, so the refusal is found in the model's error and not in a
        // job's status.
        SCOPED_TRACE("the pane's own download");
        model.destinationFolder = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(ro)); };
        select({u"a.txt"_s});
        model.downloadSelection();
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        EXPECT_EQ(model.error(), std::optional<QString>(refused));
    }
    // Neither attempt may leave anything behind, a hidden folder included as far as the listing
    // shows it.
    EXPECT_TRUE(storeEntriesOf(ro).isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0755), 0);
}

// One folder to upload, always holding "a.txt" and "sub/b.txt", plus the odd items named here.
// `move` is on by default, because only the last case copies.
struct LeftOutCase {
    const char* what = "";
    QString folder{};      // the moved folder's name
    QStringList odd{};     // "private" (a closed folder holding secret.txt), "link", "pipe"
    bool move = true;
    QString note{};
    QStringList keys{};    // below the folder in the bucket afterwards
};

TEST_F(ObjectStoreModelIntegration, DISABLED_MovesLeavingSomethingOut)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads closed folders";
    connectNow();
    // The Trash of the test's own home, read directly so that the check does not depend on what
    // the job reports.
    const QString trash = TestHome::path() + u"/.local/share/Trash/files"_s;
    // The same two keys are expected in every case: what is left out adds neither an object nor a
    // folder marker.
    const QStringList plain{u"a.txt"_s, u"sub/b.txt"_s};
    const QList<LeftOutCase> cases{
        {.what = "a clean move",
         .folder = u"clean"_s,
         .note = u"The originals were moved to the Trash."_s,
         .keys = plain},
        {.what = "a folder it may not read",
         .folder = u"closed"_s,
         .odd = {u"private"_s},
         .note = u"The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay where they are: closed/private"_s,
         .keys = plain},
        {.what = "a link",
         .folder = u"linked"_s,
         .odd = {u"link"_s},
         .note = u"The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay where they are: linked/link"_s,
         .keys = plain},
        {.what = "a FIFO",
         .folder = u"piped"_s,
         .odd = {u"pipe"_s},
         .note = u"The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay where they are: piped/pipe"_s,
         .keys = plain},
        {.what = "all three",
         .folder = u"proj"_s,
         .odd = {u"private"_s, u"link"_s, u"pipe"_s},
         .note = u"The originals of what arrived were moved to the Trash. 3 items were not uploaded and stay where "
                 u"they are: proj/link, proj/pipe, proj/private"_s,
         .keys = plain},
        {.what = "a copy names them too",
         .folder = u"copied"_s,
         .odd = {u"link"_s, u"pipe"_s},
         .move = false,
         .note = u"2 items were not uploaded: copied/link, copied/pipe"_s,
         .keys = plain},
    };
    for (const LeftOutCase& test : cases) {
        SCOPED_TRACE(test.what);
        const QString folder = local + u'/' + test.folder;
        storeWriteFile(folder + u"/a.txt"_s, "a");
        storeWriteFile(folder + u"/sub/b.txt"_s, "b");
        if (test.odd.contains(u"private"_s)) {
            // Written before the folder is closed; with mode 0 on it the file could not be made.
            storeWriteFile(folder + u"/private/secret.txt"_s, "secret");
            ASSERT_EQ(::chmod(QFile::encodeName(folder + u"/private"_s).constData(), 0), 0);
        }
        if (test.odd.contains(u"link"_s)) {
            ASSERT_TRUE(QFile::link(u"a.txt"_s, folder + u"/link"_s));
        }
        if (test.odd.contains(u"pipe"_s)) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/pipe"_s).constData(), 0644), 0);
        }
        const QStringList before = storeEntriesOf(folder);
        // The cases share one Trash, so only names that are new since this point belong to the
        // current case.
        const QStringList trashBefore = storeEntriesOf(trash);

        answers.queue = {0};
        model.upload({QUrl::fromLocalFile(folder)}, test.move);
        const auto job = waitForJob();
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_EQ(job->note(), test.note);
        QStringList expected;
        for (const QString& key : test.keys)
            expected.append(test.folder + u'/' + key);
        EXPECT_EQ(keys(test.folder + u'/'), expected);
        EXPECT_EQ(fetch(test.folder + u"/sub/b.txt"_s), "b");
        // A move trashes what arrived: the whole folder, or, when it holds
        // something left out, what arrived inside it, and the folder stays
        // with what was left out.
        const bool trashed = test.move && test.odd.isEmpty();
        EXPECT_EQ(QFileInfo::exists(folder), !trashed);
        // Compared by original path, because several cases trash an "a.txt" and the Trash has to
        // store them under different names.
        QStringList trashedNow; // the original paths of what this case put in the Trash
        for (const QString& name : storeEntriesOf(trash))
            if (!trashBefore.contains(name))
                if (const auto entry = Trash::entry(QFile::encodeName(trash + u'/' + name)))
                    trashedNow.append(QFile::decodeName(entry->originalPath));
        trashedNow.sort();
        if (trashed)
            EXPECT_EQ(trashedNow, QStringList{folder});
        else if (test.move)
            EXPECT_EQ(trashedNow, (QStringList{folder + u"/a.txt"_s, folder + u"/sub"_s}));
        else
            EXPECT_EQ(trashedNow, QStringList{});
        if (!test.move) {
            EXPECT_EQ(storeEntriesOf(folder), before) << "everything stays in place";
        } else if (!trashed) {
            // For "proj" the folder held a.txt, link, pipe, private and sub; without the two that
            // arrived, link, pipe and private must remain.
            QStringList left = before;
            left.removeAll(u"a.txt"_s);
            left.removeAll(u"sub"_s);
            EXPECT_EQ(storeEntriesOf(folder), left) << "what was left out stays in place";
        }
        // The folder is opened again to look inside: the closed folder has to be in its old place
        // with its file unchanged. It also lets the scratch folder be removed afterwards.
        if (test.odd.contains(u"private"_s)) {
            ::chmod(QFile::encodeName(folder + u"/private"_s).constData(), 0755);
            QFile secret(folder + u"/private/secret.txt"_s);
            EXPECT_TRUE(secret.open(QIODevice::ReadOnly));
            EXPECT_EQ(secret.readAll(), "secret");
        }
    }
}

} // namespace
