// A split explorer window with a local folder beside a bucket of the
// loopback S3 server (tests/servers/s3): the pane shows the objects with
// their sizes and dates, a double click and the crumbs move between
// prefixes, files dropped on a folder's row go to the prefix shown, a share
// link copied from the context menu can be fetched, and Cancel during a
// listing keeps the rows. Each run works under a prefix of its own.
#include "app/objectstore/views/ObjectStoreView.h"

#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/views/ObjectStoreTableView.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/sftp/RemoteStatusBar.h"
#include "app/window/AddressBar.h"
#include "app/window/PaneView.h"
#include "app/window/RemoteAddressRows.h"
#include "app/window/RuduzovaView.h"
#include "core/localization/ByteCount.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QString paneServerValue(const char* key)
{
    return TestServers::value(u"s3"_s, QString::fromLatin1(key)).value_or(QString());
}

QStringList paneRowNames(const ObjectStoreTableView& table)
{
    QStringList names;
    for (const ObjectStoreEntry& entry : table.rows())
        names.append(entry.name);
    return names;
}

QPoint paneRowPoint(const ObjectStoreTableView& table, const QString& name)
{
    return table.visualRect(table.model()->index(int(paneRowNames(table).indexOf(name)), 0)).center();
}

class ObjectStorePaneIntegration : public WindowFixture {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("s3");
        WindowFixture::SetUp();
        ObjectStoreKeychain::Backend& keys = ObjectStoreKeychain::backend();
        keys.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        keys.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
        keys.remove = [](const QString&, QObject*, const auto& done) { done(true); };
        ObjectStoreQueue::install();
        prefix = u"pane-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        config = ObjectStoreConfig::custom(QUrl(paneServerValue("VOREL_S3_ENDPOINT")), paneServerValue("VOREL_S3_REGION"),
                                           paneServerValue("VOREL_S3_BUCKET"), paneServerValue("VOREL_S3_ACCESS_KEY"),
                                           prefix);
        helper = std::make_unique<S3Client>(config, paneServerValue("VOREL_S3_SECRET"));
    }
    void TearDown() override
    {
        ObjectStoreKeychain::resetBackend();
        WindowFixture::TearDown();
    }

    void put(const QString& key, const QByteArray& bytes)
    {
        if (key.endsWith(u'/')) {
            ASSERT_TRUE(helper->createFolder(prefix + key));
            return;
        }
        const QString file = root + u"/.seed"_s;
        QFile write(file);
        ASSERT_TRUE(write.open(QIODevice::WriteOnly));
        write.write(bytes);
        write.close();
        ASSERT_TRUE(helper->upload(QUrl::fromLocalFile(file), prefix + key));
        QFile::remove(file);
    }

    QString prefix;
    ObjectStoreConfig config;
    std::unique_ptr<S3Client> helper;
};

