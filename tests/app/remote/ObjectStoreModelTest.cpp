// The object-store browser model without a real store: its texts, the name
// and key rules, the local walk, the form's checks and saved connections,
// and, against a scripted S3 server on loopback, the history and the
// browser's download of keys a real server cannot hold.
#include "app/remote/ObjectStoreModel.h"

#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/TransferJournal.h"
#include "tests/app/remote/ObjectStoreTestFiles.h"
#include "tests/support/FakeS3Server.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Request = FakeS3Server::Request;
using Response = FakeS3Server::Response;

// Each row pairs an error with the whole sentence the user reads. What decides the sentence is the
// detail inside the error, such as the network code, the name of the bad setting or the service's
// code, so one kind of error appears in several rows.
TEST(ObjectStoreModelTexts, WordsEveryError)
{
    struct Case {
        ObjectStoreError error;
        QString text;
    };
    // The raw network text "t" must not show up where a code has its own sentence; only the TLS
    // row passes its detail on. Server errors prefer the code to the message: 503 with "SlowDown"
    // and "Reduce" shows SlowDown, 500 with only "Broken" shows Broken, and 500 with neither shows
    // a question mark. The skewed clock has its own wording, which asks for another remedy than a
    // plain refusal of access.
    const QList<Case> cases{
        {ObjectStoreError::network(u"t"_s, QNetworkReply::TemporaryNetworkFailureError),
         u"You appear to be offline. Check your internet connection."_s},
        {ObjectStoreError::network(u"t"_s, QNetworkReply::TimeoutError), u"The server did not answer in time. Try again."_s},
        {ObjectStoreError::network(u"t"_s, QNetworkReply::HostNotFoundError),
         u"Could not reach the server. Check the endpoint, account ID or region."_s},
        {ObjectStoreError::network(u"t"_s, QNetworkReply::ConnectionRefusedError),
         u"Could not reach the server. Check the endpoint, account ID or region."_s},
        {ObjectStoreError::network(u"TLS broke"_s, QNetworkReply::SslHandshakeFailedError),
         u"Could not reach the server: TLS broke"_s},
        {ObjectStoreError::invalidConfiguration(u"endpoint must use https"_s), u"The endpoint must start with https://."_s},
        {ObjectStoreError::invalidConfiguration(u"prefix"_s),
         u"This name is not valid for cloud storage (at most 1,024 bytes)."_s},
        {ObjectStoreError::invalidConfiguration(u"expires"_s), u"The connection settings are not valid."_s},
        {ObjectStoreError::server(403, u"RequestTimeTooSkewed"_s, u"m"_s),
         u"Your computer's clock is off. Fix the date and time in the system settings and try again."_s},
        {ObjectStoreError::server(503, u"SlowDown"_s, u"Reduce"_s),
         u"The storage service answered with an error (503): SlowDown"_s},
        {ObjectStoreError::server(500, std::nullopt, u"Broken"_s),
         u"The storage service answered with an error (500): Broken"_s},
        {ObjectStoreError::server(500), u"The storage service answered with an error (500): ?"_s},
        {ObjectStoreError::unauthorized(),
         u"Access denied. Check the access key ID and secret access key, and that they may use this bucket."_s},
        {ObjectStoreError::notFound(), u"Bucket or folder not found. Check the bucket name and the region or account ID."_s},
        {ObjectStoreError::invalidResponse(u"k"_s), u"The storage service sent an answer that could not be read."_s},
        {ObjectStoreError::cancelled(), u"Cancelled"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectStoreModel::message(c.error), c.text) << c.text.toStdString();
}

TEST(ObjectStoreModelNames, PrefixesKeysAndNames)
{
    // Going up drops the last part and keeps the slash before it. The top is its own parent, and a
    // doubled slash counts as one step, so "a//b/" leads to "a/" and not to "a//".
    const QList<std::pair<QString, QString>> parents{
        {u"a/b/"_s, u"a/"_s}, {u"a/"_s, u""_s}, {u""_s, u""_s}, {u"a//b/"_s, u"a/"_s}};
    for (const auto& [prefix, parent] : parents)
        EXPECT_EQ(ObjectStoreModel::parentPrefix(prefix), parent) << prefix.toStdString();

    const QUrl folder = QUrl::fromLocalFile(u"/tmp/into"_s);
    // The part of the key after "photos/" is appended to the folder. An empty expected path means
    // the key is refused: it has an empty, "." or ".." part or a null character, lies outside the
    // prefix, or is the prefix itself. One closing slash is allowed and dropped, as for
    // "photos/2024/".
    const QList<std::pair<QString, QString>> keys{
        {u"photos/2024/a.jpg"_s, u"/tmp/into/2024/a.jpg"_s},
        {u"photos/2024/"_s, u"/tmp/into/2024"_s},
        {u"photos/a:b.txt"_s, u"/tmp/into/a:b.txt"_s},
        {u"photos//a.jpg"_s, {}},
        {u"photos/../a.jpg"_s, {}},
        {u"photos/./a.jpg"_s, {}},
        {u"photos/"_s, {}},
        {u"photos/a"_s + QChar(0) + u"b"_s, {}},
        {u"other/a.jpg"_s, {}},
    };
    for (const auto& [key, path] : keys) {
        const std::optional<QUrl> local = ObjectStoreModel::localURL(key, u"photos/"_s, folder);
        // A refusal and an empty path compare equal here, because a null QString equals an empty
        // one.
        EXPECT_EQ(local ? local->toLocalFile() : QString(), path) << key.toStdString();
    }

    // Trimming comes before the checks, so " . " is refused as "." while the blank inside "New
    // Folder" stays. An empty expected name means refused.
    const QList<std::pair<QString, QString>> names{
        {u"  New Folder \n"_s, u"New Folder"_s}, {u"a/b"_s, {}}, {u" . "_s, {}}, {u".."_s, {}}, {u"  "_s, {}}};
    for (const auto& [typed, name] : names)
        EXPECT_EQ(ObjectStoreModel::validatedName(typed).value_or(QString()), name) << typed.toStdString();
}

// Builds one tree on disk that holds every kind of item the walk must tell apart, then walks
// single items of it. Nothing is sent; only the planned steps and the list of items left out are
// compared.
TEST(ObjectStoreModelWalk, TurnsLocalItemsIntoUploadSteps)
{
    const QString root = TestHome::makeScratchFolder(u"walk"_s);
    using Job = ObjectStoreModel::UploadJob;
    auto url = [&](const QString& relative) { return QUrl::fromLocalFile(root + u'/' + relative); };

    QDir().mkpath(root + u"/Empty"_s);
    storeWriteFile(root + u"/F/a.txt"_s);
    storeWriteFile(root + u"/F/.hidden"_s);
    storeWriteFile(root + u"/F/.DS_Store"_s);
    // Holds nothing, so it needs a folder step of its own; no file key would otherwise make it
    // appear in the store.
    QDir().mkpath(root + u"/F/sub"_s);
    QDir().mkpath(root + u"/outside"_s);
    storeWriteFile(root + u"/outside/secret.txt"_s);
    // A link to a folder beside F. Following it would upload outside/secret.txt, which is not part
    // of what was dropped.
    QFile::link(root + u"/outside"_s, root + u"/F/linked"_s);
    storeWriteFile(root + u"/OnlyJunk/.DS_Store"_s);
    QFile::link(root + u"/F/a.txt"_s, root + u"/OnlyJunk/alias"_s);
    storeWriteFile(root + u"/Nested/inner/.DS_Store"_s);
    storeWriteFile(root + u"/.DS_Store"_s);
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the walk
    // has to recognise it by its type and leave it alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/F/pipe"_s).constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/pipe"_s).constData(), 0644), 0);
    // Unlike the missing source "gone", this link exists as an item itself, so it must be reported
    // as left out although its target does not exist.
    QFile::link(root + u"/nowhere"_s, root + u"/dangling"_s);

    struct Case {
        const char* what;
        QString source;
        QString prefix;
        QList<Job> jobs;
        // Paths as the user would know them, starting with the name of the dropped item. Skipped
        // .DS_Store files are not reported here.
        QStringList leftOut{};
    };
    // A folder gets its own step only when no file below it carries its name: F has none, Empty
    // has one. OnlyJunk still becomes a folder, while Nested, whose only content is a sub-folder
    // of .DS_Store, yields nothing. A .DS_Store dropped by itself is uploaded, because the user
    // picked it. Jobs are compared in order, so the walk must be sorted.
    const QList<Case> cases{
        {"an empty folder", u"Empty"_s, u"docs/"_s, {Job::ofFolder(u"docs/Empty/"_s)}},
        {"hidden files go; .DS_Store, links and a FIFO do not",
         u"F"_s,
         u""_s,
         {Job::ofFile(url(u"F/.hidden"_s), u"F/.hidden"_s), Job::ofFile(url(u"F/a.txt"_s), u"F/a.txt"_s),
          Job::ofFolder(u"F/sub/"_s)},
         {u"F/linked"_s, u"F/pipe"_s}},
        {"only .DS_Store and links", u"OnlyJunk"_s, u""_s, {Job::ofFolder(u"OnlyJunk/"_s)}, {u"OnlyJunk/alias"_s}},
        {"a sub-folder of .DS_Store alone", u"Nested"_s, u""_s, {}},
        {"a .DS_Store dropped by itself", u".DS_Store"_s, u"p/"_s, {Job::ofFile(url(u".DS_Store"_s), u"p/.DS_Store"_s)}},
        {"a source that is gone", u"gone"_s, u""_s, {}},
        {"a FIFO dropped by itself", u"pipe"_s, u""_s, {}, {u"pipe"_s}},
        {"a link to nothing dropped by itself", u"dangling"_s, u""_s, {}, {u"dangling"_s}},
    };
    for (const Case& c : cases) {
        // Starts with an old entry, so the comparison fails if the walk appends to the caller's
        // list instead of replacing its content.
        QStringList leftOut{u"stale"_s};
        EXPECT_EQ(ObjectStoreModel::uploadJobs({url(c.source)}, c.prefix, &leftOut), c.jobs) << c.what;
        EXPECT_EQ(leftOut, c.leftOut) << c.what;
    }
}

// The keyring as a table in memory.
class ObjectStoreModelForm : public ::testing::Test {
protected:
    // Replaces the backend shared by the whole process. Each function answers before it returns,
    // which lets the tests look at the table right after a save without waiting.
    void SetUp() override
    {
        ObjectStoreKeychain::Backend& backend = ObjectStoreKeychain::backend();
        backend.read = [this](const QString& account, QObject*, const auto& answer) {
            // An account that is not in the table answers with no value, which is different from
            // an empty secret.
            answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
        };
        backend.write = [this](const QString& account, const QString& secret, QObject*, const auto& done) {
            // A refused write leaves the table as it was and reports false, so an earlier secret
            // of the account would survive.
            if (!refuseWrites)
                keyring.insert(account, secret);
            done(!refuseWrites);
        };
        backend.remove = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(account);
            done(true);
        };
    }
    // The installed functions hold a pointer to this fixture, so they must be gone before it is
    // destroyed.
    void TearDown() override { ObjectStoreKeychain::resetBackend(); }

    // A form that passes the checks for S3. The region keeps the form's default. The secret has
    // blanks and a line break around it so that a test can see them trimmed, and the endpoint has
    // no scheme.
    static ObjectStoreForm filledForm(const QString& bucket)
    {
        ObjectStoreForm form;
        form.provider = ObjectStoreConfig::Provider::Custom;
        form.endpoint = u"store.example"_s;
        form.bucket = bucket;
        form.accessKeyID = u"AK"_s;
        form.secret = u" typed \n"_s;
        return form;
    }

    // Secrets by account name, as ObjectStoreKeychain::account derives it from a saved connection.
    QHash<QString, QString> keyring;
    bool refuseWrites = false;
};

