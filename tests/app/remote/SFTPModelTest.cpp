// The SFTP browser model against a server double: every sftp batch goes to
// a function that records its lines and answers as sftp would print, so the
// model's own rules (history, listing, guards, questions, the lines it
// sends) show without a network. The real server is in the integration test.
#include "app/remote/SFTPModel.h"

#include "app/remote/HostKeyConfirmation.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/SFTPCommands.h"
#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the permission bits with the set-id and sticky bits (mask 07777). A path that cannot be
// read gives 0, so a missing file fails the caller's comparison with 0700 or 0444 instead of
// crashing. stat follows links, so for a link this is the mode of its target.
mode_t modeOf(const QString& path)
{
    // The keyword struct is needed here, because the function stat hides the type of the same
    // name.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Fills in name and kind and leaves mode, owner and group at their defaults, so it suits calls
// that go by name and kind. Tests about rights build the whole RemoteEntry themselves.
RemoteEntry entryOf(const QString& name, RemoteEntry::Kind kind = RemoteEntry::Kind::file)
{
    RemoteEntry entry;
    entry.name = name;
    entry.kind = kind;
    return entry;
}

// One listing line as sftp prints it.
QString line(const QString& mode, const QString& owner, qint64 size, const QString& name)
{
    // The two-argument arg() fills %1 and both %2 in one pass, so the owner stands in for the
    // group too. The name goes in last, so a percent sign in it is not taken for a placeholder.
    // With size 12 and owner ann, notes.txt gives "-rw-r--r--    1 ann ann 12 Jan  1 12:00
    // notes.txt".
    return u"%1    1 %2 %2 %3 Jan  1 12:00 %4\n"_s.arg(mode, owner).arg(size).arg(name);
}

// The server double: folders by path, each with its listing lines (without
// "." and ".."); "cd" into a missing folder fails as sftp does.
class FakeServer {
public:
    // Keyed by absolute path. An empty value is a folder that exists and holds nothing, while a
    // missing key is a folder that does not exist. answer() reads this map outside the mutex, so
    // change it while no batch runs.
    QHash<QString, QString> folders;
    // Mode and owner go into the "." line of whichever folder is listed, not into the lines of its
    // items. They decide what the model believes the user may do in the open folder, so set them
    // before the listing.
    QString folderMode = u"drwxr-xr-x"_s;
    QString folderOwner = u"ann"_s;
    QString login = u"/home/ann"_s;
    // When set, answers every batch that is not a listing.
    std::function<std::expected<QString, SFTPError>(const QStringList&)> other;
    // While true, batches wait (as a slow server) until it is false.
    std::atomic<bool> holding{false};

    // Called on a pool thread. The order matters: the batch is recorded first, then held, then
    // checked for cancelling, and only then answered, so a test can see a batch arrive before it
    // gets any reply.
    std::expected<QString, SFTPError> answer(const QStringList& lines, const CancelToken& cancel)
    {
        {
            // The lock covers just the append. If it were held during the wait below, a test
            // polling batches() for the held batch would block as well.
            QMutexLocker lock(&mutex_);
            batches_.append(lines);
        }
        // Cancelling ends the wait even while the server is held, so a cancelled batch frees its
        // pool thread without the test releasing the server.
        while (holding && !cancel.isCancelled())
            QThread::msleep(5);
        if (cancel.isCancelled())
            return std::unexpected(SFTPError::failed(u"sftp exited with status 15."_s));
        // A batch counts as a listing when one of its lines is exactly "ls -la". Other batches
        // succeed with empty output unless a test sets the other function.
        if (!lines.contains(u"ls -la"_s))
            return other ? other(lines) : std::expected<QString, SFTPError>(QString());
        QString folder = login;
        // The folder is cut out of the quoted argument by length: for cd "/srv", nine characters,
        // mid(4, 4) leaves /srv. Escapes inside the quotes are not undone, so folder names in
        // these tests must need none.
        if (lines.first().startsWith(u"cd "_s)) {
            // Every batch starts in the login folder, as sftp's does.
            const QString to = lines.first().mid(4, lines.first().size() - 5);
            // A relative path is joined to the login folder, not to what an earlier batch showed:
            // "lo" becomes /home/ann/lo. A model that sent a typed relative path unchanged would
            // therefore end up in the wrong folder.
            folder = to.startsWith(u'/') ? to : login + u'/' + to;
        }
        // This asks for the key and not for a non-empty value, because /srv is set up as an
        // existing folder with no items.
        if (!folders.contains(folder))
            return std::unexpected(SFTPError::failed(u"Can't change directory: \"%1\" not found"_s.arg(folder)));
        // sftp prints a folder's lines sorted by name, as strcmp orders them.
        const QString printed = line(folderMode, folderOwner, 4096, u"."_s) +
                              line(u"drwxr-xr-x"_s, u"root"_s, 4096, u".."_s) + folders.value(folder);
        QStringList listed = printed.split(u'\n', Qt::SkipEmptyParts);
        // The sort key is the name parsed out of the line, as UTF-8 bytes. A line that
        // SFTPListing::entry() cannot read is sorted by its whole text, so odd lines stay in the
        // output for the model to deal with.
        std::ranges::sort(listed, {}, [](const QString& text) {
            const std::optional<RemoteEntry> entry = SFTPListing::entry(text);
            return (entry ? entry->name : text).toUtf8();
        });
        // The working directory line is part of the reply even when the batch holds no pwd line.
        // It carries the resolved folder, which is how a listing without a cd tells that it shows
        // /home/ann.
        return u"sftp> pwd\nRemote working directory: %1\nsftp> ls -la\n"_s.arg(folder) + listed.join(u'\n') + u'\n';
    }

    // Returns a copy taken under the lock, so a test can go through it while a pool thread records
    // another batch.
    QList<QStringList> batches() const
    {
        QMutexLocker lock(&mutex_);
        return batches_;
    }
    // Forgets the recorded batches but keeps the folders and the settings, so a test can count
    // from here against the same server.
    void clear()
    {
        QMutexLocker lock(&mutex_);
        batches_.clear();
    }

private:
    // Mutable, because the const batches() has to lock it.
    mutable QMutex mutex_;
    QList<QStringList> batches_;
};

// Replaces the model's process-wide services with functions that work on this fixture's members. A
// test steers the model by changing those members before the call that reads them, and checks what
// the functions recorded afterwards.
class SFTPModelTest : public ::testing::Test {
protected:
    // Sets up the default server: the login folder with the folder site and the file notes.txt,
    // site with index.html, and an empty /srv. The service functions capture this fixture, so they
    // must be reset before it goes away.
    void SetUp() override
    {
        server.folders.insert(u"/home/ann"_s, line(u"drwxr-xr-x"_s, u"ann"_s, 4096, u"site"_s)
                                                  + line(u"-rw-r--r--"_s, u"ann"_s, 12, u"notes.txt"_s));
        server.folders.insert(u"/home/ann/site"_s, line(u"-rw-r--r--"_s, u"ann"_s, 3, u"index.html"_s));
        server.folders.insert(u"/srv"_s, QString());
        SFTPModel::Services& services = SFTPModel::services();
        services.runBatch = [this](const SFTPServer&, const QStringList& lines, const CancelToken& cancel) {
            return server.answer(lines, cancel);
        };
        // A server that runs no shell, unless a test gives it one.
        services.runInFolder = [this](const SFTPServer&, const QString& folder,
                                      const QList<SSHFolderSteps::Step>& steps, const CancelToken&) {
            // Each run is recorded even when there is no shell. An empty shellAnswer stands for a
            // server without one, and the permission change then goes through sftp batches.
            shellRuns.append({folder, steps});
            return shellAnswer;
        };
        // The host key and the identity are read from the members at each call, so a test that
        // changes them affects the next connection, not a model that has its answer.
        services.checkHostKey = [this](const SFTPServer&) { return hostKey; };
        services.lookUpIdentity = [this](const SFTPServer&) { return identity; };
        // Answers before it returns, and an account without an entry gives a null string. No test
        // has to wait for the keyring itself.
        services.readPassword = [this](const QString& account, QObject*, const SFTPModel::SecretAnswer& answer) {
            answer(keyring.value(account));
        };
        // The entry is stored and reported as done within the call, so a test may look into
        // keyring right after save().
        services.writePassword = [this](const QString& account, const QString& password, QObject*, const auto& done) {
            keyring.insert(account, password);
            done(true);
        };
        services.removePassword = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(account);
            done(true);
        };
        // Nothing is started. The prefix "default" or "editor" records which of the two ways was
        // asked for, and the list keeps the order of the calls.
        services.openWithDefaultProgram = [this](const QUrl& file) {
            opened.append(u"default "_s + file.toLocalFile());
            return true;
        };
        services.openInTextEditor = [this](const QUrl& file) {
            opened.append(u"editor "_s + file.toLocalFile());
            return true;
        };
        // Records the plan and reports at once that the move is over. No file moves, so a test can
        // check what was queued but not what arrived.
        services.queueLocalMove = [this](const TransferPlan& plan, const DownloadLanding&,
                                         std::function<void()> whenIdle) {
            queued.append(plan);
            whenIdle();
        };
    }

    void TearDown() override
    {
        // A batch of a model the test let go may still run on the pool; it
        // must end before the server double and the services it calls go.
        server.holding = false;
        // Waits without a time limit, so the server must be released first: a batch still held and
        // not cancelled would loop forever and the test run would hang here.
        QThreadPool::globalInstance()->waitForDone();
        SFTPModel::resetServices();
        // The counts and the shared passwords outlive a model and a test. Entries left behind
        // would spoil the next test that expects a count of exactly 1 or 2 for the same site.
        SFTPModel::connectionCounts().clear();
        SSHConnectionSharing::passwords().remove(site().displayName());
    }

    static SFTPServer site() { return SFTPServer{u"files.example"_s, u"ann"_s, 2222, QString()}; }

    // A model connected to the double, showing `folder`.
    std::unique_ptr<SFTPModel> connected(const QString& folder = u"/home/ann"_s)
    {
        auto model = std::make_unique<SFTPModel>();
        model->setServer(site());
        // Records the question and takes the next prepared answer, which is the index of a button.
        // With none prepared it gives -1, as if the question were dismissed, so an unexpected
        // question does not confirm anything.
        model->alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        model->connect();
        // The wait sits in a lambda without a result, because a macro that leaves by a bare return
        // could not compile in a function that returns a pointer.
        [&] { VOREL_WAIT_UNTIL(model->isConnected() && !model->isBusy()); }();
        if (folder != model->path()) {
            model->open(folder);
            [&] { VOREL_WAIT_UNTIL(!model->isBusy() && model->path() == folder); }();
        }
        // Drops the batches of connecting and of opening the folder, so what a test finds recorded
        // was sent by its own calls.
        server.clear();
        return model;
    }

    // Keeps the order of entries(), so comparing the result with a list checks the sorting as well
    // as the content.
    static QStringList names(const SFTPModel& model)
    {
        QStringList result;
        for (const RemoteEntry& entry : model.entries())
            result.append(entry.name);
        return result;
    }

    FakeServer server;
    HostKeyStatus hostKey{HostKeyStatus::Kind::known, {}};
    // The shell runs asked for (folder and steps), and what the server answers.
    QList<std::pair<QString, QList<SSHFolderSteps::Step>>> shellRuns;
    // Two layers: an empty optional is a server without a shell, while a value is either the
    // outcome of the steps or the error that stopped them.
    std::optional<std::expected<SSHFolderSteps::Outcome, SFTPError>> shellAnswer;
    std::optional<RemoteIdentity> identity = RemoteIdentity{{u"ann"_s, u"1000"_s}, QSet<QString>{u"ann"_s, u"1000"_s},
                                                            {RemoteIdentity::Group{u"ann"_s, u"1000"_s},
                                                             RemoteIdentity::Group{u"www"_s, u"33"_s}}};
    QHash<QString, QString> keyring;
    QList<Alert> alerts;
    // Button indexes, taken from the front, one for each question. They count from 0 in the order
    // of the alert's buttons.
    QList<int> answers;
    QStringList opened;
    QList<TransferPlan> queued;
};

