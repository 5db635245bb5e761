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