TEST_F(ObjectStoreModelForm, CanConnectNeedsTheFlavoursFields)
{
    struct Case {
        const char* what;
        ObjectStoreFlavor flavor;
        bool advanced;
        std::function<void(ObjectStoreForm&)> change;
        bool expected;
    };
    // This check only looks for empty fields: a bucket of one blank passes here, and the finer
    // rules are left to connect(). The endpoint counts only with the advanced option on, and R2
    // asks for an account ID where S3 asks for a region.
    const QList<Case> cases{
        {"all filled", ObjectStoreFlavor::s3, false, [](ObjectStoreForm&) {}, true},
        {"empty endpoint ignored without advanced", ObjectStoreFlavor::s3, false,
         [](ObjectStoreForm& f) { f.endpoint.clear(); }, true},
        {"empty endpoint with advanced", ObjectStoreFlavor::s3, true, [](ObjectStoreForm& f) { f.endpoint.clear(); },
         false},
        {"blank fields count as filled", ObjectStoreFlavor::s3, false, [](ObjectStoreForm& f) { f.bucket = u" "_s; },
         true},
        {"no secret", ObjectStoreFlavor::s3, false, [](ObjectStoreForm& f) { f.secret.clear(); }, false},
        {"no region", ObjectStoreFlavor::s3, false, [](ObjectStoreForm& f) { f.region.clear(); }, false},
        {"r2 without account", ObjectStoreFlavor::r2, false, [](ObjectStoreForm&) {}, false},
        {"r2 with account, no region", ObjectStoreFlavor::r2, false,
         [](ObjectStoreForm& f) {
             f.accountID = u"acc"_s;
             f.region.clear();
         },
         true},
    };
    for (const Case& c : cases) {
        ObjectStoreModel model;
        ObjectStoreForm form = filledForm(u"b"_s);
        c.change(form);
        model.setForm(form);
        model.setAdvancedEndpoint(c.advanced);
        EXPECT_EQ(model.canConnect(c.flavor), c.expected) << c.what;
    }
}

