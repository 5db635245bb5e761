// Open (a double-click) and Download in an FTP or WebDAV pane of a real
// window whose other pane shows a server too, against the test servers
// (tests/servers/ftp, webdav): the file lands in the folder the server
// pane's tab showed before it (the Downloads folder, made, where the tab
// never had a folder of its own), which no pane shows, so the transfer's
// card names that folder by its path and stays until it is dismissed.
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/fileops/TransferCards.h"
#include "app/remote/FTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/RemoteFolderBrowser.h"
#include "app/remotefolder/RemoteFolderView.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "core/platform/AppPaths.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/NoPasswordStore.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class BehindKind { ftp, webdav };
enum class BehindRoad { open, downloadButton };

struct HiddenCase {
    const char* what;
    BehindKind kind;
    BehindRoad road;
    bool tabHadNoFolder; // the server pane opened on a Downloads folder that is not there
};

class HiddenFolderDownload : public WindowFixture, public ::testing::WithParamInterface<HiddenCase> {
protected:
    QString work;      // the folder the server pane shows, as the server's disk holds it
    QString otherWork; // the FTP folder the other pane shows

    void SetUp() override
    {
        WindowFixture::SetUp();
        const bool ftp = GetParam().kind == BehindKind::ftp;
        VOREL_REQUIRE_SERVER("ftp");
        if (!ftp) {
            VOREL_REQUIRE_SERVER("webdav");
        }
        keepNoServerPasswords();
        delays = OperationCenter::shared().removalDelays();
        OperationCenter::RemovalDelays now = delays;
        now.progress = std::chrono::milliseconds(0);
        OperationCenter::shared().setRemovalDelays(now);
        // The server pane's folder, and the FTP folder the other pane shows
        // (the same folder, for an FTP case).
        const QString name = u"hidden-"_s + QString::number(::getpid());
        otherWork = TestServerModels::value(u"ftp"_s, "VOREL_FTP_PLAIN_ROOT") + u'/' + name;
        work = ftp ? otherWork : TestServerModels::value(u"webdav"_s, "VOREL_WEBDAV_ROOT") + u'/' + name;
        for (const QString& folder : {otherWork, work}) {
            ASSERT_FALSE(name.isEmpty() || folder == u'/' + name) << "a folder of the server's own";
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile file(folder + u"/down.txt"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("from the server");
            file.close();
            TestFiles::giveTo(folder == otherWork
                                  ? TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8().constData()
                                  : "www-data",
                              folder);
        }
    }

    void TearDown() override
    {
        view.reset();
        window.reset();
        for (const QString& folder : {work, otherWork})
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        const QList<std::shared_ptr<ProgressJob>> jobs = OperationCenter::shared().progressJobs();
        for (const auto& job : jobs)
            if (!job->isRunning())
                OperationCenter::shared().dismiss(job->id());
        OperationCenter::shared().setRemovalDelays(delays);
        WindowFixture::TearDown();
    }

    static RemoteConnection connectionOf(std::unique_ptr<RemoteFolderModel> made)
    {
        std::shared_ptr<RemoteFolderModel> model(made.release());
        if (auto ftp = std::dynamic_pointer_cast<FTPModel>(model))
            return RemoteConnection(ftp);
        return RemoteConnection(std::dynamic_pointer_cast<WebDAVModel>(model));
    }

    // The browser of the server the pane shows, once it is there.
    RemoteFolderBrowser* serverBrowser(int pane) const
    {
        auto* browserView = qobject_cast<RemoteBrowserView*>(view->paneView(pane)->special());
        auto* folderView = browserView ? qobject_cast<RemoteFolderView*>(browserView->content()) : nullptr;
        if (!folderView
            || !QTest::qWaitFor([&] { return folderView->browser() != nullptr; }, vorelWaitMilliseconds(5000)))
            return nullptr;
        return folderView->browser();
    }

    static QTreeWidgetItem* rowNamed(QTreeWidget* list, const QString& name)
    {
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(0) == name)
                return list->topLevelItem(row);
        return nullptr;
    }

    static QString labelText(QWidget* card, const QString& name)
    {
        auto* label = card->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }

    OperationCenter::RemovalDelays delays;
    std::unique_ptr<RuduzovaModel> window;
    std::unique_ptr<RuduzovaView> view;
};

