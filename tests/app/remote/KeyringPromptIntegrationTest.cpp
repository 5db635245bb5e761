// Restoring server tabs against a locked keyring whose user dismisses the
// unlock prompt: a Secret Service of the test's own (on a private session
// bus, in a process of its own: libsecret keeps its bus for the process)
// that lists every item as locked, answers Unlock with a prompt and counts
// how often that prompt is shown, each one dismissed at once.
#include "app/explorer/RuduzovaModel.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/platform/SecretStore.h"
#include "core/workspace/WorkspaceSnapshot.h"

#include "tests/support/StandInKeyring.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString secretsPath = u"/org/freedesktop/secrets"_s;

// The Secret Service calls libsecret makes for a lookup: a plain session,
// a search that finds the item locked, an unlock that needs a prompt, and
// the prompt, which the user dismisses.
class RefusingSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QString interface = message.interface();
        if (interface == u"org.freedesktop.DBus.Properties"_s) {
            if (member == u"GetAll"_s)
                return reply(connection, message, {QVariant::fromValue(QVariantMap{})});
            return refuse(connection, message);
        }
        if (member == u"OpenSession"_s) {
            if (message.arguments().value(0).toString() != u"plain"_s)
                return refuse(connection, message, u"org.freedesktop.DBus.Error.NotSupported"_s);
            return reply(connection, message,
                         {QVariant::fromValue(QDBusVariant(QString())),
                          QVariant::fromValue(QDBusObjectPath(secretsPath + u"/session/s1"_s))});
        }
        if (member == u"SearchItems"_s) {
            // The items are kept as plain text; nothing else is found.
            QMap<QString, QString> attributes;
            const QDBusArgument argument = message.arguments().value(0).value<QDBusArgument>();
            argument.beginMap();
            while (!argument.atEnd()) {
                QString name;
                QString value;
                argument.beginMapEntry();
                argument >> name >> value;
                argument.endMapEntry();
                attributes.insert(name, value);
            }
            argument.endMap();
            QList<QDBusObjectPath> locked;
            if (attributes.value(u"type"_s, u"plaintext"_s) == u"plaintext"_s)
                locked.append(QDBusObjectPath(secretsPath + u"/collection/login/1"_s));
            return reply(connection, message,
                         {QVariant::fromValue(QList<QDBusObjectPath>{}), QVariant::fromValue(locked)});
        }
        if (member == u"Unlock"_s) {
            const QString prompt = secretsPath + u"/prompt/p"_s + QString::number(++made);
            return reply(connection, message,
                         {QVariant::fromValue(QList<QDBusObjectPath>{}), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        if (member == u"Prompt"_s && interface == u"org.freedesktop.Secret.Prompt"_s) {
            ++prompts;
            reply(connection, message, {});
            QDBusMessage completed =
                QDBusMessage::createSignal(message.path(), u"org.freedesktop.Secret.Prompt"_s, u"Completed"_s);
            completed << true << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{})));
            connection.send(completed);
            return true;
        }
        return refuse(connection, message);
    }

    std::atomic<int> prompts = 0;

private:
    static bool reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariantList& values)
    {
        connection.send(message.createReply(values));
        return true;
    }
    static bool refuse(const QDBusConnection& connection, const QDBusMessage& message,
                       const QString& name = u"org.freedesktop.DBus.Error.UnknownMethod"_s)
    {
        connection.send(message.createErrorReply(name, u"not served here"_s));
        return true;
    }

    int made = 0;
};

// Restored server tabs of a window after a restart, signed out: each has a
// saved password or secret key in the keyring, which is locked. The user
// dismisses the one unlock prompt; the other tabs do not bring it back, nor
// does restoring again. A user asking for a saved site's secret asks the
// keyring again.
TEST(KeyringPrompt, RestoredTabsShowOneUnlockPromptUntilTheUserAsksAgain)
{
    static auto* keyring = new StandInKeyring<RefusingSecretService>(u"refusing-secrets"_s);
    ASSERT_TRUE(keyring->serving) << "the stand-in Secret Service is not on the bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring->bus.address().toUtf8());
    RemoteFolderModel::resetServices(); // the real keyring
    ObjectStoreKeychain::resetBackend();
    SecretStore::answerTimeout = 20s;

    // Sites on closed local ports: nothing is reached without a password.
    const FTPServer ftp(u"127.0.0.1"_s, 9, u"ann"_s, FTPServer::Security::explicitTLS, {}, false);
    const WebDAVServer webdav{u"http://127.0.0.1:9/dav"_s, u"ann"_s, {}, false};
    const ObjectStoreConfig bucket = ObjectStoreConfig::custom(QUrl(u"http://127.0.0.1:9"_s), u"us-east-1"_s,
                                                              u"bucket"_s, u"AKID"_s, QString());
    const QString home = TestHome::makeScratchFolder(u"home"_s);
    WorkspaceSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.name = u"Restored"_s;
    snapshot.splitMode = u"vertical"_s;
    WorkspaceSnapshot::Tab folderTab;
    folderTab.path = home;
    folderTab.viewMode = u"details"_s;
    folderTab.sortKey = u"name"_s;
    WorkspaceSnapshot::Tab ftpTab = folderTab;
    ftpTab.ftp = ftp;
    WorkspaceSnapshot::Tab webdavTab = folderTab;
    webdavTab.webdav = webdav;
    WorkspaceSnapshot::Tab bucketTab = folderTab;
    bucketTab.objectStore = bucket;
    snapshot.panes = {WorkspaceSnapshot::Pane{{ftpTab, webdavTab}, 0},
                      WorkspaceSnapshot::Pane{{bucketTab, folderTab}, 0}};

    RuduzovaModel window(QUrl::fromLocalFile(home), QUrl::fromLocalFile(home));
    const auto restoredSettle = [&window] {
        const QList<RemoteConnection> remotes = window.tabOwnedRemotes();
        return remotes.size() >= 3 && std::ranges::none_of(remotes, [](const RemoteConnection& remote) {
                   return remote.browser()->isBusy();
               });
    };
    window.apply(snapshot, true);
    VOREL_WAIT_UNTIL(restoredSettle(), 60000);
    EXPECT_EQ(keyring->service.prompts, 1) << "one unlock prompt for every restored tab";

    // The window restored again (another workspace chosen, say): the
    // dismissed prompt holds.
    window.apply(snapshot, true);
    VOREL_WAIT_UNTIL(restoredSettle(), 60000);
    EXPECT_EQ(keyring->service.prompts, 1);

    // A user choosing the saved bucket asks the keyring again.
    ObjectStoreModel chosen;
    chosen.useRecent(bucket);
    VOREL_WAIT_UNTIL(!chosen.isBusy(), 60000);
    EXPECT_EQ(keyring->service.prompts, 2);
    EXPECT_TRUE(chosen.form().secret.isEmpty());
}

} // namespace
