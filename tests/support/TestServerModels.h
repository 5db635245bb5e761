#pragma once
// Panes' models of the test FTP and WebDAV servers of tests/servers/, each
// showing a folder of the server's root and waited on until its first
// listing ended. Every alert they raise is answered with its first button.

#include "app/remote/FTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/remote/FTPServer.h"
#include "core/remote/WebDAVServer.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace TestServerModels {

inline QString value(const QString& server, const char* key)
{
    return TestServers::value(server, QString::fromLatin1(key)).value_or(QString());
}

template<typename Model>
std::unique_ptr<RemoteFolderModel> connected(std::unique_ptr<Model> model)
{
    model->alertPresenter = [](const Alert&) { return 0; };
    model->connect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
    return model;
}

// Plain FTP, as the server's account; `folder` starts with a slash.
inline std::unique_ptr<RemoteFolderModel> ftp(const QString& folder)
{
    const auto ftp = [](const char* key) { return value(QStringLiteral("ftp"), key); };
    auto model = std::make_unique<FTPModel>();
    model->setServer(FTPServer(ftp("VOREL_FTP_HOST"), ftp("VOREL_FTP_PLAIN_PORT").toInt(), ftp("VOREL_FTP_USER"),
                               FTPServer::Security::plain, folder, false));
    model->setPassword(ftp("VOREL_FTP_PASSWORD"));
    return connected(std::move(model));
}

// WebDAV over https; `folder` starts with a slash.
inline std::unique_ptr<RemoteFolderModel> webDAV(const QString& folder)
{
    const auto dav = [](const char* key) { return value(QStringLiteral("webdav"), key); };
    auto model = std::make_unique<WebDAVModel>();
    model->setServer(WebDAVServer{QStringLiteral("https://") + dav("VOREL_WEBDAV_HOST") + u':' + dav("VOREL_WEBDAV_HTTPS_PORT")
                                      + dav("VOREL_WEBDAV_PATH"),
                                  dav("VOREL_WEBDAV_USER"), folder, true});
    model->setPassword(dav("VOREL_WEBDAV_PASSWORD"));
    return connected(std::move(model));
}

} // namespace TestServerModels