// One run of saves, edits and removals on the same model. Each step starts from the list and
// keyring the step before left, so the order matters.
TEST_F(ObjectStoreModelForm, SavingAndEditingKeepRecentsAndKeyringInStep)
{
    ObjectStoreModel model;
    model.setForm(filledForm(u"old"_s));
    // No value means the connection was saved; otherwise the result is the text to show.
    EXPECT_EQ(model.saveSite(), std::nullopt);
    ASSERT_EQ(model.recents().size(), 1);
    const ObjectStoreConfig old = model.recents().first();
    EXPECT_EQ(keyring.value(ObjectStoreKeychain::account(old)), u"typed"_s) << "trimmed";
    // The stored list is searched as raw bytes, so the secret would be found under whatever field
    // it had been written.
    EXPECT_FALSE(UserDefaults::standard().dataValue(ObjectStoreRecents::defaultsKey)->contains("typed"));

    // Same identity, new secret: overwritten in place.
    ObjectStoreForm same = filledForm(u"old"_s);
    same.secret = u"second"_s;
    same.startPrefix = u"p"_s;
    model.setForm(same);
    // Passing the connection being edited makes this a replacement. The list therefore stays at
    // one entry.
    EXPECT_EQ(model.saveSite(old), std::nullopt);
    ASSERT_EQ(model.recents().size(), 1);
    // The typed "p" gets its closing slash, as prefixes need in order to name a folder.
    EXPECT_EQ(model.recents().first().startPrefix, u"p/"_s);
    EXPECT_EQ(keyring.value(ObjectStoreKeychain::account(old)), u"second"_s);

    // A new bucket without a secret: the old item goes, the new gets none.
    ObjectStoreForm moved = filledForm(u"new"_s);
    moved.secret.clear();
    model.setForm(moved);
    // The bucket is part of what identifies a connection, so this edit changes the identity, and
    // the secret "second" must not stay behind under the old one.
    EXPECT_EQ(model.saveSite(model.recents().first()), std::nullopt);
    ASSERT_EQ(model.recents().size(), 1);
    EXPECT_EQ(model.recents().first().bucket, u"new"_s);
    EXPECT_TRUE(keyring.isEmpty());
    // What the model holds in memory and what a fresh load reads must be the same list.
    EXPECT_EQ(ObjectStoreRecents::load(), model.recents());

    // An invalid form saves nothing.
    ObjectStoreForm bad = filledForm(u"x"_s);
    bad.endpoint.clear();
    model.setForm(bad);
    EXPECT_EQ(model.saveSite(), u"The endpoint is not a valid address."_s);
    EXPECT_EQ(model.recents().size(), 1);

    // A refusing keyring still saves the connection, and its answer is told.
    refuseWrites = true;
    model.setForm(filledForm(u"third"_s));
    QObject receiver;
    std::optional<QString> unsaved;
    // The save itself succeeds, so the return value stays empty; the keyring's refusal arrives
    // separately through the callback.
    EXPECT_EQ(model.saveSite(std::nullopt, &receiver, [&unsaved](const QString& text) { unsaved = text; }),
              std::nullopt);
    EXPECT_EQ(unsaved, u"Saved, but the secret key could not be saved in the keyring."_s);
    // The newest connection stands first, so "new" is now second.
    EXPECT_EQ(model.recents().first().bucket, u"third"_s);

    // Using and forgetting a saved connection.
    refuseWrites = false;
    // The refused write left no secret for this connection, so one is put in by hand for useRecent
    // to find.
    keyring.insert(ObjectStoreKeychain::account(model.recents().first()), u"kept"_s);
    // Empties the form first, so the bucket and the secret checked below can only come from the
    // saved connection.
    model.setForm({});
    model.useRecent(model.recents().first());
    EXPECT_EQ(model.form().bucket, u"third"_s);
    EXPECT_EQ(model.form().secret, u"kept"_s);
    model.forget(model.recents().first());
    // Only "new" remains. It never had a secret, so an empty keyring shows that the forgotten
    // connection's secret went with it.
    EXPECT_EQ(model.recents().size(), 1);
    EXPECT_TRUE(keyring.isEmpty());
}

