#include "VorelRuduzovaApp.h"

#include "app/looks/ScrollerStyle.h"

VorelRuduzovaApp::VorelRuduzovaApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("VorelRuduzova"));
    setApplicationDisplayName(QStringLiteral("Vorel Ruduzova"));
    setDesktopFileName(QStringLiteral("vorel-ruduzova"));
    setQuitOnLastWindowClosed(false);
    ScrollerStyle::install();

    // The coordinator is made when first needed, not here: a launch that
    // only hands its arguments over never makes it.
    connect(&delegate_, &AppDelegate::quitRequested, this, &VorelRuduzovaApp::requestQuit);
    connect(&delegate_, &AppDelegate::terminationReplied, this, [this](bool terminateNow) {
        awaitingReply_ = false;
        if (terminateNow)
            terminate();
    });
    // A quit that did not come through here (the session ending) still saves.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (!terminating_ && delegate_.isLaunched()) {
            terminating_ = true;
            delegate_.willTerminate();
        }
    });
}

VorelRuduzovaApp::~VorelRuduzovaApp() = default;

void VorelRuduzovaApp::requestQuit()
{
    if (terminating_ || awaitingReply_)
        return;
    switch (delegate_.shouldTerminate()) {
    case AppCoordinator::TerminateReply::now:
        terminate();
        break;
    case AppCoordinator::TerminateReply::cancel:
        break;
    case AppCoordinator::TerminateReply::later:
        awaitingReply_ = true;
        break;
    }
}

void VorelRuduzovaApp::terminate()
{
    if (terminating_)
        return;
    terminating_ = true;
    if (delegate_.isLaunched())
        delegate_.willTerminate();
    quit();
}