// ---- listing -----------------------------------------------------------

TEST_F(SFTPModelTest, AListingKeepsOnlyPlainNamesInFolderFirstOrder)
{
    // The names are given out of order and mixed with some to drop: "../x" and "a/b" hold a slash,
    // and .vorel-up-1234-b.txt is left out too, while the folder .vorel-replaced stays visible.
    server.folders.insert(u"/srv"_s, line(u"-rw-r--r--"_s, u"ann"_s, 1, u"b.txt"_s)
                                         + line(u"drwxr-xr-x"_s, u"ann"_s, 1, u"zeta"_s)
                                         + line(u"-rw-r--r--"_s, u"ann"_s, 1, u"a10.txt"_s)
                                         + line(u"-rw-r--r--"_s, u"ann"_s, 1, u"a9.txt"_s)
                                         + line(u"-rw-r--r--"_s, u"ann"_s, 1, u"../x"_s)
                                         + line(u"-rw-r--r--"_s, u"ann"_s, 1, u"a/b"_s)
                                         + line(u"-rw-r--r--"_s, u"ann"_s, 1, u".vorel-up-1234-b.txt"_s)
                                         + line(u"drwxr-xr-x"_s, u"ann"_s, 1, u".vorel-replaced"_s)
                                         + line(u"drwxr-xr-x"_s, u"ann"_s, 1, u"Alpha"_s));
    auto model = connected(u"/srv"_s);
    // Folders come first, then files, each group sorted by itself. Digits compare as numbers, so
    // a9.txt stands before a10.txt, where a plain text comparison would put a10.txt first.
    EXPECT_EQ(names(*model), (QStringList{u".vorel-replaced"_s, u"Alpha"_s, u"zeta"_s, u"a9.txt"_s, u"a10.txt"_s,
                                          u"b.txt"_s}));
    // The "." line is not among the entries, but the model keeps it apart, since it holds the mode
    // and owner of the open folder.
    ASSERT_TRUE(model->folderEntry());
    EXPECT_EQ(model->folderEntry()->name, u"."_s);
}