TEST_F(ObjectStoreModelForm, FormErrorsStartNothing)
{
    ObjectStoreModel model;
    ObjectStoreForm form = filledForm(u"b"_s);
    // Not empty, but nothing is left of it after trimming.
    form.secret = u"  "_s;
    model.setForm(form);
    model.connect();
    EXPECT_EQ(model.error(), u"Enter the secret access key."_s);
    // Checked without waiting: the form is refused before any request begins.
    EXPECT_FALSE(model.isBusy());

    form = filledForm(u"has space"_s);
    model.setForm(form);
    // Connecting with a flavour overrides the Custom provider set in the form, and the form keeps
    // the change even though the bucket name is then refused.
    model.connect(ObjectStoreFlavor::s3);
    EXPECT_EQ(model.form().provider, ObjectStoreConfig::Provider::AwsS3) << "the flavour sets the provider";
    EXPECT_EQ(model.error(), u"Enter the bucket name (without slashes or spaces)."_s);
    EXPECT_FALSE(model.isBusy());
    // A connection that fails the form's checks is not remembered.
    EXPECT_TRUE(model.recents().isEmpty());
}

// A scripted store: "/" delimited listings give the folders named in
// `folders`, recursive ones the keys of `objects`, and a GET of a key its body.
class ObjectStoreModelFake : public ::testing::Test {
protected:
    // Points the form at the local server. Keyring writes succeed but are not kept, since these
    // tests never read a secret back.
    void SetUp() override
    {
        ObjectStoreKeychain::backend().write = [](const QString&, const QString&, QObject*, const auto& done) {
            done(true);
        };
        server.respond([this](const Request& request) { return answer(request); });
        ObjectStoreForm form;
        form.provider = ObjectStoreConfig::Provider::Custom;
        form.endpoint = u"http://127.0.0.1:"_s + QString::number(server.port());
        form.bucket = u"bucket"_s;
        form.accessKeyID = u"AK"_s;
        form.secret = u"secret"_s;
        model.setForm(form);
    }
    void TearDown() override { ObjectStoreKeychain::resetBackend(); }

