// Copy and move between a server pane and a folder pane: which pairs are
// refused and how, the questions of an SFTP upload and download with their
// conflicts and answers, the jobs they queue, the reload after a change and
// the hand-over to the FTP model. The alerts and the queue are recorded; the
// SFTP listings come from a table.

#include "app/explorer/RemoteTransferCommand.h"

#include "app/remote/transfer/RemoteTransferJob.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using Direction = AbstractRemoteTransferJob::Direction;

// One line of a long listing. Only mode and name vary; owner and group are fixed to ann, which is
// the identity SetUp() hands out, so the owner's bits of the mode apply to the user.
QString sftpLine(const QString& mode, const QString& name)
{
    return u"%1    1 ann ann 4096 Jan  1 12:00 %2\n"_s.arg(mode, name);
}

// An SFTP browser whose every listing shows the files of `names` in a folder
// of `folderMode`, owned by ann; without `folderLine` the listing lacks the
// folder's own line. Counts its listings.
class ListedSFTP final : public SFTPModel {
public:
    // The mode in the "." line. Read when open() runs, so it has to be set before; the tests
    // switch only the owner's write bit, which decides whether the folder may be changed.
    QString folderMode = u"drwxr-xr-x"_s;
    QStringList names;
    bool folderLine = true;
    // Grows with each open(), the first one included, so the tests compare differences and not
    // totals.
    int opens = 0;

    ListedSFTP() { setConnected(true); }
    // Answers without a session: it writes the transcript that pwd and ls would give for `path`
    // and hands it to applyListing() before returning. Any path therefore exists and shows the
    // same names.
    void open(const QString& path, bool connecting = false, Move move = Move::navigate) override
    {
        ++opens;
        QString output = u"sftp> pwd\nRemote working directory: "_s + path + u"\nsftp> ls -la\n"_s;
        if (folderLine)
            output += sftpLine(folderMode, u"."_s);
        output += sftpLine(u"drwxr-xr-x"_s, u".."_s);
        // as_const keeps the loop from detaching the shared string list.
        for (const QString& name : std::as_const(names))
            output += sftpLine(u"-rw-r--r--"_s, name);
        // The parameter hides the method of the same name, hence this->path(), which is still the
        // folder shown before this listing.
        applyListing(output, path, this->path(), move, connecting);
    }
    using SFTPModel::setBusy;
    using SFTPModel::setConnected;
};

// What a folder browser (FTP, WebDAV) was asked to send and fetch.
struct FolderCalls {
    // One inner list for each call, so a test sees both how often the model was asked and with
    // what.
    QList<QList<QUrl>> uploads;
    QList<QStringList> downloads;
};

// A connected FTP or WebDAV browser that records its transfers.
template <typename Model>
class RecordingFolder final : public Model {
public:
    // Keeps only a reference, so the FolderCalls must outlive the model. The this-> is needed
    // because the base class depends on the template parameter.
    explicit RecordingFolder(FolderCalls& calls) : calls_(calls) { this->setConnected(true); }
    // Neither override calls the base class, so nothing is sent or fetched.
    void upload(const QList<QUrl>& items) override { calls_.uploads.append(items); }
    void download(const QList<RemoteEntry>& entries) override
    {
        QStringList names;
        for (const RemoteEntry& entry : entries)
            names.append(entry.name);
        calls_.downloads.append(names);
    }
    using Model::setEntries;

private:
    FolderCalls& calls_;
};

