// RemoteConnection over models set up by hand: the long title of each kind
// of server, callbacks replaced on a second attach, and a duplicate that
// stands on its own model.
#include "app/remote/RemoteConnection.h"

#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A model as a connected browser leaves it, without a network.
template <typename Model>
class ConnectedModel final : public Model {
public:
    // Model is a template parameter, so setConnected has to be reached through this-> for the
    // compiler to look it up in the base class.
    ConnectedModel() { this->setConnected(true); }
};

RemoteConnection sftpAt(const QString& host, const QString& user)
{
    auto model = std::make_shared<SFTPModel>();
    model->setServer(SFTPServer{host, user, 22, {}});
    return RemoteConnection(model);
}

// The port stays unset (nullopt) and the start folder empty, so the cases differ in nothing but
// the security mode. DuplicateIsIndependent passes 2121 in the port's place.
RemoteConnection ftpWith(FTPServer::Security security)
{
    auto model = std::make_shared<FTPModel>();
    model->setServer(FTPServer(u"ftp.example"_s, std::nullopt, u"ann"_s, security, {}, false));
    return RemoteConnection(model);
}

RemoteConnection webdavAt(const QString& address)
{
    auto model = std::make_shared<WebDAVModel>();
    model->setServer(WebDAVServer{address, {}, {}, false});
    return RemoteConnection(model);
}

// An empty displayName leaves the bucket as the only name given, which is how the "by bucket" case
// calls it.
RemoteConnection storeNamed(const QString& displayName, const QString& bucket)
{
    auto model = std::make_shared<ObjectStoreModel>();
    ObjectStoreConfig config;
    config.displayName = displayName;
    config.bucket = bucket;
    model->setConfig(config);
    return RemoteConnection(model);
}

TEST(RemoteConnectionTest, TitleNamesTheKindOfServer)
{
    struct Case {
        const char* what{};
        RemoteConnection connection;
        QString title{};
    };
    const Case cases[] = {
        {"sftp", sftpAt(u"files.example"_s, u"ann"_s), u"SFTP server "_s},
        {"ftp, explicit TLS", ftpWith(FTPServer::Security::explicitTLS), u"FTPS "_s},
        {"ftp, implicit TLS", ftpWith(FTPServer::Security::implicitTLS), u"FTPS "_s},
        {"ftp, plain", ftpWith(FTPServer::Security::plain), u"FTP "_s},
        {"webdav over http", webdavAt(u"http://dav.example/files"_s), u"WebDAV (http) "_s},
        {"webdav over https", webdavAt(u"https://dav.example/files"_s), u"WebDAV "_s},
        {"webdav without a scheme", webdavAt(u"dav.example"_s), u"WebDAV "_s},
        {"webdav that does not normalise", webdavAt(u"ftp://dav.example"_s), u"WebDAV "_s},
        {"cloud storage by name", storeNamed(u"Photos"_s, u"bucket-1"_s), u"Cloud storage "_s},
        {"cloud storage by bucket", storeNamed({}, u"bucket-1"_s), u"Cloud storage "_s},
    };
    for (const Case& c : cases) {
        // The prefix, then exactly the short label the tab and header show.
        EXPECT_EQ(c.connection.title(), c.title + c.connection.serverLabel()) << c.what;
        // An empty label would still pass the comparison above, since the title would then be the
        // bare prefix on both sides.
        EXPECT_FALSE(c.connection.serverLabel().isEmpty()) << c.what;
    }
}

TEST(RemoteConnectionTest, SecondAttachReplacesTheCallbacks)
{
    const RemoteConnection connection = ftpWith(FTPServer::Security::plain);
    connection.attach([] { return std::optional(QUrl(u"file:///first"_s)); },
                      [] { return QList<QUrl>{QUrl(u"file:///first/a"_s)}; });
    connection.attach([] { return std::optional(QUrl(u"file:///second"_s)); },
                      [] { return QList<QUrl>{QUrl(u"file:///second/b"_s)}; });
    RemoteBrowserModel* model = connection.browser();
    EXPECT_EQ(model->destinationFolder(), QUrl(u"file:///second"_s));
    EXPECT_EQ(model->uploadSources(), QList<QUrl>{QUrl(u"file:///second/b"_s)});
}

// A duplicate holds a model of its own: not equal to its source, and
// disconnecting either leaves the other connected and both keep the server.
TEST(RemoteConnectionTest, DuplicateIsIndependent)
{
    auto model = std::make_shared<ConnectedModel<FTPModel>>();
    model->setServer(FTPServer(u"ftp.example"_s, 2121, u"ann"_s, FTPServer::Security::plain, u"/pub"_s, false));
    // The pointer is converted to the FTPModel base, the type ftpWith passes as well. Both
    // pointers share one object, so the connected state set by ConnectedModel is what the source
    // reports.
    const RemoteConnection source{std::shared_ptr<FTPModel>(model)};
    const RemoteConnection copy = source.duplicate();
    // Stops the test here if there is no FTP model, because copy.ftp() is dereferenced below.
    ASSERT_TRUE(copy.ftp());
    EXPECT_NE(copy, source);
    EXPECT_EQ(source, RemoteConnection(source.ftp())) << "equal by the model object";
    // The copy has to start out connected, or the check after disconnect() would pass without
    // showing anything.
    ASSERT_TRUE(copy.browser()->isConnected());

    copy.disconnect();
    EXPECT_FALSE(copy.browser()->isConnected());
    EXPECT_TRUE(source.browser()->isConnected());
    EXPECT_EQ(copy.ftp()->server(), source.ftp()->server());
    // The copy's title is built from the source's label, so this also shows that disconnecting
    // leaves the name unchanged.
    EXPECT_EQ(copy.title(), u"FTP "_s + source.serverLabel());
}

} // namespace
