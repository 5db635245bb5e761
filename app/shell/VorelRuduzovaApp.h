#pragma once
// The application: closing the last window does not quit it. Every quit goes
// through requestQuit (Ctrl+Q, the tray's "Quit"), which lets the delegate
// confirm it while file operations run; terminate() runs the termination
// sequence once and ends the event loop (also what SIGTERM, SIGINT and
// SIGHUP lead to). Main thread only.

#include "app/shell/AppDelegate.h"

#include <QApplication>

class VorelRuduzovaApp : public QApplication {
    Q_OBJECT
public:
    VorelRuduzovaApp(int& argc, char** argv);
    ~VorelRuduzovaApp() override;

    AppDelegate& delegate() { return delegate_; }

    void requestQuit();
    void terminate();
    bool isTerminating() const { return terminating_; }

private:
    AppDelegate delegate_;
    bool terminating_ = false;
    bool awaitingReply_ = false;
};