// Includes both ends and pads to two digits: 1 to 12 gives f01.txt to f12.txt, so sorting by text
// keeps the order of the numbers.
QStringList numberedNames(int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names.append(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')));
    return names;
}

class RemoteTransferCommandTest : public WindowFixture {
public:
    using WindowFixture::makeWindow;
    QList<Alert> alerts;
    // Button indexes, taken from the front, one for each alert. An alert that finds the list empty
    // gets -1, which is the index of no button.
    QList<int> answers;
    // The jobs stay here unstarted, so a test reads their requests and calls their callbacks by
    // hand.
    QList<std::shared_ptr<RemoteTransferJob>> jobs;
    std::unique_ptr<RuduzovaModel> window;

    void SetUp() override
    {
        WindowFixture::SetUp();
        // A reference to the shared services, so the lambdas set here, which capture the fixture,
        // stay in place until TearDown() resets them.
        RemoteTransferCommand::Services& services = RemoteTransferCommand::services();
        services.alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        services.queue = [this](const std::shared_ptr<RemoteTransferJob>& job) { jobs.append(job); };
        // Gives any server the user and group ann, the owner that sftpLine() prints. The sign-in
        // name in the messages is ana, which plays no part in judging the rights.
        SFTPModel::services().lookUpIdentity = [](const SFTPServer&) {
            return std::optional<RemoteIdentity>(RemoteIdentity{{u"ann"_s, u"1000"_s},
                                                                QSet<QString>{u"ann"_s, u"1000"_s},
                                                                {RemoteIdentity::Group{u"ann"_s, u"1000"_s}}});
        };
    }

    void TearDown() override
    {
        // The window goes first, while the recording services are still in place, so that nothing
        // it does on its way out meets the real ones. The lambdas that capture the fixture are
        // dropped next, and the base class cleans up last.
        window.reset();
        RemoteTransferCommand::resetServices();
        SFTPModel::resetServices();
        WindowFixture::TearDown();
    }

    // An SFTP model on "/srv" listing `names`, its identity known.
    static std::shared_ptr<ListedSFTP> sftpShowing(const QStringList& names,
                                                   const QString& folderMode = u"drwxr-xr-x"_s)
    {
        auto model = std::make_shared<ListedSFTP>();
        model->setServer(sftpServer());
        // Names and mode must be in place before open(), because the listing is put together there
        // and later changes would show only after another open().
        model->names = names;
        model->folderMode = folderMode;
        model->open(u"/srv"_s);
        [&] { VOREL_WAIT_UNTIL(model->identity().has_value()); }();
        return model;
    }

    // A split window: `connection` in the pane `serverPane` (none: both
    // panes show folders), folder `local` with `files` in the other pane.
    RuduzovaModel& splitWindow(const std::optional<RemoteConnection>& connection, int serverPane,
                               const QStringList& files = {}, const char* local = "a")
    {
        // Replaces the window of an earlier call, so one test can arrange several in turn.
        window = makeWindow();
        window->setSplitMode(SplitMode::horizontal);
        // The panes are numbered 0 and 1, so this is the other one.
        const int folderPane = 1 - serverPane;
        for (const QString& name : files) {
            QFile file(folder(local).toLocalFile() + u'/' + name);
            // On failure ASSERT_TRUE returns without a value, which a function returning a
            // reference cannot do; the lambda takes that return. The failure is recorded, but the
            // function carries on.
            [&] { ASSERT_TRUE(file.open(QIODevice::WriteOnly)); }();
        }
        PaneModel& tab = window->pane(folderPane).active();
        tab.navigate(folder(local), QSet<QString>());
        // The URL is checked along with the loading state, as a pane that has not begun to
        // navigate is not loading either. The folder may hold more than `files`, so the count is
        // only a lower bound.
        [&] { VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == folder(local) && tab.items().size() >= files.size()); }();
        if (connection) {
            // openRemote() names no pane and opens in the active one, so the server's pane is made
            // active first.
            window->setActivePaneIndex(serverPane);
            settle();
            window->openRemote(*connection);
            settle();
        }
        // The folder pane ends up active whichever side the server is on. The command is told its
        // pane by index, so the tests can still start it from the server's side.
        window->setActivePaneIndex(folderPane);
        settle();
        return *window;
    }

    // Selects the named items of the pane's listing.
    void selectIn(int pane, const QStringList& names)
    {
        // Works on the items already listed, so the folder must have loaded. A name that is not
        // listed is passed over without an error and leaves the selection smaller.
        PaneModel& tab = window->pane(pane).active();
        QSet<QUrl> chosen;
        for (const FileItem& item : tab.items())
            if (names.contains(item.name))
                chosen.insert(item.url);
        tab.setSelection(chosen);
    }

    // Builds the URLs from the names alone, in the order given; the files need not exist.
    QList<QUrl> urlsIn(const char* local, const QStringList& names) const
    {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(folder(local).toLocalFile() + u'/' + name));
        return urls;
    }

    QStringList alertMessages() const
    {
        QStringList messages;
        for (const Alert& alert : alerts)
            messages.append(alert.message);
        return messages;
    }
};

const QString splitMessage =
    u"Split the window to copy between a server and a folder: one pane shows the server, the other the folder."_s;
const QString twoServersMessage =
    u"Copying between two servers is not supported yet. Download to a local folder first."_s;
const QString openFolderMessage = u"Open a folder in the other pane to download into it."_s;
const QString copyOnlyMessage = u"You cannot delete items in this server folder, so they can only be copied (F5)."_s;

