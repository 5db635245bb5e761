#include "SFTPModel.h"

void SFTPModel::setServer(const SFTPServer& server)
{
    if (server_ == server)
        return;
    server_ = server;
    Q_EMIT serverChanged(server_);
}

void SFTPModel::open(const QString& path)
{
    if (path_ == path)
        return;
    path_ = path;
    Q_EMIT pathChanged(path_);
}

std::shared_ptr<SFTPModel> SFTPModel::duplicate() const
{
    auto copy = std::make_shared<SFTPModel>();
    copy->server_ = server_;
    copy->password_ = password_;
    copy->setConnected(isConnected());
    copy->open(path_);
    return copy;
}
