/*
 * Runs the sidebar against real mounts on local test servers, one WebDAV through gvfs and one
 * sshfs, and skips where the machine cannot provide them. In both tests a share is mounted, the
 * volumes are read again, the drive and its row are checked, and an eject has to make the drive
 * disappear. NetworkVolumes is refreshed before the model reloads, because the model's answer
 * about a share rests on that shared list. Rows are built from the model, so a list made earlier
 * has to be rebuilt before its rows are looked up.
 */
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"

#include "tests/support/PrivateGvfs.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/network/NetworkFavorites.h"
#include "app/network/NetworkMounter.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Place = SidebarModel::Place;

// Matches the exact local path and volumes alone, so a saved server never passes for a mounted
// drive. The place is returned by value and stays usable after the model reloads.
std::optional<Place> driveAt(const SidebarModel& model, const QString& path)
{
    for (const Place& place : model.drives())
        if (place.role == Place::Role::volume && place.url.toLocalFile() == path)
            return place;
    return std::nullopt;
}

// The address is compared as text, so it has to be written just as it was stored, the trailing
// slash included.
bool listsSavedServer(const SidebarModel& model, const QString& address)
{
    for (const Place& place : model.drives())
        if (place.role == Place::Role::savedServer && place.serverAddress == address)
            return true;
    return false;
}

// Finds a row by how its tooltip begins: a saved server's starts with its address, a mounted
// share's with its kind. The static cast relies on drive rows being NavRow widgets, which is why
// the kind is tested first.
NavRow* sidebarRow(const SidebarList& list, const QString& tooltipStart)
{
    for (const SidebarList::Row& row : list.rows())
        if (row.kind == SidebarList::RowKind::drive && row.widget->toolTip().startsWith(tooltipStart))
            return static_cast<NavRow*>(row.widget);
    return nullptr;
}

} // namespace

// The favourite WebDAV server, not mounted, is a saved server; a click
// mounts it through gvfs (signing in) and opens it in the pane; it then
// shows under the computer as a network volume, and Eject takes it away
// again, bringing the saved server back.
TEST(SidebarIntegrationTest, AFavoriteWebDAVServerConnectsShowsAsAVolumeAndEjects)
{
    VOREL_REQUIRE_SERVER("webdav");
    PrivateGvfs gvfs;
    if (!gvfs.ready())
        GTEST_SKIP() << gvfs.reason();
    // A missing setting becomes an empty string instead of stopping the test here.
    const auto server = [](const char* key) {
        return TestServers::value(u"webdav"_s, QString::fromLatin1(key)).value_or(QString());
    };
    const QString user = server("VOREL_WEBDAV_USER");
    // The user is part of the address, so the same text serves as the favourite's key and as the
    // start of its tooltip.
    const QString address = u"http://"_s + user + u"@127.0.0.1:"_s + server("VOREL_WEBDAV_HTTP_PORT") +
                            server("VOREL_WEBDAV_PATH") + u'/';
    MountPresenter& presenter = NetworkMounter::presenter();
    // Stands in for the password dialog and answers at once. The user name is the test's own when
    // the question asks for one, otherwise the one it proposes. The returned function would close
    // a dialog; there is none, so it does nothing.
    presenter.askPassword = [&](const MountPasswordQuestion& question,
                                std::function<void(std::optional<MountPasswordAnswer>)> answer) {
        MountPasswordAnswer given;
        given.user = question.needsUser ? user : question.defaultUser;
        given.password = server("VOREL_WEBDAV_PASSWORD");
        answer(given);
        return std::function<void()>([] {});
    };
    // Stored before the model is made, so that the model's first reading already has the server.
    setFavoriteServer(address, true);

    SidebarModel model(SidebarModel::systemVolumeSource());
    RuduzovaModel window(QUrl::fromLocalFile(AppPaths::home()), QUrl::fromLocalFile(AppPaths::home()));
    SidebarList list(model, window, [] {});
    ASSERT_TRUE(listsSavedServer(model, address));
    NavRow* saved = sidebarRow(list, address);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->toolTip(), address + u" · not connected; click to connect"_s);

    saved->click();
    // Mounting is asynchronous. The pane arriving at a path below the private runtime folder shows
    // that the share was mounted there and opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.pane().url().toLocalFile().startsWith(gvfs.runtime()); }, vorelWaitMilliseconds(60000)))
        << "the pane did not open the share";
    const QString mounted = list.pane().url().toLocalFile();
    // Done in this order by hand, so that the check does not depend on when a mount notification
    // arrives.
    NetworkVolumes::shared().refreshNetworkVolumes();
    model.reloadVolumes();
    const std::optional<Place> volume = driveAt(model, mounted);
    ASSERT_TRUE(volume.has_value()) << mounted.toStdString();
    EXPECT_TRUE(volume->isNetwork);
    EXPECT_TRUE(volume->isEjectable);
    EXPECT_FALSE(listsSavedServer(model, address)) << "listed once, as a volume";

    // The rows still come from before the mount; without a rebuild the lookup would find the saved
    // server's row.
    list.rebuild();
    ASSERT_TRUE(model.computer());
    NavRow* row = sidebarRow(list, u"WebDAV · "_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toolTip(), u"WebDAV · "_s + user + u"@127.0.0.1"_s);
    EXPECT_EQ(row->indent(), 1) << "under the computer row";

    // The pane has finished reading the share (on a loaded machine its
    // listing and size can still hold folders there open, and an unmount
    // refuses a busy share, as it should).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !list.pane().isLoading() && !list.pane().folderSize().isMeasuring(); }, vorelWaitMilliseconds(30000)));

    QStringList alerts;
    // Collects failure messages in place of a dialog, so that a failed eject can explain itself in
    // the output.
    SidebarModel::ejectAlert() = [&](const QString& message, const QString& detail) {
        alerts.append(message + u": "_s + detail);
    };
    list.eject(*volume);
    // Both halves have to hold: the volume is gone and its favourite is listed as a server again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !driveAt(model, mounted) && listsSavedServer(model, address); }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