TEST_F(RemoteTransferCommandTest, RefusalsAlertOrBeepAndQueueNothing)
{
    // One refusal: an arranged window, the command's kind and what the user should notice. The
    // arrangement is a function because the window and its models have to be built anew for each
    // case.
    struct Case {
        const char* what;
        // Arranges the window; returns the pane the command comes from.
        std::function<int(RemoteTransferCommandTest&)> arrange;
        bool move = false;
        QStringList alerts{};
        int beeps = 0;
    };
    // Each case expects either one alert or one beep, never both. The beeps are for an empty
    // selection and for two folder panes; the other refusals explain themselves with a message.
    const QList<Case> cases{
        {.what = "one pane, the server in it",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 RuduzovaModel& w = t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(sftpShowing({u"x"_s}))), 0);
                 // splitWindow() makes two panes, so the window is joined again afterwards, which
                 // leaves the server without a partner.
                 w.setSplitMode(SplitMode::single);
                 settle();
                 return 0;
             },
         .move = true,
         .alerts = {splitMessage}},
        {.what = "both panes on servers",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 RuduzovaModel& w = t.splitWindow(sftpConnection(), 0);
                 // The second server has to land in the folder pane, so that pane is made active
                 // before openRemote().
                 w.setActivePaneIndex(1);
                 w.openRemote(ftpConnection());
                 return 1;
             },
         .alerts = {twoServersMessage}},
        {.what = "neither pane on a server",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 t.splitWindow(std::nullopt, 0, {u"one.txt"_s});
                 // With an item selected, the beep can only come from the missing server and not
                 // from an empty selection.
                 t.selectIn(1, {u"one.txt"_s});
                 return 1;
             },
         .beeps = 1},
        {.what = "an SFTP download move out of a read-only folder",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 // Without the write bit the items cannot be deleted after the download, so the
                 // move is refused; a copy out of the same kind of folder goes through in the
                 // download test below.
                 auto model = sftpShowing({u"x"_s}, u"dr-xr-xr-x"_s);
                 model->setSelection({u"x"_s});
                 t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 0);
                 return 0;
             },
         .move = true,
         .alerts = {copyOnlyMessage}},
        {.what = "an SFTP download into recent files",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 auto model = sftpShowing({u"x"_s});
                 model->setSelection({u"x"_s});
                 RuduzovaModel& w = t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 0);
                 // A virtual listing gathers items from many places and is no folder a download
                 // could be written to.
                 w.pane(1).active().showVirtual(VirtualLocation::recents(), PaneModel::recentsLoader());
                 return 0;
             },
         .alerts = {openFolderMessage}},
        {.what = "an object-store download into recent files",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 // This case selects nothing in the store and still expects the alert about the
                 // folder, not the beep. A tag's listing is refused here just as the recent files
                 // are above.
                 auto store = std::make_shared<Connected<ObjectStoreModel>>();
                 RuduzovaModel& w =
                     t.splitWindow(RemoteConnection(std::shared_ptr<ObjectStoreModel>(store)), 1);
                 w.pane(0).active().showVirtual(VirtualLocation::tag(u"Red"_s), PaneModel::taggedLoader(u"Red"_s));
                 return 1;
             },
         .move = true,
         .alerts = {openFolderMessage}},
        {.what = "an SFTP download with nothing selected",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(sftpShowing({u"x"_s}))), 0);
                 return 0;
             },
         .beeps = 1},
        {.what = "an SFTP upload with nothing selected",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(sftpShowing({}))), 1, {u"one.txt"_s});
                 return 0;
             },
         .beeps = 1},
        {.what = "an SFTP upload while not connected",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 auto model = sftpShowing({});
                 t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 1, {u"one.txt"_s});
                 // Disconnected only after the window is arranged, so the pane already shows the
                 // server and its listing when the command finds the connection gone.
                 model->setConnected(false);
                 t.selectIn(0, {u"one.txt"_s});
                 return 0;
             },
         .alerts = {u"Connect to the server first."_s}},
        {.what = "an SFTP upload into a folder the user may not change",
         .arrange =
             [](RemoteTransferCommandTest& t) {
                 // An upload needs the write bit for a copy as well as for a move; the message
                 // quotes the mode with owner and group from the "." line.
                 auto model = sftpShowing({}, u"dr-xr-xr-x"_s);
                 t.splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 1, {u"one.txt"_s});
                 t.selectIn(0, {u"one.txt"_s});
                 return 0;
             },
         .move = true,
         .alerts = {u"You cannot change this folder (dr-xr-xr-x  ann:ann)."_s}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const int from = row.arrange(*this);
        // Cleared after the arrangement, so that only what the command itself causes is counted.
        alerts.clear();
        beeps = 0;
        // The pane given here sets the direction: from the server's pane the command downloads,
        // from the folder's pane it uploads.
        RemoteTransferCommand(*window, from).perform(row.move);
        EXPECT_EQ(alertMessages(), row.alerts);
        for (const Alert& alert : alerts)
            EXPECT_TRUE(alert.buttons.isEmpty() && alert.informativeText.isEmpty()) << "a refusal has one button";
        EXPECT_EQ(beeps, row.beeps);
        EXPECT_TRUE(jobs.isEmpty());
        // Destroyed before the next case, so that no model or pane of this one is left to react.
        window.reset();
    }
}

