#include "WebDAVModel.h"

std::shared_ptr<WebDAVModel> WebDAVModel::duplicate() const
{
    auto copy = std::make_shared<WebDAVModel>();
    copy->server_ = server_;
    copy->path_ = path_;
    copy->password_ = password_;
    copy->setConnected(isConnected());
    return copy;
}