    // The order of the checks matters: a listing told to fail comes first, then the slow prefix,
    // then ordinary listings, and only then requests for single objects. The lock covers the whole
    // answer, so a test that changes these fields while requests may run must take it too.
    Response answer(const Request& request)
    {
        const QUrl url(QString::fromLatin1(request.target));
        const QUrlQuery query(url);
        std::lock_guard lock(mutex);
        // Only delimited listings fail, the kind used for browsing. The empty body leaves the
        // model no code or message to show.
        if (failListings && query.hasQueryItem(u"delimiter"_s))
            return Response{500, {}};
        if (query.queryItemValue(u"prefix"_s, QUrl::FullyDecoded) == u"slow/"_s)
            return Response{200, {}, true};
        if (query.hasQueryItem(u"list-type"_s)) {
            const QString prefix = query.queryItemValue(u"prefix"_s, QUrl::FullyDecoded);
            QByteArray body = "<ListBucketResult><Name>bucket</Name>";
            // Delimited listings give folders and no objects. A request that has max-keys but no
            // delimiter falls through both branches and gets a valid, empty listing.
            if (query.hasQueryItem(u"delimiter"_s)) {
                // Only direct children count: what follows the prefix must hold one slash and more
                // than that slash. With "a/", "a/b/" and "c/", the top lists "a/" and "c/", while
                // the prefix "a/" lists "a/b/" and not itself.
                for (const QString& folder : folders)
                    if (folder.startsWith(prefix) && folder.mid(prefix.size()).count(u'/') == 1
                        && folder.size() > prefix.size() + 1)
                        body += "<CommonPrefixes><Prefix>" + folder.toUtf8() + "</Prefix></CommonPrefixes>";
            } else if (!query.hasQueryItem(u"max-keys"_s)) {
                for (auto it = objects.cbegin(); it != objects.cend(); ++it)
                    if (it.key().startsWith(prefix))
                        body += "<Contents><Key>" + it.key().toUtf8() + "</Key><Size>"
                            + QByteArray::number(it.value().size()) + "</Size></Contents>";
            }
            // Says that there are no more pages, so one request completes each listing.
            return Response{200, body + "<IsTruncated>false</IsTruncated></ListBucketResult>"};
        }
        // The bucket is the first part of the path: "/bucket/photos/a.txt" gives the key
        // "photos/a.txt".
        const QString key = url.path(QUrl::FullyDecoded).mid(QStringLiteral("/bucket/").size());
        // This failure carries a code, so its message ends in "InternalError". A failing GET has
        // no body, and its message ends in a question mark.
        if (request.method == "PUT" && key == failingKey)
            return Response{500, "<Error><Code>InternalError</Code><Message>Broken</Message></Error>"};
        if (request.method == "PUT" && key == cutKey) // the answer breaks off: the connection is lost
            return Response{200, QByteArray(64, 'x'), false, 0};
        if (request.method == "PUT") {
            // Kept, so that a test can read what was uploaded.
            objects.insert(key, request.body);
            return Response{200, {}};
        }
        if (request.method == "GET" && key == failingKey)
            return Response{500, {}};
        if (request.method == "GET" && objects.contains(key))
            return Response{200, objects.value(key)};
        return Response{404, {}};
    }