TEST_F(RemoteTransferCommandTest, AnSFTPUploadListsTheFirstEightConflictsAndSendsWhatTheAnswerKeeps)
{
    const QString conflictLine = u"10 items already exist on the server. Replacing keeps the old files in a "
                                 u"“.vorel-replaced” folder there and adds to folders of the same name."_s;
    // Ten names conflict, but only f01.txt to f08.txt are spelled out; the number in the sentence
    // still counts them all.
    const QString conflictText = conflictLine + u'\n' + numberedNames(1, 8).join(u'\n');
    const QStringList replaceButtons{u"Replace"_s, u"Skip These"_s, u"Cancel"_s};
    struct Case {
        const char* what;
        QStringList onServer;
        QStringList selected;
        bool move = false;
        // An index into `buttons`. With conflicts 0 is Replace, 1 is Skip These and 2 is Cancel;
        // without conflicts 0 is Upload or Move.
        int answer = 0;
        QString message{};
        QString informative{};
        QStringList buttons{};
        QStringList sent{}; // empty: no job
        bool folderLine = true;
        QString folderMode = u"drwxr-xr-x"_s;
    };
    const QStringList twelve = numberedNames(1, 12);
    // Ten of the twelve local names are on the server, so f11.txt and f12.txt are new. notes.md is
    // there without being selected, which lets the test tell the full listing from the conflicts.
    const QStringList onServer = numberedNames(1, 10) << u"notes.md"_s;
    // Replace sends all twelve, Skip These only the two new ones. When both selected items
    // conflict, skipping leaves nothing to send and no job is queued. In the last case the
    // read-only mode never reaches the model, because the line that would carry it is left out, so
    // there is no ground for a refusal.
    const QList<Case> cases{
        {.what = "12 items, 10 on the server, Replace",
         .onServer = onServer,
         .selected = twelve,
         .message = u"Upload 12 items to “ana@files.example:/srv”?"_s,
         .informative = conflictText,
         .buttons = replaceButtons,
         .sent = twelve},
        {.what = "Skip These sends the others in order",
         .onServer = onServer,
         .selected = twelve,
         .answer = 1,
         .message = u"Upload 12 items to “ana@files.example:/srv”?"_s,
         .informative = conflictText,
         .buttons = replaceButtons,
         .sent = {u"f11.txt"_s, u"f12.txt"_s}},
        {.what = "a move with conflicts, Cancel",
         .onServer = onServer,
         .selected = twelve,
         .move = true,
         .answer = 2,
         .message = u"Move 12 items to “ana@files.example:/srv”?"_s,
         .informative = u"After every item has arrived, the originals are moved to the Trash.\n\n"_s + conflictText,
         .buttons = replaceButtons},
        {.what = "Skip These when every item conflicts",
         .onServer = onServer,
         .selected = {u"f01.txt"_s, u"f02.txt"_s},
         .answer = 1,
         .message = u"Upload 2 items to “ana@files.example:/srv”?"_s,
         .informative = u"2 items already exist on the server. Replacing keeps the old files in a “.vorel-replaced” "
                        u"folder there and adds to folders of the same name.\nf01.txt\nf02.txt"_s,
         .buttons = replaceButtons},
        {.what = "a move without conflicts",
         .onServer = {u"notes.md"_s},
         .selected = {u"f11.txt"_s, u"f12.txt"_s},
         .move = true,
         .message = u"Move 2 items to “ana@files.example:/srv”?"_s,
         .informative = u"After every item has arrived, the originals are moved to the Trash."_s,
         .buttons = {u"Move"_s, u"Cancel"_s},
         .sent = {u"f11.txt"_s, u"f12.txt"_s}},
        {.what = "a folder without its own listing line is not refused",
         .onServer = {},
         .selected = {u"f12.txt"_s},
         .message = u"Upload 1 items to “ana@files.example:/srv”?"_s,
         .buttons = {u"Upload"_s, u"Cancel"_s},
         .sent = {u"f12.txt"_s},
         .folderLine = false,
         .folderMode = u"dr-xr-xr-x"_s},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Built step by step and not with sftpShowing(), because folderLine has to be set before
        // the first open().
        auto model = std::make_shared<ListedSFTP>();
        model->setServer(sftpServer());
        model->names = row.onServer;
        model->folderLine = row.folderLine;
        model->folderMode = row.folderMode;
        model->open(u"/srv"_s);
        VOREL_WAIT_UNTIL(model->identity().has_value());
        // All twelve files exist locally in every case; the selection decides which of them take
        // part.
        splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 1, twelve);
        selectIn(0, row.selected);
        alerts.clear();
        jobs.clear();
        // One answer for the one expected question; a second alert would get -1.
        answers = {row.answer};

        RemoteTransferCommand(*window, 0).perform(row.move);
        // Asserted, as the lines below index the first alert.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].message, row.message);
        EXPECT_EQ(alerts[0].informativeText, row.informative);
        EXPECT_EQ(alerts[0].buttons, row.buttons);
        if (row.sent.isEmpty()) {
            EXPECT_TRUE(jobs.isEmpty());
        } else {
            ASSERT_EQ(jobs.size(), 1);
            const RemoteTransferJob::Request& request = jobs[0]->request();
            EXPECT_EQ(request.direction, Direction::upload);
            EXPECT_EQ(request.kind, row.move ? TransferKind::move : TransferKind::copy);
            EXPECT_EQ(request.server, sftpServer());
            EXPECT_EQ(request.remoteFolder, u"/srv"_s);
            EXPECT_EQ(request.localFolder, folder("a"));
            // Compared as a list, so the sources must keep their order even after the conflicting
            // ones were skipped.
            EXPECT_EQ(request.localSources, urlsIn("a", row.sent));
            // Stays at skip even when the answer was Replace, since this choice is about files in
            // the local folder and an upload writes none there.
            EXPECT_EQ(request.localConflict, ConflictResolution::skip);
            EXPECT_EQ(request.existing, QSet<QString>(row.onServer.cbegin(), row.onServer.cend()))
                << "every listed name, not only the conflicts";
            EXPECT_TRUE(request.remoteEntries.isEmpty());
            EXPECT_TRUE(jobs[0]->onServerChanged) << "an upload lists the server folder again";
        }
        window.reset();
        // The folder outlives the window, so its files are removed to let the next case start from
        // an empty one.
        for (const QString& name : twelve)
            QFile::remove(folder("a").toLocalFile() + u'/' + name);
    }
}