TEST_F(SFTPModelTest, PathAndHistoryChangeOnlyWhenAListingSucceeds)
{
    auto model = connected(u"/home/ann"_s);
    EXPECT_EQ(model->backStack(), QStringList{}) << "the first listing starts no history";

    // Each step starts from the state the step before it left behind, so the steps cannot be
    // reordered or taken out singly.
    struct Step {
        const char* what = nullptr;
        std::function<void(SFTPModel&)> act{};
        QString path{};
        QStringList back{};
        QStringList forward{};
        bool fails = false;
    };
    // Entering site puts /home/ann on the back stack, and opening the shown folder again adds
    // nothing. Going back empties that stack and puts site on the forward stack, and going forward
    // reverses this. The two failing steps must leave path and stacks as they were.
    const QList<Step> steps{
        {"into a folder", [](SFTPModel& m) { m.go(u"/home/ann/site"_s); }, u"/home/ann/site"_s,
         {u"/home/ann"_s}, {}, false},
        {"the folder shown again", [](SFTPModel& m) { m.open(u"/home/ann/site"_s); }, u"/home/ann/site"_s,
         {u"/home/ann"_s}, {}, false},
        {"back", [](SFTPModel& m) { m.goBack(); }, u"/home/ann"_s, {}, {u"/home/ann/site"_s}, false},
        {"forward", [](SFTPModel& m) { m.goForward(); }, u"/home/ann/site"_s, {u"/home/ann"_s}, {}, false},
        {"a missing folder", [](SFTPModel& m) { m.go(u"/gone"_s); }, u"/home/ann/site"_s, {u"/home/ann"_s}, {},
         true},
        {"a failed back step", [this](SFTPModel& m) {
             // The folder vanishes before the step back, so its listing fails. /home/ann must stay
             // on the back stack, which means an entry may leave it only after the listing has
             // succeeded.
             server.folders.remove(u"/home/ann"_s);
             m.goBack();
         },
         u"/home/ann/site"_s, {u"/home/ann"_s}, {}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*model);
        // This relies on the model being busy by the time act() returns. Otherwise the wait would
        // pass at once and the checks would see the old state.
        VOREL_WAIT_UNTIL(!model->isBusy());
        EXPECT_EQ(model->path(), step.path);
        EXPECT_EQ(model->backStack(), step.back);
        EXPECT_EQ(model->forwardStack(), step.forward);
        EXPECT_EQ(model->error().has_value(), step.fails);
    }
    EXPECT_TRUE(model->isConnected()) << "a failed listing leaves the model connected";
}

// A typed path: an absolute one opens as it is, a relative one is taken
// from the folder shown, never from the login folder a batch starts in.
TEST_F(SFTPModelTest, ATypedPathOpensAbsoluteOrFromTheFolderShown)
{
    server.folders.insert(u"/srv/vs"_s, line(u"drwxr-xr-x"_s, u"ann"_s, 4096, u"lo"_s));
    server.folders.insert(u"/srv/vs/lo"_s, line(u"drwxr-xr-x"_s, u"ann"_s, 4096, u"deep"_s));
    server.folders.insert(u"/srv/vs/lo/deep"_s, QString());
    // The login folder holds a "lo" too: opening it would be the wrong folder.
    server.folders.insert(u"/home/ann/lo"_s, QString());
    struct Case {
        QString typed;
        QString opened;
    };
    // The last case has spaces around the path, which the model must trim before it joins the rest
    // to the folder shown.
    const QList<Case> cases{
        {u"/srv/vs/lo"_s, u"/srv/vs/lo"_s},
        {u"/srv"_s, u"/srv"_s},
        {u"lo"_s, u"/srv/vs/lo"_s},
        {u" lo/deep "_s, u"/srv/vs/lo/deep"_s},
    };
    auto model = connected(u"/srv/vs"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Every case starts from /srv/vs again, because the one before moved the model. Without
        // this, "lo" typed after the /srv case would mean /srv/lo, which does not exist.
        model->open(u"/srv/vs"_s);
        VOREL_WAIT_UNTIL(!model->isBusy() && model->path() == u"/srv/vs"_s);
        model->go(c.typed);
        VOREL_WAIT_UNTIL(!model->isBusy());
        EXPECT_EQ(model->error(), std::nullopt);
        EXPECT_EQ(model->path(), c.opened);
    }
}

TEST_F(SFTPModelTest, ACancelledListingChangesNothing)
{
    auto model = connected(u"/home/ann"_s);
    const QList<RemoteEntry> before = model->entries();
    server.holding = true;
    model->go(u"/srv"_s);
    // Waits until the batch has reached the server, so that cancel() meets a running batch and not
    // one still in the queue.
    VOREL_WAIT_UNTIL(server.batches().size() == 1);
    model->cancel();
    // Checked without a wait: cancel() frees the model at once and does not wait for the pool
    // thread to finish.
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->status(), u"Cancelled"_s);
    server.holding = false;
    // Gives the cancelled batch time to end and its late result time to reach the model. Only
    // after that do the checks show that the result was ignored.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->path(), u"/home/ann"_s);
    EXPECT_EQ(model->entries(), before);
}

TEST_F(SFTPModelTest, AModelDeletedWhileItsBatchRunsIsLeftAlone)
{
    auto model = connected(u"/home/ann"_s);
    server.holding = true;
    model->go(u"/srv"_s);
    VOREL_WAIT_UNTIL(server.batches().size() == 1);
    // The model goes while its batch is still on the pool. The batch's result is delivered later,
    // so it must not reach into the deleted model; the test passes by getting to its end without a
    // crash.
    model.reset();
    server.holding = false;
    QTest::qWait(50);
    QCoreApplication::processEvents(); // the result arrives for nobody
    SUCCEED();
}

// ---- connecting --------------------------------------------------------