    // A failed assertion here only leaves this helper; the calling test goes on unless it checks
    // for that itself.
    void connectNow()
    {
        model.connect();
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
    }

    // Uploads (or moves up) new files of these names, made in `local`,
    // through the operation queue, answering its question with the first
    // button, and waits for the job to end.
    void sendToEnd(const QString& local, const QStringList& names, bool move, std::shared_ptr<ProgressJob>& job)
    {
        ObjectStoreQueue::install();
        QList<QUrl> sources;
        for (const QString& name : names) {
            // Each file's content is its own name, which lets a test recognise the body that
            // arrived.
            storeWriteFile(local + u'/' + name, name.toUtf8());
            sources.append(QUrl::fromLocalFile(local + u'/' + name));
        }
        model.alertPresenter = [](const Alert&) { return 0; };
        model.upload(sources, move);
        const auto& jobs = OperationCenter::shared().progressJobs();
        ASSERT_FALSE(jobs.isEmpty());
        // The list of jobs is shared by the whole process and may hold earlier ones; the last is
        // the one just started.
        job = jobs.last();
        VOREL_WAIT_UNTIL(!job->isRunning() && !model.isBusy(), 30000);
    }

    FakeS3Server server;
    std::mutex mutex;
    // Whole prefixes with their closing slash. Parents must be listed as well, since none are
    // derived from deeper folders or from objects.
    QStringList folders;
    // Bodies by key. A key that ends in a slash with an empty body stands for a folder.
    QMap<QString, QByteArray> objects;
    bool failListings = false;
    QString failingKey;
    QString cutKey;
    // Declared last and so destroyed first, while the server it talks to still exists.
    ObjectStoreModel model;
};

TEST_F(ObjectStoreModelFake, HistoryMovesOnlyWithListingsThatSucceed)
{
    folders = {u"a/"_s, u"a/b/"_s, u"c/"_s};
    connectNow();
    auto goAndWait = [this](const std::function<void()>& step) {
        step();
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    };
    goAndWait([&] { model.go(u"a/"_s); });
    goAndWait([&] { model.go(u"a/b/"_s); });
    goAndWait([&] { model.goBack(); });
    EXPECT_EQ(model.prefix(), u"a/"_s);
    // After "", "a/" and "a/b/", going back moves "a/b/" to the forward side and leaves only the
    // top behind.
    EXPECT_EQ(model.backStack(), QStringList{u""_s});
    EXPECT_EQ(model.forwardStack(), QStringList{u"a/b/"_s});
    ASSERT_EQ(model.objects().size(), 1);
    model.setSelection({model.objects().first().key});
    goAndWait([&] { model.reload(); });
    EXPECT_EQ(model.forwardStack(), QStringList{u"a/b/"_s}) << "a reload adds no history";
    EXPECT_TRUE(model.selection().isEmpty()) << "a reload clears the selection";

    {
        std::lock_guard lock(mutex);
        failListings = true;
    }
    // The listing fails, so the prefix and both stacks must stay as they were and only the error
    // changes. Moving the history before the answer came would lose the place the user is still
    // in.
    goAndWait([&] { model.goBack(); });
    EXPECT_EQ(model.prefix(), u"a/"_s);
    EXPECT_EQ(model.backStack(), QStringList{u""_s});
    EXPECT_EQ(model.forwardStack(), QStringList{u"a/b/"_s});
    EXPECT_EQ(model.error(), u"The storage service answered with an error (500): ?"_s);
    {
        std::lock_guard lock(mutex);
        failListings = false;
    }
    goAndWait([&] { model.go(u"c/"_s); });
    EXPECT_TRUE(model.forwardStack().isEmpty()) << "going elsewhere drops the forward history";
    // The failed step back left no trace: "a/" is added behind the top as if it had not been
    // tried.
    EXPECT_EQ(model.backStack(), (QStringList{u""_s, u"a/"_s}));

    goAndWait([&] { model.goUp(); });
    EXPECT_EQ(model.prefix(), QString());
    EXPECT_FALSE(model.canGoUp());
    model.goUp();
    EXPECT_FALSE(model.isBusy()) << "nothing above the top";
}