// Follows each button of the question through to the conflict choice in the queued job. The names
// on the server are fixed, and a link in the local folder provides the conflict.
TEST_F(RemoteTransferCommandTest, AnSFTPDownloadAsksAboutLocalConflictsAndPassesTheChoiceOn)
{
    const QStringList conflictButtons{u"Keep Both"_s, u"Replace"_s, u"Skip These"_s, u"Cancel"_s};
    struct Case {
        const char* what;
        bool conflict = false; // "b.txt" is already in the local folder, as a dangling link
        bool move = false;
        QString folderMode = u"drwxr-xr-x"_s;
        // An index into `buttons`: with a conflict 0 is Keep Both, 1 Replace, 2 Skip These and 3
        // Cancel; without one 0 is Download or Move.
        int answer = 0;
        QString message{};
        QString informative{};
        QStringList buttons{};
        std::optional<ConflictResolution> choice{}; // none: no job
    };
    // Without a conflict the question has only two buttons and the job carries skip. The read-only
    // folder is no obstacle to a copy, as a download leaves the server's items alone. The move
    // adds a warning, because the deletion on the server cannot be taken back.
    const QList<Case> cases{
        {.what = "no conflict",
         .message = u"Download 2 items to “b”?"_s,
         .buttons = {u"Download"_s, u"Cancel"_s},
         .choice = ConflictResolution::skip},
        {.what = "a conflict, Replace",
         .conflict = true,
         .answer = 1,
         .message = u"Download 2 items to “b”?"_s,
         .informative = u"1 items already exist in this folder.\nb.txt"_s,
         .buttons = conflictButtons,
         .choice = ConflictResolution::replace},
        {.what = "a conflict, Keep Both",
         .conflict = true,
         .answer = 0,
         .message = u"Download 2 items to “b”?"_s,
         .informative = u"1 items already exist in this folder.\nb.txt"_s,
         .buttons = conflictButtons,
         .choice = ConflictResolution::keepBoth},
        {.what = "a conflict, Cancel",
         .conflict = true,
         .answer = 3,
         .message = u"Download 2 items to “b”?"_s,
         .informative = u"1 items already exist in this folder.\nb.txt"_s,
         .buttons = conflictButtons},
        {.what = "a copy out of a read-only folder",
         .folderMode = u"dr-xr-xr-x"_s,
         .message = u"Download 2 items to “b”?"_s,
         .buttons = {u"Download"_s, u"Cancel"_s},
         .choice = ConflictResolution::skip},
        {.what = "a move",
         .move = true,
         .message = u"Move 2 items from “ana@files.example:/srv” to “b”?"_s,
         .informative = u"After every item has arrived, the originals are deleted from the server. "
                        u"This cannot be undone."_s,
         .buttons = {u"Move"_s, u"Cancel"_s},
         .choice = ConflictResolution::skip},
    };
    const QString linkPath = folder("b").toLocalFile() + u"/b.txt"_s;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Clears the link of the case before; remove() takes away the link itself and not what it
        // points to.
        QFile::remove(linkPath);
        if (row.conflict) {
            // QFile::exists() follows links and reports a dangling one as missing, so a check
            // resting on it alone would overlook this conflict.
            ASSERT_TRUE(QFile::link(root + u"/nowhere"_s, linkPath));
        }
        auto model = sftpShowing({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}, row.folderMode);
        // Selected in the opposite order to the listing and without c.txt, so that the order and
        // the choice of entries in the request both mean something.
        model->setSelection({u"b.txt"_s, u"a.txt"_s});
        splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 0, {}, "b");
        alerts.clear();
        jobs.clear();
        answers = {row.answer};

        RemoteTransferCommand(*window, 0).perform(row.move);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].message, row.message);
        EXPECT_EQ(alerts[0].informativeText, row.informative);
        EXPECT_EQ(alerts[0].buttons, row.buttons);
        // No choice stands for Cancel, after which nothing may be queued.
        if (!row.choice) {
            EXPECT_TRUE(jobs.isEmpty());
        } else {
            ASSERT_EQ(jobs.size(), 1);
            const RemoteTransferJob::Request& request = jobs[0]->request();
            EXPECT_EQ(request.direction, Direction::download);
            EXPECT_EQ(request.kind, row.move ? TransferKind::move : TransferKind::copy);
            EXPECT_EQ(request.localConflict, *row.choice);
            EXPECT_EQ(request.localFolder, folder("b"));
            EXPECT_EQ(request.remoteFolder, u"/srv"_s);
            QStringList names;
            for (const RemoteEntry& entry : request.remoteEntries)
                names.append(entry.name);
            EXPECT_EQ(names, (QStringList{u"a.txt"_s, u"b.txt"_s})) << "in listing order";
            EXPECT_TRUE(request.localSources.isEmpty());
            // The reload callback is set only for a move; after a copy the server folder is as it
            // was and need not be listed again.
            EXPECT_EQ(bool(jobs[0]->onServerChanged), row.move) << "only a move changes the server folder";
        }
        window.reset();
    }
}