// A share mounted with sshfs anywhere is a network volume, and Eject takes
// it off with fusermount3.
TEST(SidebarIntegrationTest, AnSshfsMountIsANetworkVolumeThatEjects)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (QStandardPaths::findExecutable(u"sshfs"_s).isEmpty() || !QFile::exists(u"/dev/fuse"_s))
        GTEST_SKIP() << "sshfs or /dev/fuse is missing";
    const auto server = [](const char* key) {
        return TestServers::value(u"sshd"_s, QString::fromLatin1(key)).value_or(QString());
    };
    // A scratch folder as mount point shows that the volume is recognised by its mount and not by
    // where it lies.
    const QString mountPoint = TestHome::makeScratchFolder(u"sshfs-share"_s);
    QProcess sshfs;
    // The options keep ssh to the test's own key and known hosts and away from the user's agent.
    // BatchMode makes it fail instead of asking for a password nobody would type, and "--" ends
    // the options before the address.
    sshfs.start(u"sshfs"_s,
                {u"-p"_s, server("VOREL_SSHD_PORT"), u"-o"_s,
                 u"IdentityFile="_s + server("VOREL_SSHD_KEY") +
                     u",IdentitiesOnly=yes,IdentityAgent=none,UserKnownHostsFile="_s +
                     server("VOREL_SSHD_KNOWN_HOSTS") +
                     u",GlobalKnownHostsFile=/dev/null,StrictHostKeyChecking=yes,BatchMode=yes"_s,
                 u"--"_s, server("VOREL_SSHD_USER") + u"@127.0.0.1:"_s + server("VOREL_SSHD_DATA"), mountPoint});
    // sshfs goes to the background once the share is mounted, so the process ending with code 0
    // means the mount is in place.
    sshfs.waitForFinished(30000);
    if (sshfs.exitStatus() != QProcess::NormalExit || sshfs.exitCode() != 0)
        GTEST_SKIP() << "sshfs could not mount here: " << sshfs.readAllStandardError().toStdString();

    SidebarModel model(SidebarModel::systemVolumeSource());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The mount table is read again at each poll until the new mount shows up.
            NetworkVolumes::shared().refreshNetworkVolumes();
            model.reloadVolumes();
            return driveAt(model, mountPoint).has_value();
        },
        vorelWaitMilliseconds(10000)));
    // Copied out of the temporary optional; dereferencing is allowed because the wait above has
    // just found the drive.
    const Place volume = *driveAt(model, mountPoint);
    EXPECT_TRUE(volume.isNetwork);
    EXPECT_TRUE(volume.isEjectable);
    EXPECT_EQ(volume.symbol, u"server.rack"_s);
    EXPECT_EQ(volume.name, QFileInfo(mountPoint).fileName());

    RuduzovaModel window(QUrl::fromLocalFile(AppPaths::home()), QUrl::fromLocalFile(AppPaths::home()));
    SidebarList list(model, window, [] {});
    // The kind's label is taken from the share itself, so the tooltip is checked without fixing
    // that word here.
    const std::optional<NetworkVolumes::Share> share = NetworkVolumes::shared().shareContaining(volume.url);
    ASSERT_TRUE(share.has_value());
    NavRow* row = sidebarRow(list, share->kindLabel() + u" · "_s);
    ASSERT_NE(row, nullptr) << "tooltip of the share";
    EXPECT_EQ(row->toolTip(), share->kindLabel() + u" · "_s + server("VOREL_SSHD_USER") + u"@127.0.0.1"_s);

    QStringList alerts;
    SidebarModel::ejectAlert() = [&](const QString& message, const QString& detail) {
        alerts.append(message + u": "_s + detail);
    };
    ASSERT_NE(row->ejectButton(), nullptr);
    // Goes through the row's own button, where the WebDAV test calls eject() on the list directly.
    row->ejectButton()->click();
    const bool gone = QTest::qWaitFor(
        [&] {
            NetworkVolumes::shared().refreshNetworkVolumes();
            model.reloadVolumes();
            return !driveAt(model, mountPoint).has_value();
        },
        vorelWaitMilliseconds(15000));
    // A mount left behind would outlast the test, so a failed eject is followed by a lazy unmount,
    // which detaches even a busy share. The result was stored before, so this cannot hide the
    // failure.
    if (!gone)
        QProcess::execute(u"fusermount3"_s, {u"-u"_s, u"-z"_s, mountPoint});
    EXPECT_TRUE(gone) << alerts.join(u'\n').toStdString();
}
