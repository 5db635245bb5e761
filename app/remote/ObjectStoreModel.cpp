#include "ObjectStoreModel.h"

QString ObjectStoreModel::connectionLabel() const
{
    if (!config_)
        return {};
    return config_->displayName.isEmpty() ? config_->bucket : config_->displayName;
}

std::shared_ptr<ObjectStoreModel> ObjectStoreModel::duplicate() const
{
    auto copy = std::make_shared<ObjectStoreModel>();
    copy->config_ = config_;
    copy->prefix_ = prefix_;
    copy->setConnected(isConnected());
    return copy;
}
