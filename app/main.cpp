#include "core/platform/Digest.h"
#include "core/platform/FileOps.h"
#include "core/platform/ProcessSignals.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationSignals.h"
#include "app/shell/VorelRuduzovaApp.h"
#include "core/ssh/SSHConnectionSharing.h"

#include <QDir>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

// How long a launch keeps trying to reach an instance that holds the lock
// but is still starting up.
constexpr auto handOverPatience = std::chrono::seconds(10);

bool handOverToRunningInstance(const QStringList& arguments)
{
    const auto deadline = std::chrono::steady_clock::now() + handOverPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (SingleInstance::handOver(arguments))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // A write past the file size limit fails its job, never the program.
    ProcessSignals::ignoreFileSizeLimit();
    Digest::keepLibraryStateUntilExit();
    VorelRuduzovaApp app(argc, argv);

    // What Qt left of the command line; names stay bytes until here.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(FileOps::decodePath(QByteArray(argv[i])));
    const QStringList arguments = SingleInstance::argumentsToHandOver(given, QDir::currentPath());

    SingleInstance instance;
    if (!instance.listen()) {
        if (handOverToRunningInstance(arguments))
            return 0;
        std::fputs("vorel-ruduzova: another instance runs but does not answer\n", stderr);
        return 1;
    }

    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &app, [&app] { app.terminate(); });

    AppDelegate& delegate = app.delegate();
    delegate.launch();
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::handOverReceived);
    if (!arguments.isEmpty())
        delegate.handOverReceived(arguments);
    const int status = app.exec();
    // No ssh master connection outlives the program.
    SSHConnectionSharing::stopAllMasters();
    return status;
}
