// Save and then Log In on the object-store form against the S3-compatible
// test server (tests/servers/s3) keep one saved site. Signing in to the
// shared OpenSSH server (tests/servers/sshd) from the
// add-server window opened for an explorer window: the attempt goes on
// while another kind is chosen, the window closes once the server answers,
// the explorer window's active tab shows the server, and it keeps using the
// same sign-in after the dialog is gone. ssh reads "~" from passwd, so the
// dialog runs in a child test as a throwaway user. The parent gives that
// user a key of its own, so the server's log tells exactly how often this
// test signed in.
#include "app/addserver/views/AddServerDialog.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/objectstore/views/ObjectStoreConnectForm.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/platform/ToolViews.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/platform/ToolWindows.h"
#include "app/remote/SFTPModel.h"
#include "app/sftp/SFTPConnectForm.h"
#include "app/sftp/SFTPView.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/platform/ProcessRunner.h"

#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString sshdState()
{
    return QFileInfo(SSHTestLogin::sshdValue("VOREL_SSHD_HOME")).path();
}

// Rewrites the server's authorized keys in one step (sshd reads them at
// each sign-in of every test).
bool writeAuthorizedKeys(const QByteArray& contents)
{
    QSaveFile file(sshdState() + u"/authorized_keys"_s);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString addServerS3Value(const QString& key)
{
    return TestServers::value(u"s3"_s, key).value_or(QString());
}

// A bucket behind a custom endpoint, typed into the S3 form, saved and then
// signed in to: the list holds that one site, and the keyring its one item.
TEST(AddServerDialogObjectStore, SaveThenLogInKeepsOneSavedSite)
{
    VOREL_REQUIRE_SERVER("s3");
    QHash<QString, QString> keyring;
    ObjectStoreKeychain::Backend& keys = ObjectStoreKeychain::backend();
    keys.read = [&keyring](const QString& account, QObject*, const auto& answer) {
        answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
    };
    keys.write = [&keyring](const QString& account, const QString& secret, QObject*, const auto& done) {
        keyring.insert(account, secret);
        done(true);
    };
    keys.remove = [&keyring](const QString& account, QObject*, const auto& done) {
        keyring.remove(account);
        done(true);
    };
    AddServerDialog::installMaker();
    QList<RemoteConnection> handed;
    ToolViews::Request request;
    request.kind = u"s3"_s;
    request.onConnected = [&handed](const RemoteConnection& connection) { handed.append(connection); };
    std::unique_ptr<AddServerDialog> dialog(
        qobject_cast<AddServerDialog*>(ToolViews::builder(u"addserver"_s, request)([] {})));
    ASSERT_NE(dialog, nullptr);
    dialog->resize(760, 520);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = qobject_cast<ObjectStoreView*>(dialog->form());
    ASSERT_NE(view, nullptr);
    ObjectStoreConnectForm* form = view->connectForm();
    QTest::mouseClick(form->advancedToggle(), Qt::LeftButton);
    ASSERT_TRUE(form->endpointField()->isVisible());
    const auto type = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type(form->endpointField(), addServerS3Value(u"VOREL_S3_ENDPOINT"_s));
    type(form->regionField(), addServerS3Value(u"VOREL_S3_REGION"_s));
    type(form->bucketField(), addServerS3Value(u"VOREL_S3_BUCKET"_s));
    type(form->accessKeyField(), addServerS3Value(u"VOREL_S3_ACCESS_KEY"_s));
    type(form->secretField(), addServerS3Value(u"VOREL_S3_SECRET"_s));

    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_EQ(ObjectStoreRecents::load().size(), 1);
    ASSERT_TRUE(dialog->logInButton()->isEnabled());
    QTest::mouseClick(dialog->logInButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!handed.isEmpty(), 30000);

    const QList<ObjectStoreConfig> saved = ObjectStoreRecents::load();
    ASSERT_EQ(saved.size(), 1) << "one site, not one for Save and one for Log In";
    EXPECT_EQ(saved.first().provider, ObjectStoreConfig::Provider::Custom);
    EXPECT_EQ(saved.first().endpoint, QUrl(addServerS3Value(u"VOREL_S3_ENDPOINT"_s)));
    EXPECT_EQ(keyring.keys(), QStringList{ObjectStoreKeychain::account(saved.first())});
    dialog.reset();
    ToolViews::setMaker(u"addserver"_s, {});
    ObjectStoreKeychain::resetBackend();
}

TEST(AddServerDialogAsUser, AnSFTPLogInIsHandedToTheWindowWithOneSignIn)
{
    VOREL_MAKE_SSH_USER(user);
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));

    // A key only this test signs in with.
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString key = keys.path() + u"/key"_s;
    ASSERT_TRUE(ProcessRunner::run({u"ssh-keygen"_s, {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, u""_s, u"-C"_s,
                                                       u"vorel-addserver"_s, u"-f"_s, key}})
                    .succeeded());
    const ProcessResult listed = ProcessRunner::run({u"ssh-keygen"_s, {u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s,
                                                                        key + u".pub"_s}});
    const QByteArray fingerprint = listed.standardOutput.split(' ').value(1);
    ASSERT_TRUE(fingerprint.startsWith("SHA256:")) << listed.standardOutput.toStdString();
    const QByteArray original = readAll(sshdState() + u"/authorized_keys"_s);
    const QByteArray firstLine = original.left(original.indexOf('\n'));
    const QByteArray options = firstLine.left(firstLine.indexOf(" ssh-ed25519 "));
    ASSERT_FALSE(options.isEmpty());
    const QByteArray line = options + ' ' + readAll(key + u".pub"_s).trimmed() + '\n';
    ASSERT_TRUE(writeAuthorizedKeys(readAll(sshdState() + u"/authorized_keys"_s) + line));
    ASSERT_TRUE(user.copyIn(key, u".ssh/id_ed25519"_s, 0600));

    SSHTestLogin::runAsThrowawayUser(u"AddServerDialogChild.DISABLED_LogIn"_s, user);

    QByteArray keysNow = readAll(sshdState() + u"/authorized_keys"_s);
    keysNow.replace(line, QByteArray());
    EXPECT_TRUE(writeAuthorizedKeys(keysNow));
    int signIns = 0;
    for (const QByteArray& logged : readAll(sshdState() + u"/sshd.log"_s).split('\n'))
        if (logged.contains("Accepted publickey") && logged.contains(fingerprint))
            ++signIns;
    EXPECT_EQ(signIns, 1) << "the window took over the dialog's connection";
}