TEST_F(SFTPModelTest, ConnectingFillsThePasswordRemembersTheSiteAndNeverStoresThePasswordThere)
{
    keyring.insert(u"ann@files.example:2222"_s, u"secret"_s);
    auto model = connected();
    EXPECT_EQ(model->password(), u"secret"_s);
    // The shared table is keyed by the site's display name, not by the keyring account, and other
    // connections to the same site take the password from there.
    EXPECT_EQ(SSHConnectionSharing::passwords().value(site().displayName()), u"secret"_s);
    ASSERT_EQ(model->recents().size(), 1);
    const QByteArray stored = *UserDefaults::standard().dataValue(u"sftp.recentServers"_s);
    EXPECT_FALSE(stored.contains("secret")) << stored.toStdString();
    EXPECT_EQ(model->path(), u"/home/ann"_s) << "an empty start path lists the login folder";
    EXPECT_EQ(SFTPModel::connectionCounts().value(site().displayName()), 1);

    // A typed password is kept under "user@host:port"; with saving off it is removed.
    for (const bool saves : {true, false}) {
        // The order of the two rounds matters. The first overwrites "secret" with "typed", and the
        // second has to remove that entry, so the lookup gives a null string, which equals
        // QString().
        SFTPModel typed;
        typed.setServer(site());
        typed.setPassword(u"typed"_s);
        typed.setSavesPassword(saves);
        typed.connect();
        VOREL_WAIT_UNTIL(typed.isConnected() && !typed.isBusy());
        EXPECT_EQ(keyring.value(u"ann@files.example:2222"_s), saves ? u"typed"_s : QString());
    }

    SFTPModel blank;
    // A host of spaces and tabs only counts as blank, so the check must trim it and not just ask
    // whether it is empty.
    blank.setServer(SFTPServer{u" \t "_s, u"ann"_s, 22, {}});
    blank.connect();
    EXPECT_FALSE(blank.isBusy()) << "a blank host does nothing";
}

TEST_F(SFTPModelTest, SavedSitesMoveToTheFrontAndStopAtFifty)
{
    SFTPModel model;
    // Saves h0 to h50, one more than the list holds. The newest goes to the front, so h50 is
    // first, h0 has dropped off the end and h1 is last.
    for (int i = 0; i < 51; ++i)
        model.save(SFTPServer{u"h%1"_s.arg(i), u"u"_s, 22, {}});
    ASSERT_EQ(model.recents().size(), 50);
    EXPECT_EQ(model.recents().first().host, u"h50"_s);
    EXPECT_EQ(model.recents().last().host, u"h1"_s);
    model.save(SFTPServer{u"h10"_s, u"u"_s, 22, {}});
    EXPECT_EQ(model.recents().first().host, u"h10"_s);
    EXPECT_EQ(model.recents().size(), 50);

    // The password is set on the model, not passed to save(), which stores it under the account of
    // its first argument, here u@new:22. forget() must then remove the keyring entry together with
    // the site.
    model.setPassword(u"pw"_s);
    model.save(SFTPServer{u"new"_s, u"u"_s, 22, {}}, SFTPServer{u"h10"_s, u"u"_s, 22, {}});
    EXPECT_EQ(keyring.value(u"u@new:22"_s), u"pw"_s);
    model.forget(SFTPServer{u"new"_s, u"u"_s, 22, {}});
    EXPECT_FALSE(keyring.contains(u"u@new:22"_s));
    EXPECT_EQ(SFTPModel(nullptr).recents(), model.recents()) << "a new model reads the saved list";
}

