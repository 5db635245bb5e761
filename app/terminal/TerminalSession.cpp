/*
 * Runs the shell behind one terminal and connects it to a view that is made once and kept across
 * restarts. Bytes typed in the view go to the current process_; output, end and start failure come
 * back through callbacks that hold only weak references. start() chooses program, arguments and
 * environment, and startShell() resets the per-shell state before it launches. Folder reports set
 * reportedSinceLastLine_, line endings sent to the shell clear it, and follow() reads it before it
 * types a cd into a server shell.
 */
#include "TerminalSession.h"

#include "app/localization/Localization.h"
#include "app/platform/SystemBeep.h"
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/PtyTerminalShell.h"
#include "app/terminal/TerminalWarning.h"

#include "core/platform/FileOps.h"
#include "core/remote/SSHTerminalCommand.h"
#include "core/remote/ShellQuote.h"
#include "core/ssh/SSHOptions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace {

// The first size of a new view, before any host lays it out.
constexpr QSize terminalStartSize(640, 400);

// The last component of a folder path ("/" for the root).
QString folderDisplayName(const QString& path)
{
    // Trailing slashes go first, so "/srv/www/" gives "www". The size check keeps one character,
    // so "//" ends as "/". A path without a slash comes back whole, since lastIndexOf gives -1 and
    // mid then starts at 0.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString terminalEnvironmentValue(const QStringList& environment, const QString& name)
{
    // The "=" belongs to the prefix, so that a search for LANG does not match "LANGUAGE=de". The
    // first match wins.
    const QString prefix = name + u'=';
    for (const QString& entry : environment)
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return {};
}

bool terminalHasVariable(const QStringList& environment, const QString& name)
{
    // Tells a variable that is set but empty from one that is not set, which
    // terminalEnvironmentValue cannot. sshEnvironment thus passes "DISPLAY=" on as it is.
    const QString prefix = name + u'=';
    return std::any_of(environment.begin(), environment.end(), [&prefix](const QString& entry) { return entry.startsWith(prefix); });
}

bool terminalIsExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // A relative path is refused because QFileInfo would resolve it against the application's own
    // current folder. isFile() is needed as well, since folders usually carry the execute
    // permission too.
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

// 128 random bits in hex: nothing a program on the server could guess.
QString newReportToken()
{
    QByteArray bytes(16, '\0');
    // The 16 bytes are filled as four 32-bit words. Hex makes 32 characters of them, none of which
    // can be the "#" that separates the token from the report.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

int terminalLimited(int value)
{
    // The window size of a pseudo-terminal is held in 16-bit unsigned fields, where 65536 would
    // wrap to 0.
    return std::clamp(value, 0, 65535);
}

} // namespace

TerminalSession::TerminalSession(const QUrl& localFolder, std::shared_ptr<TerminalShell> process, QObject* parent)
    : QObject(parent), localFolder_(localFolder), process_(std::move(process))
{
    // server_ stays empty for a local session: isLocal() is then true, and takeDirectoryReport
    // accepts reports without a token.
    title_ = folderDisplayName(localFolder.toLocalFile());
    makeView();
}

TerminalSession::TerminalSession(const SFTPServer& server, const std::optional<QString>& startPath,
                                 std::shared_ptr<TerminalShell> process, QObject* parent)
    : QObject(parent), server_(server), startPath_(startPath), reportToken_(newReportToken()), process_(std::move(process))
{
    title_ = server.displayName();
    makeView();
    // The view keeps this function, so it holds a guarded pointer that becomes null when the
    // session is destroyed, not a bare one.
    const QPointer<TerminalSession> self(this);
    view_->allowsPaste = [self](const QString& text) {
        if (!self || !self->server_)
            return true;
        return TerminalWarning::confirmPaste(text, *self->server_);
    };
}

TerminalSession::~TerminalSession()
{
    // The guarded pointer is null when a host has already destroyed the view as its child, and the
    // delete then does nothing.
    delete view_.data();
}

GuardedTerminalView* TerminalSession::view() const
{
    return view_;
}

void TerminalSession::makeView()
{
    // The view has no parent at first, so until a host adopts it only the destructor frees it. The
    // size set here gives windowSize() something to measure when start() runs before any layout.
    view_ = new GuardedTerminalView();
    view_->resize(terminalStartSize);
    connect(view_, &TerminalView::bytesTyped, this, [this](const QByteArray& bytes) {
        // A line ending sent to the shell may start a program that reads
        // what follow() would type.
        if (bytes.contains('\r') || bytes.contains('\n'))
            reportedSinceLastLine_ = false;
        // process_ is looked up at each call, so after a restart the same connection types into
        // the new shell.
        if (process_)
            process_->write(bytes);
    });
    connect(view_, &TerminalView::sizeChanged, this, [this] {
        // A resize without a running shell needs no record: startShell() measures the view again
        // for the next one.
        if (process_ && process_->isRunning())
            applyWindowSize();
    });
    connect(view_, &TerminalView::titleChanged, this, [this](const QString& title) {
        if (title.isEmpty() || title == title_)
            return;
        title_ = title;
        Q_EMIT titleChanged();
    });
    connect(view_, &TerminalView::directoryReported, this, &TerminalSession::takeDirectoryReport);
    connect(view_, &TerminalView::bellRang, this, [] { SystemBeep::beep(); });
    connect(view_, &TerminalView::textCopied, this, [](const QByteArray& bytes) {
        // The clipboard changes only when all bytes decode as UTF-8. Stateless makes a sequence
        // cut off at the end an error too, where a stateful decoder would wait for the rest.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    });
    connect(view_, &TerminalView::linkOpened, this, [](const QString& link) {
        // Text without a scheme, such as "readme.txt", parses as a valid relative URL, so the
        // scheme is checked separately.
        const QUrl url(link, QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            QDesktopServices::openUrl(url);
    });
}

void TerminalSession::setState(const State& state)
{
    // The comparison covers exit code and message as well as kind, so a second failure with
    // another message still signals.
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

void TerminalSession::takeDirectoryReport(const QString& report)
{
    QString text = report;
    if (server_) {
        // Only the prompt knows the token; a report without it was printed
        // by some program (a file shown with cat), and the shell may not be
        // at its prompt at all.
        const QString mark = u'#' + reportToken_;
        if (!text.endsWith(mark))
            return;
        text.chop(mark.size());
        // The remote command's word that the server runs it in a shell: no
        // folder, and no prompt yet.
        if (text == SSHTerminalCommand::shellRanReport()) {
            // The ended callback reads this flag. Returning here leaves reportedSinceLastLine_
            // alone, so follow() goes on waiting for a real prompt.
            shellRan_ = true;
            return;
        }
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString path = url.isValid() ? url.path() : QString();
    setReportedDirectory(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void TerminalSession::setReportedDirectory(const std::optional<QString>& directory)
{
    // Any report settles the pending request, even one that names another folder, as after a cd
    // that failed. Otherwise follow() would keep treating that folder as already asked for and
    // skip it.
    requestedDirectory_.reset();
    reportedSinceLastLine_ = true;
    if (reportedDirectory_ != directory) {
        reportedDirectory_ = directory;
        Q_EMIT reportedDirectoryChanged();
    }
    // Runs also when the folder is unchanged, and after the flags are set, so the callback may
    // itself call follow().
    if (onReportedDirectory)
        onReportedDirectory();
}

bool TerminalSession::showsAlternateScreen() const
{
    return view_ && view_->showsAlternateScreen();
}

TerminalSession::WindowSize TerminalSession::windowSize() const
{
    if (!view_)
        return {};
    return {terminalLimited(view_->rows()), terminalLimited(view_->columns()), terminalLimited(view_->width()),
            terminalLimited(view_->height())};
}

void TerminalSession::applyWindowSize()
{
    const WindowSize size = windowSize();
    process_->setWindowSize(size.rows, size.columns, size.width, size.height);
}

QString TerminalSession::displayTitle() const
{
    if (server_)
        return server_->displayName();
    if (reportedDirectory_ && !reportedDirectory_->isEmpty())
        return folderDisplayName(*reportedDirectory_);
    if (localFolder_)
        return folderDisplayName(localFolder_->toLocalFile());
    return {};
}

QString TerminalSession::localShellPath(const QStringList& environment)
{
    const QString fromEnvironment = terminalEnvironmentValue(environment, QStringLiteral("SHELL"));
    if (terminalIsExecutableFile(fromEnvironment))
        return fromEnvironment;
    // sysconf returns -1 when there is no fixed limit; the maximum keeps the buffer size positive.
    const long size = std::max(::sysconf(_SC_GETPW_R_SIZE_MAX), 16384L);
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry {};
    passwd* found = nullptr;
    // A user without a passwd entry gives result 0 with found left null, so both are checked.
    // pw_shell points into buffer, so it is decoded while the buffer still exists.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell) {
        const QString fromPasswd = QFile::decodeName(found->pw_shell);
        if (terminalIsExecutableFile(fromPasswd))
            return fromPasswd;
    }
    return QStringLiteral("/bin/sh");
}

namespace {

bool namesUTF8(const QString& locale)
{
    // "de_DE.UTF-8@euro" is cut to "UTF-8@euro" and then to "UTF-8". A name without a dot, such as
    // "C", leaves an empty codeset and does not count as UTF-8.
    const QString codeset = locale.section(u'.', 1).section(u'@', 0, 0);
    return codeset.compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0
        || codeset.compare(QStringLiteral("utf8"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString TerminalSession::sshLocale(const QStringList& environment)
{
    // The terminal speaks UTF-8: the application's own locale when it does
    // too, else the one every current system has.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = terminalEnvironmentValue(environment, QString::fromLatin1(name));
        // The first variable that is not empty decides, even when it does not name UTF-8: LC_ALL=C
        // with LANG=de_DE.UTF-8 gives "C.UTF-8", because LC_ALL overrides LANG.
        if (!value.isEmpty())
            return namesUTF8(value) && !holdsControlCharacter(value) ? value : QStringLiteral("C.UTF-8");
    }
    return QStringLiteral("C.UTF-8");
}

QStringList TerminalSession::sshEnvironment(const QStringList& environment)
{
    // The list is built from nothing instead of copied, so ssh sees only the variables named in
    // this method. SSH_AUTH_SOCK is among them because ssh finds the key agent through it.
    QStringList result{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor")};
    const QString lang = terminalEnvironmentValue(environment, QStringLiteral("LANG"));
    result.append(QStringLiteral("LANG=") + (namesUTF8(lang) ? lang : sshLocale(environment)));
    result.append(QStringLiteral("LC_CTYPE=") + sshLocale(environment));
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "HOME", "SSH_AUTH_SOCK"}) {
        const QString key = QString::fromLatin1(name);
        if (terminalHasVariable(environment, key))
            result.append(key + u'=' + terminalEnvironmentValue(environment, key));
    }
    return result;
}

QStringList TerminalSession::localEnvironment(const QStringList& environment, const QString& folder)
{
    QStringList result;
    for (const QString& entry : environment) {
        // The old entries are dropped because new ones are appended below; with two TERM entries
        // it would depend on the reader which one counts.
        if (entry.startsWith(QStringLiteral("TERM=")) || entry.startsWith(QStringLiteral("PWD=")))
            continue;
        result.append(entry);
    }
    result.append(QStringLiteral("TERM=xterm-256color"));
    // Shells take PWD as the current path when it names the folder they start in, so a folder
    // reached through a symbolic link keeps the name the user knows.
    result.append(QStringLiteral("PWD=") + folder);
    if (terminalEnvironmentValue(environment, QStringLiteral("LANG")).isEmpty()) {
        // An entry "LANG=" with no value was copied above and has to go before the default is
        // added.
        result.removeIf([](const QString& entry) { return entry.startsWith(QStringLiteral("LANG=")); });
        result.append(QStringLiteral("LANG=C.UTF-8"));
    }
    return result;
}

void TerminalSession::startShell(const QString& program, const QString& argv0, const QStringList& arguments,
                                 const QStringList& environment, const QString& workingDirectory)
{
    setState(State::running());
    // Both flags describe a single shell. A shellRan_ left over from the last one would show a
    // refused reconnect as a plain end instead of noShellText().
    reportedSinceLastLine_ = false;
    shellRan_ = false;
    view_->resetScreen();
    auto shell = std::make_shared<PtyTerminalShell>();
    // Set before the launch because the callbacks change the state only while their shell is still
    // process_. A late end of the previous shell therefore cannot mark the new one as ended.
    process_ = shell;
    PtyProcess::Spec spec;
    spec.program = program;
    spec.argv0 = argv0;
    spec.arguments = arguments;
    spec.environment = environment;
    spec.workingDirectory = workingDirectory;
    const WindowSize size = windowSize();
    spec.rows = size.rows;
    spec.columns = size.columns;
    spec.width = size.width;
    spec.height = size.height;
    const QPointer<TerminalSession> self(this);
    const std::weak_ptr<PtyTerminalShell> weakShell = shell;
    PtyTerminalShell::Events events;
    events.output = [self](const QByteArray& bytes) {
        if (self && self->view_)
            self->view_->feed(bytes);
    };
    // A server shell holds the shared connection until it ends.
    auto hold = server_ && !localFolder_ ? std::make_shared<SSHConnectionSharing::MasterHold>(*server_) : nullptr;
    // The callbacks get only a weak reference, so masterHold_ alone keeps the hold for this
    // session once the function returns.
    masterHold_ = hold;
    const std::weak_ptr<SSHConnectionSharing::MasterHold> weakHold = hold;
    events.ended = [self, weakShell, weakHold](std::optional<int> exitCode) {
        // The comparison keeps an old shell's end from releasing the hold of its successor. This
        // comes before the process_ check, which may return early.
        if (self && self->masterHold_ && self->masterHold_ == weakHold.lock())
            self->masterHold_.reset();
        if (!self || self->process_ != weakShell.lock())
            return;
        // ssh ended by itself (status 255: no connection, no sign-in) tells
        // its own words on the screen; a server that never ran the command
        // offers this account no shell (sftp only, a login shell that
        // refuses), whatever ssh said as it closed.
        if (self->server_ && !self->shellRan_ && exitCode && *exitCode != 0 && *exitCode != 255) {
            // Exit code 1 before the server's first report lands here. Codes 0 and 255 and an end
            // by signal (no code) go on to ended(), as does any code once shellRan_ is set.
            self->setState(State::failed(noShellText()));
            return;
        }
        self->setState(State::ended(exitCode));
    };
    // The error is an errno value; strerror words it in the locale's encoding, hence
    // fromLocal8Bit.
    events.startFailed = [self, weakShell, weakHold](int error) {
        if (self && self->masterHold_ && self->masterHold_ == weakHold.lock())
            self->masterHold_.reset();
        if (self && self->process_ == weakShell.lock())
            self->setState(State::failed(QString::fromLocal8Bit(std::strerror(error))));
    };
    shell->start(spec, std::move(events));
}

void TerminalSession::start()
{
    if (process_ && process_->isRunning())
        return;
    const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    // The followed folder belonged to the previous shell. Clearing it makes followedFolder() fall
    // back to the local folder, where the new shell starts.
    if (followedDirectory_) {
        followedDirectory_.reset();
        Q_EMIT followedFolderChanged();
    }
    if (localFolder_) {
        const QString folder = localFolder_->toLocalFile();
        const QString shell = localShellPath(environment);
        // A leading "-" in argv[0] is the Unix sign for a login shell: /bin/bash is started as
        // "-bash".
        startShell(shell, u'-' + QFileInfo(shell).fileName(), {}, localEnvironment(environment, folder), folder);
        return;
    }
    if (!server_)
        return;
    const std::optional<QStringList> arguments =
        SSHTerminalCommand::arguments(*server_, SSHOptions::common(*server_), startPath_.value_or(QString()),
                                      sshLocale(environment), reportToken_);
    if (!arguments) {
        // startShell() is not reached, so the screen and process_ stay as they were and only the
        // state changes.
        setState(State::failed(localized(QStringLiteral("The server address cannot be used for a terminal."))));
        return;
    }
    startShell(QStringLiteral("/usr/bin/ssh"), QStringLiteral("ssh"), *arguments, sshEnvironment(environment), QString());
}

QString TerminalSession::noShellText()
{
    return localized(QStringLiteral("The server offers no shell for this account."));
}

void TerminalSession::endShell()
{
    // This only asks the process to end. The state stays running until the ended callback arrives.
    if (process_ && process_->isRunning())
        process_->terminate();
}

void TerminalSession::follow(const QString& directory)
{
    if (!process_ || !process_->isRunning() || directory.isEmpty())
        return;
    // Nothing needs typing, but this is now the latest folder asked for, so a note about an
    // earlier untypable one is withdrawn.
    if (directory == reportedDirectory_ || directory == requestedDirectory_) {
        setUntypableFolder(std::nullopt);
        return;
    }
    // Only the folder asked for last is told about: a path the terminal
    // itself would act on is never typed.
    setUntypableFolder(holdsControlCharacter(directory) ? std::optional<QString>(directory) : std::nullopt);
    if (untypableFolder_ || showsAlternateScreen())
        return;
    // After a follow on a server the flag stays false until the next report. Another folder asked
    // for in between is dropped, not queued, so the caller has to ask again, for example from
    // onReportedDirectory.
    if (isLocal() ? !process_->shellHoldsTerminal() : !reportedSinceLastLine_)
        return;
    requestedDirectory_ = directory;
    // Cleared by hand because the write below goes straight to the process and does not pass the
    // bytesTyped handler, which clears it for typed lines.
    reportedSinceLastLine_ = false;
    // Character 21 is Control-U. The "--" ends the options, so a folder name that starts with "-"
    // is not read as one.
    const QString line = QChar(21) + QStringLiteral("cd -- ") + ShellQuote::quoted(directory) + QChar(u'\r');
    // encodePath turns the lone surrogates of a name that is not UTF-8 back into its original
    // bytes, which a plain UTF-8 conversion would lose.
    process_->write(FileOps::encodePath(line));
    if (followedDirectory_ != directory) {
        followedDirectory_ = directory;
        Q_EMIT followedFolderChanged();
    }
}

void TerminalSession::setUntypableFolder(const std::optional<QString>& folder)
{
    if (folder == untypableFolder_)
        return;
    untypableFolder_ = folder;
    Q_EMIT untypableFolderChanged();
}

std::optional<QString> TerminalSession::followedFolder() const
{
    if (followedDirectory_)
        return followedDirectory_;
    if (localFolder_)
        return localFolder_->toLocalFile();
    return std::nullopt;
}

bool TerminalSession::holdsControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        // Escape (0x1B) and DEL (0x7F) are caught, while "é" (0xE9) passes. A stray byte 0x9B is
        // held as 0xDC9B and caught; a stray 0xE9, held as 0xDCE9, passes.
        const char16_t u = c.unicode();
        // A stray byte of a name that is not UTF-8 (a lone surrogate, see
        // FileOps::decodePath) reaches the terminal as that byte: 0x80..0x9F
        // are C1 controls to a terminal that reads eight-bit controls.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xDC80 && u <= 0xDC9F))
            return true;
    }
    return false;
}
