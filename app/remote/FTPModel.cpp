#include "FTPModel.h"

std::shared_ptr<FTPModel> FTPModel::duplicate() const
{
    auto copy = std::make_shared<FTPModel>();
    copy->server_ = server_;
    copy->path_ = path_;
    copy->password_ = password_;
    copy->setConnected(isConnected());
    return copy;
}

void FTPModel::setServer(const FTPServer& server)
{
    if (server_ == server)
        return;
    server_ = server;
    Q_EMIT serverChanged();
}

void FTPModel::setPath(const QString& path)
{
    if (path_ == path)
        return;
    path_ = path;
    Q_EMIT pathChanged();
}
