/*
 * Runs one shell command line on a pool thread and brings its output back to the main thread,
 * where the run emits it and then deletes itself.
 */
#include "CommanderShellRun.h"

#include "app/commander/CommanderCommandLine.h"
#include "core/platform/Threading.h"

#include <QPointer>
#include <QThreadPool>

CommanderShellRun::CommanderShellRun(const QString& shell, const QString& line, const QUrl& folder, QObject* owner) : QObject(owner)
{
    QPointer<CommanderShellRun> self(this);
    // The worker gets its own token, so it reads no member of a run that may already be destroyed.
    const CancelToken cancel = cancel_;
    QThreadPool::globalInstance()->start([self, shell, line, folder, cancel] {
        const QString output = CommanderCommandLine::runShell(shell, line, folder, cancel);
        // The run may be gone by now: only the main thread looks.
        postToMain([self, output] {
            if (!self)
                return;
            Q_EMIT self->finished(output);
            self->deleteLater();
        });
    });
}

CommanderShellRun::~CommanderShellRun()
{
    cancel_.cancel();
}