TEST(AddServerDialogChild, DISABLED_LogIn)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    QDir().mkpath(AppPaths::appSupport());
    const SFTPServer server = SSHTestLogin::keyServer();
    AddServerDialog::installMaker();
    AppCoordinator coordinator;
    RuduzovaWindowController* window = coordinator.makeRuduzovaWindow();
    ASSERT_NE(window, nullptr);
    window->showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));

    coordinator.showAddServer(u"sftp"_s, window);
    QWidget* tool = ToolWindows::window(u"addserver"_s);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
    QPointer<AddServerDialog> dialog = tool->findChild<AddServerDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* sftpView = qobject_cast<SFTPView*>(dialog->form());
    ASSERT_NE(sftpView, nullptr);
    SFTPConnectForm* form = sftpView->connectForm();
    QTest::keyClicks(form->hostField(), server.host);
    QTest::keyClicks(form->userField(), server.user);
    form->portField()->selectAll();
    QTest::keyClicks(form->portField(), QString::number(server.port));
    ASSERT_EQ(dialog->model().sftp().server().port, server.port);
    ASSERT_TRUE(dialog->logInButton()->isEnabled());

    QTest::keyClick(form->hostField(), Qt::Key_Return);
    ASSERT_TRUE(dialog->model().sftp().isBusy());
    // Another kind while it signs in: the attempt goes on.
    dialog->kindPopup()->setFocus();
    QTest::keyClick(dialog->kindPopup(), Qt::Key_Down);
    ASSERT_EQ(dialog->model().kind(), AddServerKind::ftp);

    VOREL_WAIT_UNTIL(!tool->isVisible(), 30000);
    VOREL_WAIT_UNTIL(dialog.isNull(), 10000);
    const std::optional<RemoteConnection> shown = window->model().activeRemote();
    ASSERT_TRUE(shown.has_value());
    const std::shared_ptr<SFTPModel> sftp = shown->sftp();
    ASSERT_NE(sftp, nullptr);
    EXPECT_TRUE(sftp->isConnected());
    EXPECT_EQ(sftp->server().host, server.host);
    EXPECT_EQ(sftp->server().port, server.port);
    VOREL_WAIT_UNTIL(window->window()->findChild<SFTPView*>() != nullptr, 10000);

    // The window goes on over the same sign-in once the dialog is gone.
    sftp->reload();
    VOREL_WAIT_UNTIL(!sftp->isBusy(), 30000);
    EXPECT_FALSE(sftp->error().has_value()) << sftp->error().value_or(QString()).toStdString();
    EXPECT_TRUE(sftp->isConnected());
    window->model().closeRemote(*shown);
}

} // namespace