// Items cut in a server pane and pasted into a folder pane after that pane
// signed in elsewhere: the same folder path there may hold other files.
TEST_F(RemoteTransferCommandTest, ItemsCutOnOneServerAreNotPastedOnceTheirPaneSignedInToAnother)
{
    // One way for the clipboard and its pane to drift apart: items are cut on one server, then the
    // pane comes to show another server or account at the same folder path.
    struct Case {
        const char* what;
        // A connected model of the kind showing "index.php", selected.
        std::function<std::pair<RemoteConnection, FolderCalls*>()> make;
        // Signs the model in to another server or account, same folder.
        std::function<void(const RemoteConnection&)> signInElsewhere;
        // The label of the server the items were cut on; `now` is the label of the one the pane
        // shows at the paste. The alert has to name both.
        QString from;
        QString now;
    };
    // Shared by the folder models of all the rows, which hold a reference to it, and cleared at
    // the start of each row.
    FolderCalls calls;
    // The type_identity argument carries nothing but the model's type, as a way to name it in a
    // plain call of the lambda. One body thus serves both FTP and WebDAV.
    const auto folderModel = [&calls]<typename Model>(std::type_identity<Model>, auto server) {
        auto model = std::make_shared<RecordingFolder<Model>>(calls);
        model->setServer(server);
        RemoteEntry entry;
        entry.name = u"index.php"_s;
        model->setEntries({entry});
        model->setSelection({u"index.php"_s});
        return std::pair{RemoteConnection(std::shared_ptr<Model>(model)), &calls};
    };
    // The null pointer marks a kind whose transfers go through the job queue, so there are no
    // recorded calls to look at.
    const auto sftp = [] {
        auto model = sftpShowing({u"index.php"_s});
        model->setSelection({u"index.php"_s});
        return std::pair{RemoteConnection(std::shared_ptr<SFTPModel>(model)), static_cast<FolderCalls*>(nullptr)};
    };
    const FTPServer ftpServer(u"ftp.example"_s, 21, u"bo"_s, FTPServer::Security::explicitTLS, u"/www"_s, false);
    const WebDAVServer davServer{u"https://dav.example"_s, u"bo"_s, u"/www"_s, false};
    const ObjectStoreConfig bucket =
        ObjectStoreConfig::custom(QUrl(u"https://s3.example"_s), u"us-east-1"_s, u"site"_s, u"AKIA1"_s, {});
    // A change of host, of account or of bucket each counts as another place, even when everything
    // else is equal. The label is user and host for the servers, and bucket with host for the
    // object store, where the key and region stay the same.
    const QList<Case> cases{
        {"SFTP, another host", sftp,
         [](const RemoteConnection& c) { c.sftp()->setServer(sftpServer(u"other.example"_s)); },
         u"ana@files.example"_s, u"ana@other.example"_s},
        {"SFTP, another account", sftp,
         [](const RemoteConnection& c) {
             SFTPServer server = sftpServer();
             server.user = u"root"_s;
             c.sftp()->setServer(server);
         },
         u"ana@files.example"_s, u"root@files.example"_s},
        // Add Server into the same tab: the tab shows a new connection as
        // root, while the one the items were cut in stays open.
        {"SFTP, the tab now shows another account", sftp,
         [this](const RemoteConnection&) {
             // A second model, while the first keeps its sign-in. The refusal therefore cannot
             // rest on the old model alone but has to look at what the tab shows now.
             auto root = sftpShowing({u"index.php"_s});
             SFTPServer server = sftpServer();
             server.user = u"root"_s;
             root->setServer(server);
             // The server's pane must be active for openRemote() to replace its connection; the
             // folder pane is made active again afterwards for the paste.
             window->setActivePaneIndex(0);
             settle();
             window->openRemote(RemoteConnection(std::shared_ptr<SFTPModel>(root)));
             settle();
             window->setActivePaneIndex(1);
             settle();
         },
         u"ana@files.example"_s, u"root@files.example"_s},
        {"object store, another bucket",
         [&bucket] {
             auto store = std::make_shared<Connected<ObjectStoreModel>>();
             store->setConfig(bucket);
             store->setSelection({u"index.php"_s});
             return std::pair{RemoteConnection(std::shared_ptr<ObjectStoreModel>(store)),
                              static_cast<FolderCalls*>(nullptr)};
         },
         [](const RemoteConnection& c) {
             c.objectStore()->setConfig(ObjectStoreConfig::custom(QUrl(u"https://s3.example"_s), u"us-east-1"_s,
                                                                  u"archive"_s, u"AKIA1"_s, {}));
         },
         u"site (s3.example)"_s, u"archive (s3.example)"_s},
        {"FTP, another host", [&] { return folderModel(std::type_identity<FTPModel>{}, ftpServer); },
         [&ftpServer](const RemoteConnection& c) {
             FTPServer other = ftpServer;
             other.host = u"ftp.other.example"_s;
             c.ftp()->setServer(other);
         },
         u"bo@ftp.example"_s, u"bo@ftp.other.example"_s},
        {"WebDAV, another account", [&] { return folderModel(std::type_identity<WebDAVModel>{}, davServer); },
         [&davServer](const RemoteConnection& c) {
             WebDAVServer other = davServer;
             other.user = u"cy"_s;
             c.webdav()->setServer(other);
         },
         u"bo@dav.example"_s, u"cy@dav.example"_s},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        calls = {};
        const auto [connection, recorded] = row.make();
        splitWindow(connection, 0, {}, "b");
        // The last argument makes it a cut, so a paste that went through would delete the items on
        // the server.
        RemoteTransferCommand::copyFromServer(*window, 0, true);
        // Has to come after the cut: the clipboard must still name the old server while the pane
        // has moved on.
        row.signInElsewhere(connection);
        alerts.clear();
        jobs.clear();
        // Would agree to the move if it were wrongly offered, so that a job would be queued and
        // the checks below would fail.
        answers = {0};
        beeps = 0;

        // True although nothing is transferred: the paste was dealt with, and the alert tells the
        // user why it stopped.
        EXPECT_TRUE(RemoteTransferCommand::paste(*window, 1, false));
        EXPECT_EQ(alertMessages(),
                  QStringList{u"The items on the clipboard are on “%1”, but their pane is now signed in to “%2”. "
                              u"Copy them again to paste them."_s.arg(row.from, row.now)});
        EXPECT_TRUE(jobs.isEmpty()) << "nothing is moved off the other server";
        if (recorded) {
            EXPECT_TRUE(recorded->downloads.isEmpty());
        }
        EXPECT_EQ(beeps, 0);
        window.reset();
    }

    // Pasted while the pane is still on the same server: the move is asked
    // about, naming the server the items leave.
    auto model = sftpShowing({u"index.php"_s});
    model->setSelection({u"index.php"_s});
    splitWindow(RemoteConnection(std::shared_ptr<SFTPModel>(model)), 0, {}, "b");
    RemoteTransferCommand::copyFromServer(*window, 0, true);
    alerts.clear();
    jobs.clear();
    answers = {0};
    EXPECT_TRUE(RemoteTransferCommand::paste(*window, 1, false));
    EXPECT_EQ(alertMessages(), QStringList{u"Move 1 items from “ana@files.example:/srv” to “b”?"_s});
    ASSERT_EQ(jobs.size(), 1);
    // The move comes from the cut on the clipboard, as the paste itself was called with false.
    EXPECT_EQ(jobs[0]->request().kind, TransferKind::move);
    EXPECT_EQ(jobs[0]->request().server, sftpServer());

    // The tab shows a second connection of the same account on that folder
    // since: the move goes, and both list the folder again once it went.
    model->setSelection({u"index.php"_s});
    RemoteTransferCommand::copyFromServer(*window, 0, true);
    // Another connection with the same server and account, so unlike the cases above the items may
    // still be moved. The job has to reach both models afterwards, the one cut from and the one
    // now shown.
    auto again = sftpShowing({u"index.php"_s});
    window->setActivePaneIndex(0);
    settle();
    window->openRemote(RemoteConnection(std::shared_ptr<SFTPModel>(again)));
    settle();
    window->setActivePaneIndex(1);
    settle();
    alerts.clear();
    jobs.clear();
    answers = {0};
    EXPECT_TRUE(RemoteTransferCommand::paste(*window, 1, false));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0]->request().server, sftpServer());
    // Both models have listed the folder before, so the counts are taken just ahead of the
    // callback.
    const int before = model->opens;
    const int beforeAgain = again->opens;
    // Asserted, because calling an empty std::function throws.
    ASSERT_TRUE(jobs[0]->onServerChanged);
    // Called by hand in place of the job, which is never started here.
    jobs[0]->onServerChanged();
    EXPECT_EQ(model->opens, before + 1);
    EXPECT_EQ(again->opens, beforeAgain + 1) << "the pane now showing the folder lists it again";
}

