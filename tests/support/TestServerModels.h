#pragma once
// Panes' models of the test FTP and WebDAV servers of tests/servers/, each
// showing a folder of the server's root and waited on until its first
// listing ended, and of a folder of the test bucket. Every alert they raise
// is answered with its first button.

#include "app/objectstore/ObjectStoreForm.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/remote/FTPServer.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/WebDAVServer.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QTest>
#include <QUrl>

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

// The test bucket with `prefix` (ending in "/") as its folder.
inline ObjectStoreConfig bucketConfig(const QString& prefix)
{
    const auto s3 = [](const char* key) { return value(QStringLiteral("s3"), key); };
    return ObjectStoreConfig::custom(QUrl(s3("VOREL_S3_ENDPOINT")), s3("VOREL_S3_REGION"), s3("VOREL_S3_BUCKET"),
                                     s3("VOREL_S3_ACCESS_KEY"), prefix);
}

inline QString bucketSecret()
{
    return value(QStringLiteral("s3"), "VOREL_S3_SECRET");
}

// A pane's model of the test bucket's folder `prefix`, its form filled in
// and not yet connected.
inline std::shared_ptr<ObjectStoreModel> bucket(const QString& prefix)
{
    auto store = std::make_shared<ObjectStoreModel>();
    store->alertPresenter = [](const Alert&) { return 0; };
    ObjectStoreForm form;
    form.fill(bucketConfig(prefix));
    form.secret = bucketSecret();
    store->setForm(form);
    return store;
}

} // namespace TestServerModels
