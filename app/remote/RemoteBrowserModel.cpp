#include "RemoteBrowserModel.h"

void RemoteBrowserModel::disconnect()
{
    setEntries({});
    setConnected(false);
}

void RemoteBrowserModel::setConnected(bool connected)
{
    if (isConnected_ == connected)
        return;
    isConnected_ = connected;
    Q_EMIT isConnectedChanged(connected);
}

void RemoteBrowserModel::setEntries(const QList<RemoteEntry>& entries)
{
    if (entries_ == entries)
        return;
    entries_ = entries;
    Q_EMIT entriesChanged();
}