TEST_F(SFTPModelTest, UnknownHostKeyAnswers)
{
    hostKey = HostKeyStatus{HostKeyStatus::Kind::unknown,
                            ScannedHostKey{u"[files.example]:2222 ssh-ed25519 AAAA"_s, u"ED25519"_s, u"SHA256:abc"_s}};
    // The answers follow the button order: 0 accepts, 1 connects once, 2 cancels, 3 copies the
    // fingerprint, and -1 is no button at all. Copying does not settle the question, so it is
    // asked again, and the answers 3 and 2 make two questions.
    struct Case {
        const char* what = nullptr;
        QList<int> answers{};
        bool connects = false;
        int questions = 0;
    };
    // Accept writes ~/.ssh, which lives in the passwd home: the integration
    // test answers Accept as a throwaway user.
    const QList<Case> cases{
        {"cancel", {2}, false, 1},
        {"dismissed", {-1}, false, 1},
        {"copy the fingerprint, then cancel", {3, 2}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        answers = c.answers;
        // Built by hand, because connected() waits for a connection that none of these cases
        // makes.
        SFTPModel model;
        model.setServer(site());
        model.alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        model.connect();
        // Both conditions are needed: the number of questions shows that the dialogue went as far
        // as expected, and the busy flag shows that the attempt has ended. The short wait after it
        // would let a surplus question or a late connection show up.
        VOREL_WAIT_UNTIL(alerts.size() == c.questions && !model.isBusy());
        QTest::qWait(20);
        EXPECT_EQ(model.isConnected(), c.connects);
        EXPECT_FALSE(model.isBusy());
        EXPECT_FALSE(model.status());
        ASSERT_FALSE(alerts.isEmpty());
        EXPECT_EQ(alerts.first().buttons,
                  (QStringList{u"Accept"_s, u"Connect Once"_s, u"Cancel"_s, u"Copy Fingerprint"_s}));
        EXPECT_TRUE(alerts.first().informativeText.contains(
            u"not saved on this computer:\nfiles.example (port 2222)"_s));
        EXPECT_TRUE(alerts.first().informativeText.contains(u"ED25519 key fingerprint:\nSHA256:abc"_s));
    }
    // Only the last case copies, so the text on the clipboard comes from its answer 3.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"SHA256:abc"_s);
}

TEST_F(SFTPModelTest, TwoTabsShareOneCountAndTheLastDisconnectDropsThePassword)
{
    keyring.insert(u"ann@files.example:2222"_s, u"secret"_s);
    auto first = connected();
    // The copy connects by itself and opens the same folder. It can sign in without asking because
    // the password is in the shared table, not in the copy.
    std::shared_ptr<SFTPModel> second = first->duplicate();
    VOREL_WAIT_UNTIL(second->isConnected() && !second->isBusy());
    EXPECT_TRUE(second->password().isEmpty()) << "the copy holds no password of its own";
    EXPECT_EQ(second->path(), first->path());
    EXPECT_EQ(SFTPModel::connectionCounts().value(site().displayName()), 2);

    // The count goes from 2 to 1, so the password must stay for the other tab. The second
    // disconnect takes it to 0 and drops the password.
    first->disconnect();
    EXPECT_EQ(SSHConnectionSharing::passwords().value(site().displayName()), u"secret"_s);
    EXPECT_FALSE(first->isConnected());
    EXPECT_TRUE(first->path().isEmpty());
    EXPECT_EQ(first->server(), site()) << "the site stays in the form";
    second->disconnect();
    EXPECT_FALSE(SSHConnectionSharing::passwords().value(site().displayName()));
    EXPECT_EQ(SFTPModel::connectionCounts().value(site().displayName()), 0);
    second->disconnect();
    EXPECT_EQ(SFTPModel::connectionCounts().value(site().displayName()), 0) << "never below zero";
}

// ---- who is signed in --------------------------------------------------

TEST_F(SFTPModelTest, AFolderTheUserMayNotChangeRefusesEveryChange)
{
    // Set before connecting, so the "." line reads drwxr-xr-x root root. ann is neither the owner
    // nor in that group and gets r-x from the last three letters, so she may look but not change.
    server.folderOwner = u"root"_s;
    auto model = connected(u"/srv"_s);
    // The identity arrives separately from the listing, so a connected model may not have it yet,
    // and until it does the guard lets changes through.
    VOREL_WAIT_UNTIL(model->identity().has_value());
    ASSERT_EQ(model->folderIsReadOnly(), true);
    EXPECT_EQ(model->signedInName(), u"ann"_s);
    const QString refusal = u"You cannot change this folder (drwxr-xr-x  root:root)."_s;
    const QString file = TestHome::makeScratchFolder(u"up"_s) + u"/a.txt"_s;
    // The temporary object creates an empty file and closes it at the end of the statement. The
    // upload then has a real file, so the refusal can only come from the folder's rights.
    QFile(file).open(QIODevice::WriteOnly);
    const QList<std::pair<const char*, std::function<void()>>> changes{
        {"new folder", [&] { model->createFolder(u"new"_s); }},
        {"upload", [&] { model->upload({QUrl::fromLocalFile(file)}); }},
        {"rename", [&] { model->rename(entryOf(u"x"_s), u"y"_s); }},
        {"delete", [&] {
             model->setSelection({u"x"_s});
             model->deleteSelection();
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        // Read straight after the call, since the guard answers at once. It comes before any
        // question or batch, which the two checks after the loop confirm for all four changes.
        EXPECT_EQ(model->error(), refusal);
        EXPECT_FALSE(model->isBusy());
    }
    EXPECT_TRUE(server.batches().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());

    // A second model is needed, because the identity is looked up while connecting. The short wait
    // gives that lookup time to answer with nothing.
    identity.reset();
    auto unknown = connected(u"/srv"_s);
    QTest::qWait(20);
    EXPECT_FALSE(unknown->folderIsReadOnly()) << "without an identity the guard never refuses";
}

// ---- file operations ---------------------------------------------------

TEST_F(SFTPModelTest, RenameAndNewFolderSendQuotedLinesOrRefuse)
{
    auto model = connected(u"/home/ann"_s);
    const RemoteEntry notes = entryOf(u"notes.txt"_s);
    struct Case {
        const char* what = nullptr;
        std::function<void()> act{};
        QStringList sent{}; // the first batch, empty when nothing is sent
        std::optional<QString> error{};
    };
    // Names are trimmed first, so " site " meets the listed site and is refused without asking the
    // server. "Notes.txt" is not exactly a listed name and is sent. The "./" in front keeps "-new"
    // from being read as an option. Unusable or unchanged names are dropped without an error.
    const QList<Case> cases{
        {"rename onto a listed name", [&] { model->rename(notes, u" site "_s); }, {},
         u"“site” already exists on the server."_s},
        {"rename differing only in case", [&] { model->rename(notes, u"Notes.txt"_s); },
         {u"cd \"/home/ann\""_s, u"rename -l \"./notes.txt\" \"./Notes.txt\""_s}, std::nullopt},
        {"rename to the same name", [&] { model->rename(notes, u"notes.txt"_s); }, {}, std::nullopt},
        {"rename to a dotted name", [&] { model->rename(notes, u".."_s); }, {}, std::nullopt},
        {"new folder, trimmed", [&] { model->createFolder(u"  -new "_s); },
         {u"cd \"/home/ann\""_s, u"mkdir \"./-new\""_s}, std::nullopt},
        {"new folder holding a slash", [&] { model->createFolder(u"a/b"_s); }, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        c.act();
        VOREL_WAIT_UNTIL(!model->isBusy());
        const QList<QStringList> batches = server.batches();
        // Only the first batch is compared, because a listing may follow a change that went
        // through.
        EXPECT_EQ(batches.isEmpty() ? QStringList() : batches.first(), c.sent);
        EXPECT_EQ(model->error(), c.error);
    }
}

// A server whose plain rename refuses a name held in any case, as one on a
// disk that ignores case does: the listing tells why a rename was refused.
// A name another user took meanwhile is named as taken; a name that differs
// only in case from the item's own, with nothing of exactly that name
// there, goes by sftp's own rename.
TEST_F(SFTPModelTest, ARefusedRenameIsExplainedByTheListing)
{
    auto model = connected(u"/home/ann"_s);
    const RemoteEntry notes = entryOf(u"notes.txt"_s);
    // Kept to restore the folder before each case, since some cases add another user's item to it.
    const QString listing = server.folders.value(u"/home/ann"_s);
    // Refuses any rename with -l and accepts the plain one, so a case gets past the refusal only
    // if the model sends the second form.
    server.other = [](const QStringList& lines) -> std::expected<QString, SFTPError> {
        if (lines.last().startsWith(u"rename -l "_s))
            return std::unexpected(SFTPError::failed(u"remote rename \"/home/ann/notes.txt\": Failure"_s));
        return QString();
    };
    const QStringList listed{u"cd \"/home/ann\""_s, u"ls -la"_s};
    struct Case {
        const char* what;
        QString to;
        QString theirs; // a name another user gave an item after the listing
        QList<QStringList> sent;
        std::optional<QString> error;
    };
    // After the refusal the model lists the folder and decides by exact name. If Notes.txt is not
    // there and differs only in case from notes.txt, the plain rename follows. If the name is
    // there, it is reported as taken. If co.txt is free, sftp's own message stands.
    const QList<Case> cases{
        {"differing only in case", u"Notes.txt"_s, {},
         {{u"cd \"/home/ann\""_s, u"rename -l \"./notes.txt\" \"./Notes.txt\""_s}, listed,
          {u"cd \"/home/ann\""_s, u"rename \"./notes.txt\" \"./Notes.txt\""_s}},
         std::nullopt},
        {"differing only in case from a name another user took", u"Notes.txt"_s, u"Notes.txt"_s,
         {{u"cd \"/home/ann\""_s, u"rename -l \"./notes.txt\" \"./Notes.txt\""_s}, listed},
         u"An item with that name already exists on the server."_s},
        {"a name another user took", u"co.txt"_s, u"co.txt"_s,
         {{u"cd \"/home/ann\""_s, u"rename -l \"./notes.txt\" \"./co.txt\""_s}, listed},
         u"An item with that name already exists on the server."_s},
        {"a free name refused for another reason", u"co.txt"_s, {},
         {{u"cd \"/home/ann\""_s, u"rename -l \"./notes.txt\" \"./co.txt\""_s}, listed},
         u"remote rename \"/home/ann/notes.txt\": Failure"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.folders.insert(u"/home/ann"_s, listing);
        model->reload(); // the listing the user sees, before the other user's change
        VOREL_WAIT_UNTIL(!model->isBusy());
        // Added after the reload, so the model does not know of the item. Added earlier, it would
        // be in the model's own listing, and the rename would be refused before anything was sent.
        if (!c.theirs.isEmpty())
            server.folders[u"/home/ann"_s] += line(u"-rw-r--r--"_s, u"bob"_s, 6, c.theirs);
        server.clear();
        model->rename(notes, c.to);
        VOREL_WAIT_UNTIL(!model->isBusy());
        // Compares only as many batches as the case names, since the folder may be listed again
        // after them.
        EXPECT_EQ(server.batches().mid(0, c.sent.size()), c.sent);
        EXPECT_EQ(model->error(), c.error);
        if (!c.theirs.isEmpty()) {
            EXPECT_TRUE(std::ranges::any_of(model->entries(), [&](const RemoteEntry& e) { return e.name == c.theirs; }))
                << "the folder is listed again, with the other user's item";
        }
    }
}

TEST_F(SFTPModelTest, UploadAsksBeforeReplacingAndListsAtMostEightNames)
{
    // The server holds f0 to f9 before the model lists /srv, and the local files get the same
    // names, so each one of the ten clashes.
    server.folders.insert(u"/srv"_s, [] {
        QString lines;
        for (int i = 0; i < 10; ++i)
            lines += line(u"-rw-r--r--"_s, u"ann"_s, 1, u"f%1"_s.arg(i));
        return lines;
    }());
    auto model = connected(u"/srv"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
        QFile(local + u"/f%1"_s.arg(i)).open(QIODevice::WriteOnly);
        urls.append(QUrl::fromLocalFile(local + u"/f%1"_s.arg(i)));
    }
    // Index 1 is Cancel. The question comes up inside upload(), so the checks need no wait.
    answers = {1};
    model->upload(urls);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"10 items already exist on the server"_s);
    // Ten names clash but the text has eight lines, so a long list cannot stretch the dialog.
    EXPECT_EQ(alerts[0].informativeText.split(u'\n').size(), 8);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Replace"_s, u"Cancel"_s}));
    EXPECT_TRUE(server.batches().isEmpty()) << "Cancel sends nothing";

    answers = {0};
    // One clashing file, f0, answered with Replace. The first batch already names .vorel-replaced,
    // the folder on the server that plays a part in replacing an item.
    model->upload(urls.mid(0, 1));
    VOREL_WAIT_UNTIL(server.batches().size() >= 1);
    const QStringList sent = server.batches().first();
    EXPECT_TRUE(sent.join(u'\n').contains(u".vorel-replaced"_s)) << sent.join(u'\n').toStdString();
}

TEST_F(SFTPModelTest, DeleteAsksByNameOrCountAndNeverInterruptsWork)
{
    auto model = connected(u"/home/ann"_s);
    model->setSelection({u"site"_s});
    answers = {1};
    model->deleteSelection();
    model->setSelection({u"site"_s, u"notes.txt"_s});
    // Prepared again, because the first question used up the earlier answer.
    answers = {1};
    model->deleteSelection();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].message, u"Delete “site” from the server?"_s);
    EXPECT_EQ(alerts[1].message, u"Delete 2 items from the server?"_s);
    EXPECT_EQ(alerts[1].buttons, (QStringList{u"Delete"_s, u"Cancel"_s}));

    // The reload is held, so the model is busy when the delete is asked for. The selection still
    // holds two items, so the missing third question is due to the running work and not to an
    // empty selection.
    server.holding = true;
    model->reload();
    model->deleteSelection();
    EXPECT_EQ(alerts.size(), 2) << "a delete while a listing runs does nothing at all";
    // Released before the wait, since the held listing would otherwise keep the model busy until
    // the wait gave up.
    server.holding = false;
    VOREL_WAIT_UNTIL(!model->isBusy());
}

// A question that names server items shows a tab in a name as "⇥", never
// as a gap.
TEST_F(SFTPModelTest, QuestionsShowATabInANameAsItsMark)
{
    server.folders.insert(u"/srv"_s, line(u"-rw-r--r--"_s, u"ann"_s, 1, u"tab\tname.txt"_s));
    auto model = connected(u"/srv"_s);
    // The entry keeps the real tab, because paths sent to the server must carry the true name.
    // Only the text of a question shows the mark in its place.
    ASSERT_EQ(names(*model), QStringList{u"tab\tname.txt"_s});
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    QFile(local + u"/tab\tname.txt"_s).open(QIODevice::WriteOnly);
    struct Case {
        const char* what;
        std::function<void()> ask; // every question is answered with Cancel
        QString message;
        QString informativeText;
    };
    const QList<Case> cases{
        {"the Replace question of an upload",
         [&] { model->upload({QUrl::fromLocalFile(local + u"/tab\tname.txt"_s)}); },
         u"1 items already exist on the server"_s, u"tab⇥name.txt"_s},
        {"the delete question",
         [&] {
             model->setSelection({u"tab\tname.txt"_s});
             model->deleteSelection();
         },
         u"Delete “tab⇥name.txt” from the server?"_s,
         u"Folders are deleted with everything inside. This cannot be undone."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        answers = {1};
        c.ask();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().message, c.message);
        EXPECT_EQ(alerts.first().informativeText, c.informativeText);
    }
    EXPECT_TRUE(server.batches().isEmpty()) << "Cancel sends nothing";
}

TEST_F(SFTPModelTest, DownloadWithoutAWindowOrSelection)
{
    auto model = connected(u"/home/ann"_s);
    model->setSelection({u"notes.txt"_s});
    // No destination function is set yet, so the model reports the error at once and has nothing
    // to wait for.
    model->downloadSelection();
    EXPECT_EQ(model->error(), u"Open an explorer window to choose where downloads go."_s);

    const QString into = TestHome::makeScratchFolder(u"into"_s);
    model->destinationFolder = [into] { return QUrl::fromLocalFile(into); };
    // Makes every batch but a listing fail, so the download stops at its fetch. The move into the
    // chosen folder comes after a successful fetch, which is why nothing may be queued.
    server.other = [](const QStringList&) { return std::expected<QString, SFTPError>(std::unexpected(SFTPError::failed(u"no such file"_s))); };
    model->downloadSelection();
    VOREL_WAIT_UNTIL(!model->isBusy());
    EXPECT_EQ(model->error(), u"no such file"_s);
    // Hidden entries are included, since a staging folder with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{})
        << "a failed download leaves no staging folder";
    EXPECT_TRUE(queued.isEmpty());
}

// ---- opening and editing -----------------------------------------------

TEST_F(SFTPModelTest, OpeningEntersFoldersAndLinksAndFetchesFilesOnce)
{
    auto model = connected(u"/home/ann"_s);
    // The server lists site as a folder, but the entry passed says it is a link. openEntry() goes
    // by the kind it is given and tries a link as a folder first.
    model->openEntry(entryOf(u"site"_s, RemoteEntry::Kind::link), false);
    VOREL_WAIT_UNTIL(!model->isBusy());
    EXPECT_EQ(model->path(), u"/home/ann/site"_s);

    // Plays the fetch by creating the local file. The line ends in "remote" "local", so the text
    // after the quote, space and quote between them, less its last quote, is the local path.
    server.other = [](const QStringList& lines) -> std::expected<QString, SFTPError> {
        const QString local = lines.first().section(u"\" \""_s, 1).chopped(1);
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        file.write("<html>");
        return QString();
    };
    const RemoteEntry index = model->entries().first();
    // The flag chooses the program: true opens the text editor, false the default one. The order
    // in opened checks this further down.
    model->openEntry(index, true);
    VOREL_WAIT_UNTIL(model->edits().size() == 1 && !model->isBusy());
    EXPECT_EQ(model->status(), u"Editing “index.html”: saving it uploads it to the server."_s);
    // Open copies are keyed by the full remote path, which is how the second open finds the
    // existing one.
    const QString local = model->edits().value(u"/home/ann/site/index.html"_s)->local();
    EXPECT_TRUE(local.startsWith(AppPaths::cacheHome() + u"/VorelRuduzova/SFTP/"_s)) << local.toStdString();
    // The folder of the copy is open to its owner alone, so other accounts on this computer cannot
    // read the fetched file, whatever the mode of the file itself.
    EXPECT_EQ(modeOf(QFileInfo(local).path()), 0700u);
    server.clear();
    model->openEntry(index, false);
    EXPECT_TRUE(server.batches().isEmpty()) << "the second open reuses the copy";
    EXPECT_EQ(opened, (QStringList{u"editor "_s + local, u"default "_s + local}));

    model->disconnect();
    EXPECT_TRUE(model->edits().isEmpty());
}

TEST_F(SFTPModelTest, AFileTheUserMayNotChangeOpensReadOnlyEveryTime)
{
    // Owner root with mode rw-r--r-- lets ann read the file but not write it.
    server.folders.insert(u"/srv"_s, line(u"-rw-r--r--"_s, u"root"_s, 3, u"motd"_s));
    auto model = connected(u"/srv"_s);
    // The identity must be there first: without it the model cannot tell that the file is
    // read-only for this user.
    VOREL_WAIT_UNTIL(model->identity().has_value());
    server.other = [](const QStringList& lines) -> std::expected<QString, SFTPError> {
        QFile file(lines.first().section(u"\" \""_s, 1).chopped(1));
        file.open(QIODevice::WriteOnly);
        return QString();
    };
    QStringList copies;
    for (int round = 0; round < 2; ++round) {
        model->openEntry(model->entries().first(), false);
        // In the second round the status still holds the text of the first, so it is the busy flag
        // that makes this wait for the new fetch.
        VOREL_WAIT_UNTIL(!model->isBusy() && model->status() && model->status()->contains(u"read-only"_s));
        copies.append(opened.last());
    }
    // A read-only copy is not tracked as an edit, so nothing is uploaded when it changes, and the
    // second open finds no copy to reuse and fetches again.
    EXPECT_TRUE(model->edits().isEmpty());
    EXPECT_NE(copies[0], copies[1]) << "each open fetches into a new folder";
    const QString local = copies[1].mid(QStringLiteral("default ").size());
    // No write bit for anyone, so an editor can tell the user that the copy is not meant to be
    // changed.
    EXPECT_EQ(modeOf(local), 0444u);
    EXPECT_EQ(model->status(),
              u"“motd” is read-only for you on the server (-rw-r--r--  root:root); changes are not uploaded."_s);
}

// ---- permissions -------------------------------------------------------

TEST_F(SFTPModelTest, PermissionRequests)
{
    auto model = connected(u"/home/ann"_s);
    VOREL_WAIT_UNTIL(model->identity().has_value());
    const RemoteEntry mine{u"a"_s, RemoteEntry::Kind::file, 1, {}, u"-rwxr-x---"_s, u"ann"_s, u"www"_s};
    const RemoteEntry theirs{u"b"_s, RemoteEntry::Kind::folder, 1, {}, u"drwxr-xr-x"_s, u"bob"_s, u"bob"_s};
    const RemoteEntry unreadable{u"c"_s, RemoteEntry::Kind::link, 1, {}, u"?"_s, u"ann"_s, u"ann"_s};
    struct Case {
        const char* what = nullptr;
        QList<RemoteEntry> entries{};
        QString subject{};
        int mode = 0;
        bool hasFolders = false;
        std::optional<QString> warning{};
    };
    // The mode shown comes from the first entry: -rwxr-x--- gives 7, 5 and 0, so 0750, even when
    // an item with 0755 follows. A mode that cannot be read, and an empty list, fall back to 0644.
    // The warning names the owner of the item that belongs to someone else.
    const QList<Case> cases{
        {"one own file", {mine}, u"“a”"_s, 0750, false, std::nullopt},
        {"another's folder after it", {mine, theirs}, u"2 items"_s, 0750, true,
         u"Only the owner (bob) or root can change this on the server; you are signed in as someone else."_s},
        {"an unreadable mode", {unreadable}, u"“c”"_s, 0644, false, std::nullopt},
        {"nothing", {}, u"0 items"_s, 0644, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PermissionRequest request = model->permissionRequest(c.entries);
        EXPECT_EQ(request.subject, c.subject);
        EXPECT_EQ(request.mode, c.mode);
        EXPECT_EQ(request.hasFolders, c.hasFolders);
        EXPECT_EQ(request.warning, c.warning);
        EXPECT_TRUE(request.groupMustBeNumber);
        EXPECT_FALSE(request.canTryAnyway);
        // The label shows name and number, but the value is the number alone, in line with
        // groupMustBeNumber.
        EXPECT_EQ(request.groups, (QList<GroupChoice>{{u"ann (1000)"_s, u"1000"_s}, {u"www (33)"_s, u"33"_s}}));
    }
    EXPECT_EQ(model->permissionRequest({}).owner, u"?"_s);

    // The name is admin on purpose: the right to change anything must follow from user id 0 and
    // not from the name root.
    identity = RemoteIdentity{{u"admin"_s, u"0"_s}, std::nullopt, {}};
    auto superuser = connected(u"/home/ann"_s);
    VOREL_WAIT_UNTIL(superuser->identity().has_value());
    EXPECT_FALSE(superuser->permissionRequest({theirs}).warning) << "user id 0 may change anything";
}

TEST_F(SFTPModelTest, PermissionChangesLookThenSendOneBatchWithoutLinks)
{
    // The space in the name shows that the path is quoted in the lines sent.
    server.folders[u"/home/ann"_s] += line(u"-rw-r--r--"_s, u"ann"_s, 1, u"a b"_s);
    auto model = connected(u"/home/ann"_s);
    const RemoteEntry file = entryOf(u"a b"_s);
    const RemoteEntry link = entryOf(u"l"_s, RemoteEntry::Kind::link);
    // The batches that change something (not the listing right before).
    const auto changes = [this] {
        QList<QStringList> sent;
        for (const QStringList& batch : server.batches())
            if (!batch.contains(u"ls -la"_s))
                sent.append(batch);
        return sent;
    };
    struct Case {
        const char* what = nullptr;
        QList<RemoteEntry> entries{};
        PermissionChange change{};
        QList<QStringList> sent{};
        bool listed = true; // the folder is listed right before
    };
    // The mode 0640 goes out as octal text without the leading zero. The group changes before the
    // mode, since changing a group can clear set-id bits that the mode has just set. A recursion
    // is dropped when no folder is chosen, and links are left out, so a link alone sends nothing,
    // not even the listing.
    const QList<Case> cases{
        {"files only, with a recursion: no tree", {file}, {0640, std::nullopt, PermissionRecursion::files},
         {{u"chmod -h 640 \"/home/ann/a b\""_s}}},
        {"a group and a mode", {file}, {0600, u"33"_s, std::nullopt},
         {{u"chgrp -h 33 \"/home/ann/a b\""_s, u"chmod -h 600 \"/home/ann/a b\""_s}}},
        {"a link alone", {link}, {0600, std::nullopt, std::nullopt}, {}, false},
        {"no change", {file}, {std::nullopt, std::nullopt, std::nullopt}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        model->applyPermissions(c.entries, c.change);
        VOREL_WAIT_UNTIL(!model->isBusy());
        EXPECT_EQ(changes(), c.sent);
        if (c.listed) {
            ASSERT_FALSE(server.batches().isEmpty());
            EXPECT_EQ(server.batches().first(), (QStringList{u"cd \"/home/ann\""_s, u"ls -la"_s}));
        } else {
            EXPECT_TRUE(server.batches().isEmpty());
        }
    }

    // A server without lsetstat@openssh.com: sftp refuses "-h" before it
    // sends anything, and the plain lines go after the look right before.
    server.clear();
    server.other = [](const QStringList& lines) -> std::expected<QString, SFTPError> {
        if (lines.first().startsWith(u"chmod -h"_s))
            return std::unexpected(SFTPError::failed(u"Server does not support lsetstat@openssh.com extension"_s));
        return QString();
    };
    // The first try with -h fails before it changes anything, so sending the same change again
    // without -h does not apply it twice.
    model->applyPermissions({file}, {0600, std::nullopt, std::nullopt});
    VOREL_WAIT_UNTIL(!model->isBusy());
    EXPECT_EQ(changes(), (QList<QStringList>{{u"chmod -h 600 \"/home/ann/a b\""_s}, {u"chmod 600 \"/home/ann/a b\""_s}}));
    EXPECT_FALSE(model->error());

    server.other = [](const QStringList&) -> std::expected<QString, SFTPError> {
        return std::unexpected(SFTPError::failed(u"Couldn't setstat on \"/home/ann/a b\": Permission denied"_s));
    };
    model->applyPermissions({file}, {0600, std::nullopt, std::nullopt});
    VOREL_WAIT_UNTIL(!model->isBusy());
    // The failure is followed by a new listing, which may start a moment after the model was idle.
    // The pause and the second wait take in that listing, so the check shows that it did not clear
    // the error.
    QTest::qWait(20);
    VOREL_WAIT_UNTIL(!model->isBusy());
    ASSERT_TRUE(model->error());
    EXPECT_TRUE(model->error()->startsWith(u"The server refused: your account has no permission for this."_s))
        << "the failure stays in view after the folder is listed again";
}

// Where the server runs a shell, a permission change goes as steps from
// inside the open folder (no chmod or chgrp line through sftp, which takes
// every path anew): a chosen folder the steps found elsewhere is named, and
// the count is what the server changed.
TEST_F(SFTPModelTest, PermissionChangesGoFromInsideTheFolderWhereTheServerRunsAShell)
{
    server.folders[u"/home/ann"_s] += line(u"-rw-r--r--"_s, u"ann"_s, 1, u"a b"_s);
    auto model = connected(u"/home/ann"_s);
    QStringList statuses;
    // Every status is collected, because the listing after the change may replace "Changed 2
    // items" before the wait below ends.
    QObject::connect(model.get(), &RemoteBrowserModel::statusChanged, model.get(),
                     [&] { statuses.append(model->status().value_or(QString())); });
    struct Case {
        const char* what;
        SSHFolderSteps::Outcome outcome;
        std::optional<QString> error;
        QString status{};
    };
    const QString elsewhere = u"“site” was replaced by a link after it was read, so its permissions were not changed."_s;
    // The numbers in an outcome are positions among the chosen folders, so {0} is site. In the
    // second case site is given both by number and by name, yet the message names it once. A link
    // met inside the folder, as in the fifth case, is no error and leaves the count of 2 as it is.
    const QList<Case> cases{
        {"every step done", {false, {}, {}, 2}, std::nullopt, u"Changed 2 items"_s},
        {"the chosen folder is elsewhere now, a link as the change comes to it",
         {false, {0}, {}, 1, {u"site"_s}}, elsewhere},
        {"the open folder is elsewhere now", {true, {}, {}, 0}, u"“/home/ann” is a link now; nothing was changed."_s},
        {"the chosen file and one inside the folder found otherwise as the change came to them",
         {false, {}, {}, 1, {u"site/in.txt"_s}, {u"a b"_s}},
         u"“site/in.txt” was replaced by a link after it was read, so its permissions were not changed. “a b” was "
         u"replaced or removed after it was read, so its permissions were not changed."_s},
        {"a link met inside the folder the walk did not list (no walk without a recursion)",
         {false, {}, {}, 2, {}, {}, {u"site/l"_s}}, std::nullopt, u"Changed 2 items"_s},
        {"another account's file inside the folder, and one the server would not give the mode",
         {false, {}, {}, 1, {}, {}, {}, {}, {u"site/theirs"_s}, {u"a b"_s}},
         u"“site/theirs” belongs to another account, so its permissions were not changed. The server did not give "
         u"“a b” exactly the permissions asked for."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        shellRuns.clear();
        statuses.clear();
        shellAnswer = c.outcome;
        model->applyPermissions({entryOf(u"site"_s, RemoteEntry::Kind::folder), entryOf(u"a b"_s)},
                                {0600, std::nullopt, std::nullopt});
        VOREL_WAIT_UNTIL(!model->isBusy());
        ASSERT_EQ(shellRuns.size(), 1);
        EXPECT_EQ(shellRuns.first().first, u"/home/ann"_s);
        // The expected steps come from the same helper, so this checks how the model sorts the
        // selection into folders and files and what mode it passes on, not the content of the
        // steps.
        EXPECT_EQ(shellRuns.first().second,
                  SSHFolderSteps::permissionSteps({u"site"_s}, {u"a b"_s}, 0600, std::nullopt, std::nullopt));
        for (const QStringList& batch : server.batches())
            EXPECT_TRUE(batch.contains(u"ls -la"_s)) << "no change through sftp: " << batch.join(u" | "_s).toStdString();
        EXPECT_EQ(model->error(), c.error);
        // The status is checked only in the cases that name one; the others are judged by their
        // error.
        if (!c.status.isEmpty()) {
            EXPECT_TRUE(statuses.contains(c.status)) << statuses.join(u", "_s).toStdString();
        }
    }
    shellAnswer.reset();
}

} // namespace
