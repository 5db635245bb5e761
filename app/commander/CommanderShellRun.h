#pragma once
// One shell command started from the command line. It lives as a child of
// the window model, so it outlasts a change of layout; when the model goes
// (the window closes) the command's whole process group is ended. The
// command runs on a pool thread; `finished` comes on the main thread with
// the trimmed output, unless the run was ended first.

#include "core/platform/CancelToken.h"

#include <QObject>
#include <QString>
#include <QUrl>

class CommanderShellRun : public QObject {
    Q_OBJECT
public:
    CommanderShellRun(const QString& shell, const QString& line, const QUrl& folder, QObject* owner);
    ~CommanderShellRun() override;

Q_SIGNALS:
    void finished(const QString& output);

private:
    CancelToken cancel_;
};