TEST_F(RemoteTransferCommandTest, TheReloadListsOnlyTheFolderStillShownByAnIdleConnectedModel)
{
    auto model = sftpShowing({u"x"_s});
    // Bound to this model and to "/srv"; each later call has to decide from the model's state at
    // that moment whether to list again.
    const auto reload = RemoteTransferCommand::reloadServerFolder(*model, u"/srv"_s);
    // The steps build on each other: the model stays busy until the third step clears it, so that
    // there only the other folder holds the reload back.
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"the folder still shown", [] {}},
        {"busy", [&] { model->setBusy(true); }},
        {"another folder", [&] {
             model->setBusy(false);
             model->open(u"/srv/other"_s);
         }},
    };
    const QList<int> expectedOpens{1, 0, 0};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].first);
        steps[i].second();
        // Read after the step has run, because the third step itself calls open() and would be
        // counted otherwise.
        const int before = model->opens;
        reload();
        EXPECT_EQ(model->opens - before, expectedOpens[i]);
    }
    // Back on "/srv", so that the lost connection is the only reason left for not listing.
    model->open(u"/srv"_s);
    model->setConnected(false);
    const int before = model->opens;
    reload();
    EXPECT_EQ(model->opens, before) << "disconnected";
    // Lets go of the test's pointer, so the reload made from a reference must notice that the
    // model is gone. There is no count left to compare; the call just has to return.
    model.reset();
    reload(); // the model is gone: nothing happens
}