TEST_F(ObjectStoreModelFake, DownloadSkipsKeysWithoutASafePathAndKeepsBothNames)
{
    ObjectStoreQueue::install();
    folders = {u"photos/"_s};
    // The key "photos/" is the selected folder itself and has no path below it, yet it must not
    // count as skipped. "photos/a//b" has an empty part and is the one key reported, and
    // "photos/empty/" must arrive as an empty folder.
    objects = {{u"photos/"_s, {}},
               {u"photos/a.txt"_s, "A"},
               {u"photos/a//b"_s, "B"},
               {u"photos/empty/"_s, {}},
               {u"photos/2024/c.txt"_s, "C"}};
    connectNow();
    const QString destination = TestHome::makeScratchFolder(u"downloads"_s);
    // Makes the name "photos" already taken, so the download has to arrive beside it under another
    // name instead of merging into it.
    storeWriteFile(destination + u"/photos/mine.txt"_s, "mine");
    model.destinationFolder = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(destination)); };
    model.setSelection({u"photos/"_s});
    model.downloadSelection();
    VOREL_WAIT_UNTIL(!model.isBusy() && !OperationCenter::shared().isBusy(), 30000);
    // Waits for the result on disk as well, and not only for the model and the operations to
    // report that they are done.
    VOREL_WAIT_UNTIL(storeEntriesOf(destination).size() == 2, 30000);

    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.status(), u"1 items were skipped because their names are not safe to save: photos/a//b"_s);
    const QStringList arrived = storeEntriesOf(destination);
    ASSERT_EQ(arrived.size(), 2) << arrived.join(u", "_s).toStdString();
    EXPECT_EQ(arrived.first(), u"photos"_s);
    // The new folder's name is read from the disk instead of being assumed; it only has to sort
    // after "photos".
    const QString other = destination + u'/' + arrived.last();
    EXPECT_EQ(storeEntriesOf(destination + u"/photos"_s), QStringList{u"mine.txt"_s}) << "nothing replaced";
    EXPECT_EQ(storeEntriesOf(other), (QStringList{u"2024"_s, u"a.txt"_s, u"empty"_s}));
    EXPECT_EQ(storeEntriesOf(other + u"/empty"_s), QStringList());
    EXPECT_EQ(storeEntriesOf(other + u"/2024"_s), QStringList{u"c.txt"_s});
    // No unfinished transfer may stay on record once the download has ended.
    EXPECT_TRUE(transferJournal().entries().isEmpty());
}

TEST_F(ObjectStoreModelFake, ACancelledOperationWritesNothing)
{
    folders = {u"slow/"_s, u"c/"_s};
    connectNow();
    model.go(u"slow/"_s);
    ASSERT_TRUE(model.isBusy());
    model.go(u"c/"_s); // takes over: the slow listing is cancelled
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    EXPECT_EQ(model.prefix(), u"c/"_s);
    EXPECT_EQ(model.error(), std::nullopt);
    // Only the top is behind "c/": the abandoned "slow/" was never entered, so it must not appear
    // in the history.
    EXPECT_EQ(model.backStack(), QStringList{u""_s});

    model.go(u"slow/"_s);
    ASSERT_TRUE(model.isBusy());
    model.cancel();
    // Cancelling takes effect at once, without waiting for the request to end.
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.status(), u"Cancelled"_s);
    // Once the aborted request's work has ended and its result was delivered:
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // Delivers whatever the ended work had queued. The checks are repeated after it because a late
    // result would overwrite the prefix, status or error only now.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.prefix(), u"c/"_s);
    EXPECT_EQ(model.status(), u"Cancelled"_s);
    EXPECT_EQ(model.error(), std::nullopt);
}