TEST_F(ObjectStorePaneIntegration, ASplitWindowBrowsesUploadsAndSharesABucket)
{
    put(u"photos/"_s, {});
    put(u"photos/2024/"_s, {});
    put(u"readme.txt"_s, "hello");
    for (const char* name : {"one.txt", "two.txt"}) {
        QFile file(root + u"/home/"_s + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }

    auto window = makeWindow();
    RuduzovaView view(window.get());
    view.resize(1300, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto store = std::make_shared<ObjectStoreModel>();
    QStringList asked;
    store->alertPresenter = [&asked](const Alert& alert) {
        asked.append(alert.message);
        return 0;
    };
    ObjectStoreForm form;
    form.fill(config);
    form.secret = paneServerValue("VOREL_S3_SECRET");
    store->setForm(form);
    store->connect();
    VOREL_WAIT_UNTIL(!store->isBusy(), 30000);
    ASSERT_TRUE(store->isConnected()) << store->error().value_or(QString()).toStdString();
    window->openRemote(RemoteConnection(store));
    settle();
    ASSERT_EQ(window->splitMode(), SplitMode::horizontal);

    auto* browser = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(browser, nullptr);
    auto* pane = qobject_cast<ObjectStoreView*>(browser->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->uploadButton()->isEnabled()) << "a local folder on the other side";
    ObjectStoreTableView& table = *pane->table();
    ASSERT_EQ(paneRowNames(table), (QStringList{u"photos"_s, u"readme.txt"_s}));
    const int readme = 1;
    EXPECT_EQ(table.cellText(readme, 1), ByteCount::fileStyle(5));
    EXPECT_FALSE(table.cellText(readme, 2).isEmpty()) << "the server's date";
    EXPECT_TRUE(table.cellText(0, 1).isEmpty());
    // The address row belongs to the chrome of the active pane, which is made
    // anew whenever another pane becomes active (a late focus change is
    // enough): look the bucket's row up at each use, never keep it.
    const auto bucketRow = [&view, &window]() -> ObjectStoreAddressRow* {
        window->setActivePaneIndex(1);
        return view.findChild<ObjectStoreAddressRow*>();
    };
    ASSERT_NE(bucketRow(), nullptr);

    // A double click opens a folder; the crumbs go back up.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, paneRowPoint(table, u"photos"_s));
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, paneRowPoint(table, u"photos"_s));
    VOREL_WAIT_UNTIL(!store->isBusy() && store->prefix() == prefix + u"photos/"_s, 30000);
    EXPECT_EQ(paneRowNames(table), QStringList{u"2024"_s});
    ASSERT_EQ(bucketRow()->crumbButtons().size(), 3);
    EXPECT_EQ(bucketRow()->crumbButtons().at(0)->text(), config.bucket);
    QTest::mouseClick(bucketRow()->crumbButtons().at(1), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!store->isBusy() && store->prefix() == prefix, 30000);
    ASSERT_EQ(paneRowNames(table), (QStringList{u"photos"_s, u"readme.txt"_s}));

    // Files dropped on a folder's row go to the prefix shown.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root + u"/home/one.txt"_s), QUrl::fromLocalFile(root + u"/home/two.txt"_s)});
    const QPoint at = paneRowPoint(table, u"photos"_s);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &dropped);
    VOREL_WAIT_UNTIL(paneRowNames(table).contains(u"two.txt"_s) && !store->isBusy(), 30000);
    EXPECT_EQ(paneRowNames(table), (QStringList{u"photos"_s, u"one.txt"_s, u"readme.txt"_s, u"two.txt"_s}));
    ASSERT_EQ(asked.size(), 1);
    const auto underPhotos = helper->listRecursively(prefix + u"photos/"_s);
    ASSERT_TRUE(underPhotos);
    for (const ObjectStoreEntry& entry : *underPhotos)
        EXPECT_FALSE(entry.key.endsWith(u".txt"_s)) << entry.key.toStdString();

    // "Copy Share Link" puts a link on the clipboard that curl can fetch.
    QTimer chooser;
    chooser.setInterval(20);
    QObject::connect(&chooser, &QTimer::timeout, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            for (QAction* action : menu->actions())
                if (action->text() == u"Copy Share Link"_s) {
                    menu->close();
                    action->trigger();
                    return;
                }
    });
    chooser.start();
    const QPoint link = paneRowPoint(table, u"readme.txt"_s);
    QContextMenuEvent request(QContextMenuEvent::Mouse, link, table.viewport()->mapToGlobal(link));
    QApplication::sendEvent(table.viewport(), &request);
    chooser.stop();
    const QString shared = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(shared.startsWith(u"http"_s)) << shared.toStdString();
    QProcess curl;
    curl.start(u"curl"_s, {u"-sf"_s, u"--max-time"_s, u"20"_s, u"--"_s, shared});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0);
    EXPECT_EQ(curl.readAllStandardOutput(), "hello");

    // Cancel during a listing keeps the rows; Up waits while busy.
    const QList<ObjectStoreEntry> rows = table.rows();
    QTest::mouseClick(pane->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(store->isBusy());
    EXPECT_FALSE(pane->upButton()->isEnabled());
    EXPECT_FALSE(bucketRow()->upButton()->isEnabled());
    // In an active window, where the click could give the link the focus.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::mouseClick(pane->statusFooter()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->activePaneIndex(), 1) << "the bucket's pane stays the active one";
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(pane->statusFooter()->messageText(), u"Cancelled"_s);
    EXPECT_EQ(table.rows(), rows);
    EXPECT_TRUE(pane->upButton()->isEnabled());

    // At the bucket's top Up is off.
    QTest::mouseClick(bucketRow()->crumbButtons().at(0), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!store->isBusy() && store->prefix().isEmpty(), 30000);
    EXPECT_FALSE(pane->upButton()->isEnabled());
    EXPECT_FALSE(bucketRow()->upButton()->isEnabled());
    EXPECT_EQ(pane->locationLabel()->text(), config.bucket);

    // Disconnect gives the tab back to its folder.
    QTest::mouseClick(pane->disconnectButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(store->isConnected());
    EXPECT_EQ(window->remote(1).kind, RuduzovaModel::TabContent::Kind::folder);
}

} // namespace
