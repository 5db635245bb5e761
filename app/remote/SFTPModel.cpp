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

void SFTPModel::open(const QString& path, bool reload, Move move)
{
    Q_UNUSED(reload);
    QStringList back = backStack_;
    QStringList forward = forwardStack_;
    const QString shown = path_;
    switch (move) {
    case Move::navigate:
        if (path != shown) {
            back.append(shown);
            forward.clear();
        }
        break;
    case Move::back:
        if (!back.isEmpty())
            back.removeLast();
        forward.append(shown);
        break;
    case Move::forward:
        if (!forward.isEmpty())
            forward.removeLast();
        back.append(shown);
        break;
    }
    setHistory(back, forward);
    open(path);
}

void SFTPModel::go(const QString& toPath)
{
    const QString path = toPath.trimmed();
    if (!isConnected() || path.isEmpty() || path == path_)
        return;
    open(path, false, Move::navigate);
}

void SFTPModel::goBack()
{
    if (!backStack_.isEmpty())
        open(backStack_.last(), false, Move::back);
}

void SFTPModel::goForward()
{
    if (!forwardStack_.isEmpty())
        open(forwardStack_.last(), false, Move::forward);
}

void SFTPModel::setBusy(bool busy)
{
    if (isBusy_ == busy)
        return;
    isBusy_ = busy;
    Q_EMIT isBusyChanged(busy);
}

void SFTPModel::setHistory(const QStringList& back, const QStringList& forward)
{
    if (back == backStack_ && forward == forwardStack_)
        return;
    backStack_ = back;
    forwardStack_ = forward;
    Q_EMIT historyChanged();
}
