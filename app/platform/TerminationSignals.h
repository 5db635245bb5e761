#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal: the handlers only write the
// signal's number to a pipe (all a signal handler may safely do); the read
// end is watched on the main thread, which emits `received` there. One
// instance per process; while it lives, the three signals no longer end the
// process by themselves.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};
