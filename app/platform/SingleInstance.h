#pragma once
// One running instance per user session. The first launch listens on a local
// socket in $XDG_RUNTIME_DIR ("vorel-ruduzova.socket"); a later launch hands
// its arguments over through it, in order, and exits. An empty list is the
// reopen request. Arguments are data only: the receiver turns them into
// files or URLs and never into options or commands.
//
// The running instance holds a lock on "<socket>.lock" for its whole life;
// a socket found by a launch that gets the lock was left by an instance that
// died, and is replaced. The socket file is reachable by its owner only.
//
// Message: "VRSI", a line feed, the count in decimal and a line feed, then
// each argument in UTF-8 ended by NUL. The receiver answers one byte once it
// has read a whole message; it drops a connection that sends anything else,
// more than 1 MiB, or nothing whole within 5 seconds.
// GUI thread for the listening side; handOver blocks its caller.

#include "core/platform/UniqueFd.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Sends the arguments to the running instance and waits for its answer.
    // False when nobody listens or answers in time (then this launch should
    // become the running instance).
    static bool handOver(const QStringList& arguments, const QString& socketPath = defaultSocketPath(),
                         int timeoutMs = 5000);

    // Takes the lock and starts listening, replacing a stale socket. False
    // when another instance holds the lock (hand over to it instead) or the
    // socket cannot be made.
    bool listen();

    // What a launch passes on: file paths made absolute against its own
    // folder, URLs ("scheme://…", "file:…") as they are; a leading "--" is
    // dropped. "--toggle-quick-bar" as the first argument is passed on as
    // it is (after "--" it is a file name).
    static QString toggleQuickBarOption() { return QStringLiteral("--toggle-quick-bar"); }
    static QStringList argumentsToHandOver(const QStringList& arguments, const QString& workingFolder);

Q_SIGNALS:
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();

    QString path_;
    UniqueFd lock_;
    QLocalServer server_;
};
