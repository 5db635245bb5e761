/*
 * Starts the search service program detached and polls until its name is on the bus, the process
 * has ended, the bus is lost or the time is up. ensureRunning() queues the callback and launches;
 * poll() decides the outcome; finish() stops the timer and passes the result to all who wait. The
 * running timer is also the mark that a start is under way.
 */
#include "SearchServiceLauncher.h"

#include "SearchBusConnection.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>

namespace {

constexpr std::chrono::milliseconds launcherPollInterval{50};

// Whether the process still runs: a zombie has ended, even before whoever
// adopted it has collected it.
bool launchedProcessRuns(qint64 pid)
{
    // Signal 0 sends nothing and just tests the pid. Other errors, such as a lack of permission,
    // still mean that the process exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name in parentheses, and that name may itself hold
    // parentheses or spaces, hence the search from the end. In "4321 (a) b) Z 1" the last ") " is
    // followed by Z, a zombie. A text without it counts as running, and the time limit then ends
    // the wait.
    const qsizetype close = text.lastIndexOf(") ");
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

} // namespace

QStringList SearchServiceLauncher::programsForApplication()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QStringList programs;
    const QStringList candidates{QString(folder + QStringLiteral("/vorel-searchd")),
                                 QDir::cleanPath(folder + QStringLiteral("/" VOREL_SEARCHD_FROM_BIN)),
                                 QStringLiteral(VOREL_SEARCHD_INSTALLED)};
    for (const QString& candidate : candidates) {
        // Two candidates can come out as the same path; the first keeps its rank, and the
        // not-found message lists it once.
        if (!programs.contains(candidate))
            programs.append(candidate);
    }
    return programs;
}

SearchServiceLauncher::SearchServiceLauncher(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), timer_(new QTimer(this))
{
    timer_->setInterval(launcherPollInterval);
    connect(timer_, &QTimer::timeout, this, &SearchServiceLauncher::poll);
}

SearchServiceLauncher::~SearchServiceLauncher() = default;

void SearchServiceLauncher::ensureRunning(std::shared_ptr<SearchBusConnection> bus,
                                          std::function<void(const QString& failure)> done)
{
    // Queued before anything can fail, so that finish() reaches it. When no program is found or
    // the start fails, done runs before this method returns.
    waiting_.push_back(std::move(done));
    if (timer_->isActive())
        return; // a start is under way: its outcome answers this one too
    // An overlapping call has returned above, so its own bus is not used: the round keeps the one
    // it began with.
    bus_ = std::move(bus);

    program_.clear();
    for (const QString& candidate : std::as_const(settings_.programs)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            program_ = candidate;
            break;
        }
    }
    if (program_.isEmpty()) {
        finish(localizedFormat(QStringLiteral("The search service program was not found (looked for %@)."),
                               {settings_.programs.join(QStringLiteral(", "))}));
        return;
    }

    QProcess process;
    process.setProgram(program_);
    process.setWorkingDirectory(QStringLiteral("/"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The service serves the bus it is started for, not one that started us.
    environment.remove(QStringLiteral("DBUS_STARTER_ADDRESS"));
    environment.remove(QStringLiteral("DBUS_STARTER_BUS_TYPE"));
    if (!settings_.busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), settings_.busAddress);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Qt empties the file when it opens it this way, so lastLoggedLine() reads the output of this
    // start and not of an earlier one.
    if (!settings_.logPath.isEmpty() && QDir().mkpath(QFileInfo(settings_.logPath).absolutePath()))
        process.setStandardErrorFile(settings_.logPath);
    qint64 pid = 0;
    // A detached process does not belong to the QProcess object, which goes out of scope here
    // without ending it.
    if (!process.startDetached(&pid)) {
        finish(localizedFormat(QStringLiteral("The search service program %@ could not be started: %@"),
                               {program_, process.errorString()}));
        return;
    }
    pid_ = pid;
    startedAt_ = std::chrono::steady_clock::now();
    timer_->start();
}

void SearchServiceLauncher::poll()
{
    // Asked first, so a service that is up counts as success even if the time limit has passed or
    // the launched process has ended. Each poll blocks on the bus for this answer.
    if (bus_ && bus_->isServiceRegistered()) {
        finish({});
        return;
    }
    if (!bus_ || !bus_->isValid()) {
        finish(Localizer::lookup(QStringLiteral("The connection to the session bus was lost.")));
        return;
    }
    if (!launchedProcessRuns(pid_)) {
        // It may have lost the race for the name to another copy: then that one serves.
        if (bus_->isServiceRegistered()) {
            finish({});
            return;
        }
        const QString why = lastLoggedLine();
        finish(why.isEmpty()
                   ? localizedFormat(QStringLiteral("The search service %@ ended before it answered."), {program_})
                   : localizedFormat(QStringLiteral("The search service %@ ended before it answered: %@"),
                                     {program_, why}));
        return;
    }
    // Measured on the steady clock, so setting the system time does not shorten or stretch the
    // wait. The message cuts to whole seconds: 1500 ms reads as 1.
    if (std::chrono::steady_clock::now() - startedAt_ >= settings_.wait) {
        finish(localizedFormat(QStringLiteral("The search service %@ did not answer within %ld seconds."),
                               {program_, qlonglong(std::chrono::duration_cast<std::chrono::seconds>(settings_.wait).count())}));
    }
}

void SearchServiceLauncher::finish(const QString& failure)
{
    timer_->stop();
    bus_.reset();
    // Moved out before the calls because a callback may call ensureRunning() again. With the timer
    // stopped and the list empty, that begins a fresh round instead of changing the vector being
    // walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& done : waiting)
        done(failure);
}

QString SearchServiceLauncher::lastLoggedLine() const
{
    if (settings_.logPath.isEmpty())
        return {};
    QFile log(settings_.logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Walks backwards past blank lines: "loading\nno bus\n" splits into "loading", "no bus" and an
    // empty piece, and gives "no bus".
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray trimmed = line->trimmed();
        if (!trimmed.isEmpty())
            return QString::fromLocal8Bit(trimmed);
    }
    return {};
}