// FTP and WebDAV models do their own transfers, so the command passes them the items and queues no
// job. The test follows one upload and one download per kind and then looks at how the model finds
// out where a download should go.
TEST_F(RemoteTransferCommandTest, FolderServersTakeTheTransfersAndTheirDownloadsFollowTheOtherPane)
{
    struct Case {
        const char* what;
        // A recording model of the kind with one entry "r.bin", selected.
        std::function<std::pair<RemoteConnection, RemoteFolderModel*>(FolderCalls&)> make;
    };
    // The raw pointer gives both kinds a common type for reading destinationFolder. It does not
    // own the model and holds good only while the connection beside it does.
    const QList<Case> cases{
        {"FTP",
         [](FolderCalls& calls) {
             auto model = std::make_shared<RecordingFolder<FTPModel>>(calls);
             RemoteEntry entry;
             entry.name = u"r.bin"_s;
             model->setEntries({entry});
             model->setSelection({u"r.bin"_s});
             return std::pair{RemoteConnection(std::shared_ptr<FTPModel>(model)),
                              static_cast<RemoteFolderModel*>(model.get())};
         }},
        {"WebDAV",
         [](FolderCalls& calls) {
             auto model = std::make_shared<RecordingFolder<WebDAVModel>>(calls);
             RemoteEntry entry;
             entry.name = u"r.bin"_s;
             model->setEntries({entry});
             model->setSelection({u"r.bin"_s});
             return std::pair{RemoteConnection(std::shared_ptr<WebDAVModel>(model)),
                              static_cast<RemoteFolderModel*>(model.get())};
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Declared ahead of the connection, so it is destroyed after it and the model's reference
        // to it stays valid.
        FolderCalls calls;
        const auto [connection, folderModel] = row.make(calls);
        RuduzovaModel& w = splitWindow(connection, 1, {u"one.txt"_s});
        selectIn(0, {u"one.txt"_s});

        // Asked as a move, yet the local file is still there afterwards: the model's upload()
        // takes only the URLs and is not told about a move.
        RemoteTransferCommand(w, 0).perform(true);
        EXPECT_EQ(calls.uploads, QList<QList<QUrl>>{urlsIn("a", {u"one.txt"_s})}) << "a move uploads";
        EXPECT_TRUE(QFile::exists(urlsIn("a", {u"one.txt"_s})[0].toLocalFile())) << "the local item stays";

        // The same command from the server's pane becomes a download and hands over the selected
        // entry.
        RemoteTransferCommand(w, 1).perform(true);
        EXPECT_EQ(calls.downloads, QList<QStringList>{{u"r.bin"_s}});
        // Asserted before the call, as the command is what should have set this function.
        ASSERT_TRUE(folderModel->destinationFolder);
        EXPECT_EQ(folderModel->destinationFolder(), folder("a"));
        PaneModel& other = w.pane(0).active();
        // The folder pane moves on after the download was handed over; the next answer must be the
        // new folder and not one remembered from before.
        other.navigate(folder("c"), QSet<QString>());
        VOREL_WAIT_UNTIL(other.url() == folder("c"));
        EXPECT_EQ(folderModel->destinationFolder(), folder("c")) << "the folder shown at the moment of asking";
        // Copied, so that it can be called on its own once the window has been destroyed.
        const auto destination = folderModel->destinationFolder;
        window.reset();
        // Without a window there is no pane to ask, so the function answers with no folder and
        // must not reach into the destroyed one.
        EXPECT_EQ(destination(), std::nullopt) << "the window is gone";
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_EQ(beeps, 0);
    }
}

} // namespace