TEST_F(ObjectStoreModelFake, AFailedObjectIsNamedAndTheOthersArriveWithNothingLeftBehind)
{
    ObjectStoreQueue::install();
    folders = {u"photos/"_s};
    objects = {{u"photos/a.txt"_s, "A"}, {u"photos/b.txt"_s, "B"}};
    failingKey = u"photos/b.txt"_s;
    connectNow();
    const QString destination = TestHome::makeScratchFolder(u"downloads"_s);
    model.setSelection({u"photos/"_s});
    model.downloadSelection();
    // No destination has been set yet, so the download stops with this text before anything
    // starts.
    EXPECT_EQ(model.error(), u"Open an explorer window to choose where downloads go."_s);
    EXPECT_FALSE(model.isBusy());

    model.destinationFolder = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(destination)); };
    model.downloadSelection();
    ASSERT_TRUE(model.isBusy());
    // Counts the selected items and not the keys below them: one folder, although it holds two
    // objects.
    EXPECT_EQ(model.status(), u"Downloading 1 items…"_s);
    // One object failing on the server stops nothing else: the job ends
    // naming it, and what arrived is in place without a staging folder.
    VOREL_WAIT_UNTIL(!model.isBusy() && !OperationCenter::shared().isBusy(), 30000);
    // A staging folder would be a second entry here, so the list must come down to "photos" alone.
    VOREL_WAIT_UNTIL(storeEntriesOf(destination) == QStringList{u"photos"_s}, 30000);
    EXPECT_EQ(model.error(),
              u"“photos/b.txt” could not be downloaded: The storage service answered with an error (500): ?"_s);
    EXPECT_EQ(storeEntriesOf(destination), QStringList{u"photos"_s});
    EXPECT_EQ(storeEntriesOf(destination + u"/photos"_s), QStringList{u"a.txt"_s});
    EXPECT_TRUE(transferJournal().entries().isEmpty());
}

// One file of three failing on the server ends the upload naming it, as the
// other servers' uploads do, with the service's own words after the name.
TEST_F(ObjectStoreModelFake, AFailedUploadNamesTheItem)
{
    failingKey = u"b.txt"_s;
    connectNow();
    std::shared_ptr<ProgressJob> job;
    // Ends the test if the helper failed an assertion, since the job might then be null.
    ASSERT_NO_FATAL_FAILURE(sendToEnd(TestHome::makeScratchFolder(u"uploads"_s), {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s},
                                      false, job));
    EXPECT_EQ(job->status(),
              ProgressJob::Status::failed(
                  u"“b.txt” could not be uploaded: The storage service answered with an error (500): InternalError"_s));
    // Taken because the server's answers write to the same map.
    std::lock_guard lock(mutex);
    EXPECT_EQ(objects.value(u"a.txt"_s), "a.txt");
}

// The connection breaks off while the second of two items goes up in a
// move: the card says how many arrived and, as an SFTP move's does, that no
// original went to the Trash; both stay here.
TEST_F(ObjectStoreModelFake, AMoveCutOffByALostConnectionSaysNothingWentToTheTrash)
{
    cutKey = u"b.txt"_s;
    connectNow();
    const QString local = TestHome::makeScratchFolder(u"moving"_s);
    std::shared_ptr<ProgressJob> job;
    ASSERT_NO_FATAL_FAILURE(sendToEnd(local, {u"a.txt"_s, u"b.txt"_s}, true, job));
    // Only "a.txt" was stored before the connection broke, hence 1 of 2. The lost connection gets
    // its own sentence and does not name the item, unlike an error the service answers with.
    EXPECT_EQ(job->status(),
              ProgressJob::Status::failed(u"The connection to the server was lost after 1 of 2 items arrived."_s));
    EXPECT_EQ(job->note(), u"Nothing was moved to the Trash."_s);
    // Even the item that arrived keeps its original, since a move that did not complete removes
    // nothing.
    EXPECT_TRUE(QFileInfo::exists(local + u"/a.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(local + u"/b.txt"_s));
}

} // namespace