TEST_P(HiddenFolderDownload, TheCardNamesTheFolderNoPaneShows)
{
    const HiddenCase& c = GetParam();
    const QString downloads = AppPaths::downloads();
    ASSERT_TRUE(downloads.startsWith(QDir::homePath())) << "the test's own home";
    QDir(downloads).removeRecursively();
    // The second pane shows the fixture's folder, or the Downloads folder
    // a new window's second pane opens on, here never made.
    window = std::make_unique<RuduzovaModel>(folder("home"), c.tabHadNoFolder ? QUrl::fromLocalFile(downloads)
                                                                               : folder("downloads"));
    view = std::make_unique<RuduzovaView>(window.get());
    view->resize(1200, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // The server opens beside the first pane, over the second pane's folder;
    // then the first pane shows an FTP server too.
    const QString name = QFileInfo(work).fileName();
    window->openRemote(connectionOf(c.kind == BehindKind::ftp ? TestServerModels::ftp(u'/' + name)
                                                        : TestServerModels::webDAV(u'/' + name)));
    settle();
    ASSERT_TRUE(window->showsTwoPanes());
    ASSERT_TRUE(window->remote(1).connection);
    const QString hidden = window->pane(1).active().url().toLocalFile();
    EXPECT_EQ(QDir::cleanPath(hidden), QDir::cleanPath(c.tabHadNoFolder ? downloads : folder("downloads").toLocalFile()));
    window->setActivePaneIndex(0);
    window->openRemote(connectionOf(TestServerModels::ftp(u'/' + QFileInfo(otherWork).fileName())));
    settle();
    ASSERT_TRUE(window->remote(0).connection) << "both panes show a server";
    ASSERT_TRUE(window->remote(1).connection);

    RemoteFolderBrowser* browser = serverBrowser(1);
    ASSERT_NE(browser, nullptr);
    QTreeWidget* list = browser->list();
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = rowNamed(list, u"down.txt"_s)) != nullptr; },
                                vorelWaitMilliseconds(30000)));
    const QPoint at = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(window->activePaneIndex(), 1) << "a click in the server's list makes its pane the active one";
    if (c.road == BehindRoad::open) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        ASSERT_TRUE(browser->downloadButton()->isEnabled());
        QTest::mouseClick(browser->downloadButton(), Qt::LeftButton);
    }

    const QString landed = hidden + u"/down.txt"_s;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(landed);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "from the server";
        },
        vorelWaitMilliseconds(30000)))
        << "the file lands in the folder behind the server pane";

    // The card says where it went, by the folder's path, and stays there.
    std::shared_ptr<ProgressJob> job;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (const auto& jobs = OperationCenter::shared().progressJobs(); !jobs.isEmpty())
                job = jobs.last();
            return job && !job->isRunning();
        },
        vorelWaitMilliseconds(30000)));
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    ProgressCard card(job, OperationCenter::shared());
    EXPECT_EQ(ProgressCard::statusLine(*job), QString(u"Downloaded 1 items to "_s + hidden));
    // The card shortens a path longer than its line in the middle (the
    // tooltip holds it whole): its start and the folder's name show.
    const QString shown = labelText(&card, u"status"_s);
    EXPECT_TRUE(shown.startsWith(u"Downloaded 1 items to /"_s) && shown.endsWith(u'/' + QFileInfo(hidden).fileName()))
        << shown.toStdString();
    EXPECT_EQ(labelText(&card, u"note"_s), u"No pane shows this folder."_s);
    // A finished card leaves the panel at once here; this one stays.
    for (int turn = 0; turn < 5; ++turn)
        settle();
    EXPECT_TRUE(OperationCenter::shared().progressJobs().contains(job)) << "the card stays until it is dismissed";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, HiddenFolderDownload,
    ::testing::Values(HiddenCase{"ftpOpen", BehindKind::ftp, BehindRoad::open, false},
                      HiddenCase{"ftpDownload", BehindKind::ftp, BehindRoad::downloadButton, false},
                      HiddenCase{"webdavOpen", BehindKind::webdav, BehindRoad::open, false},
                      HiddenCase{"ftpDownloadIntoMissingDownloads", BehindKind::ftp, BehindRoad::downloadButton, true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
