#pragma once
// The browser of one bucket of an S3-compatible object store: the
// configuration of the current connection and the prefix it shows.
// Main thread only.

#include "app/remote/RemoteBrowserModel.h"

#include "core/remote/ObjectStoreConfig.h"

#include <QString>

#include <memory>
#include <optional>

class ObjectStoreModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // A disconnected model without a configuration.
    explicit ObjectStoreModel(QObject* parent = nullptr) : RemoteBrowserModel(parent) {}

    std::optional<ObjectStoreConfig> config() const { return config_; }
    void setConfig(const std::optional<ObjectStoreConfig>& config) { config_ = config; }
    QString prefix() const { return prefix_; }

    // The store's name for the user: the configuration's display name, else
    // its bucket; empty without a configuration.
    QString connectionLabel() const;

    // A new model for another tab: the same configuration, prefix and
    // connection state.
    std::shared_ptr<ObjectStoreModel> duplicate() const;

private:
    std::optional<ObjectStoreConfig> config_;
    QString prefix_;
};
