// Renames in the SFTP and FTP browsers against the real servers of
// tests/servers/, through the models' rename as the panes call it. The
// folder is listed first; then another user gives the new name to an item
// of their own, which the listing shown does not hold: the rename is
// refused, both items stay as they are, and the folder is listed again, so
// that the item that took the name shows. A name still free is taken.
// The SFTP cases run as a throwaway user (ssh reads "~" from passwd),
// whose home holds the server folder; that user's own writes on the disk
// stand for the other user.
#include "app/remote/FTPModel.h"
#include "app/remote/SFTPModel.h"

#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Named: the folder's test files are built as one unit.
namespace serverrename {

using Tree = QMap<QString, QByteArray>; // relative path -> bytes, "/" for a folder

const Tree start{{u"hello.txt"_s, "hello"}, {u"docs"_s, "/"}, {u"docs/in.txt"_s, "in"}};

// The start with `more` added.
Tree with(const Tree& more)
{
    Tree joined = start;
    joined.insert(more);
    return joined;
}

struct Case {
    const char* what;
    QString from;
    QString to;
    Tree theirs; // what another user makes after the listing
    std::optional<QString> error;
    Tree after; // the server folder once the rename ended
};

const QString taken = u"An item with that name already exists on the server."_s;

const QList<Case> cases{
    {"a file onto a file another user made after the listing", u"hello.txt"_s, u"co.txt"_s,
     {{u"co.txt"_s, "theirs"}}, taken, with({{u"co.txt"_s, "theirs"}})},
    {"a folder onto an empty folder another user made after the listing", u"docs"_s, u"papers"_s,
     {{u"papers"_s, "/"}}, taken, with({{u"papers"_s, "/"}})},
    {"a file to a free name", u"hello.txt"_s, u"co.txt"_s, {}, std::nullopt,
     {{u"co.txt"_s, "hello"}, {u"docs"_s, "/"}, {u"docs/in.txt"_s, "in"}}},
};

void make(const QString& folder, const Tree& tree)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.value() == "/")
            ASSERT_TRUE(QDir().mkpath(folder + u'/' + it.key()));
        else
            TestFiles::writeFile(QFile::encodeName(folder + u'/' + it.key()), it.value());
    }
}

// Renames `c.from` in the model's listed folder (on the disk at `onDisk`)
// once the other user's items are there, and checks what it left.
template <typename Model>
void renameAfterTheListing(Model& model, const QString& onDisk, const Case& c)
{
    RemoteEntry entry;
    for (const RemoteEntry& listed : model.entries())
        if (listed.name == c.from)
            entry = listed;
    ASSERT_EQ(entry.name, c.from) << "listed before the other user's change";
    ASSERT_NO_FATAL_FAILURE(make(onDisk, c.theirs));
    model.rename(entry, c.to);
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    EXPECT_EQ(model.error(), c.error);
    EXPECT_EQ(TestFiles::contentsBelow(onDisk), c.after);
    QStringList listed;
    for (const RemoteEntry& shown : model.entries())
        listed.append(shown.name);
    listed.sort();
    QStringList onServer;
    for (auto it = c.after.cbegin(); it != c.after.cend(); ++it)
        if (!it.key().contains(u'/'))
            onServer.append(it.key());
    onServer.sort();
    EXPECT_EQ(listed, onServer) << "the pane lists the folder as it is now";
}

TEST(ServerRename, FTPRefusesANameTakenAfterTheListing)
{
    VOREL_REQUIRE_SERVER("ftp");
    RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                     const auto& done) { done(true); };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = u"rename-%1-%2"_s.arg(index++).arg(::getpid());
        const QString onDisk = TestServerModels::value(u"ftp"_s, "VOREL_FTP_PLAIN_ROOT") + u'/' + name;
        QDir(onDisk).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(make(onDisk, start));
        ASSERT_NO_FATAL_FAILURE(TestFiles::giveTo(TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8().constData(),
                                                  onDisk));
        const auto model = TestServerModels::ftp(u'/' + name);
        ASSERT_TRUE(model->isConnected());
        renameAfterTheListing(*model, onDisk, c);
    }
    RemoteFolderModel::resetServices();
}

TEST(ServerRenameAsUser, SFTPRefusesANameTakenAfterTheListing)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"ServerRenameChild.DISABLED_SFTP"_s, user);
}

TEST(ServerRenameChild, DISABLED_SFTP)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(std::nullopt);
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString onDisk = TestHome::makeScratchFolder(u"rename-%1"_s.arg(index++));
        ASSERT_NO_FATAL_FAILURE(make(onDisk, start));
        server.startPath = onDisk;
        SFTPModel model;
        model.setServer(server);
        model.connect();
        VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()), 30000);
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
        renameAfterTheListing(model, onDisk, c);
        model.disconnect();
    }
}

} // namespace serverrename
