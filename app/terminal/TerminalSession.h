#pragma once
// One integrated terminal: a login shell in a local folder, or an ssh login
// shell on an SFTP server. Windows share sessions between a tab, its parked
// state and the drawer and compare them by identity (the same object), never
// by their settings. Main thread only.
//
// The session owns its terminal view (a GuardedTerminalView that asks the
// server's paste question; a local one never asks), which hosts move between
// them. A new session is running before it has a process: the panel that
// shows it calls start(), which makes a new shell on a pseudo-terminal each
// time (Reconnect) unless one runs. The view's output, title, folder reports
// (OSC 7), copies (OSC 52), bell and links reach the session; what the user
// types reaches the shell. A server session whose ssh ends before the
// server ran its command in a shell (that command's first, unseen folder
// report never came) fails with noShellText(): the account has no shell
// there, whatever ssh said as it closed.
//
// follow() types a change of folder into the shell: Control-U (clears the
// line), "cd -- ", the path quoted for the shell and a carriage return. It
// types nothing while a full-screen program shows the alternate screen, and
// nothing while another program may be reading the keyboard (the line would
// be read by that program: `cat > file` would write it into the file, a
// password prompt would take it as the password). A local shell is asked
// whether it holds the terminal; of a shell on a server only its folder
// reports tell: it counts as at its prompt once it reported its folder
// after the last line that was sent to it (a Return or line feed typed or
// pasted, or the last follow), and a server shell that never reports is
// never typed into. Any program can print a folder report, so a server
// shell's report counts only when it ends in "#" and the session's
// reportToken(), which ssh hands to the shell as VOREL_TERMINAL_TOKEN for
// its prompt to add (see SettingsView's prompt lines); other reports are
// ignored. A path holding a control character (C0, DEL or C1, also as a stray
// byte of a name that is not UTF-8) is never typed: quoting keeps the shell
// from reading it as syntax, but the terminal itself acts on such characters
// (^C interrupts, a line break runs what follows), and paths come from
// servers and archives.

#include "app/terminal/TerminalShell.h"

#include "core/remote/SFTPServer.h"
#include "core/ssh/SSHConnectionSharing.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class GuardedTerminalView;

class TerminalSession : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ended, failed, running };
        Kind kind = Kind::running;
        std::optional<int> exitCode; // ended: the exit code; none after a signal
        QString message;             // failed: why

        static State ended(std::optional<int> exitCode = std::nullopt) { return {Kind::ended, exitCode, {}}; }
        static State failed(const QString& message) { return {Kind::failed, std::nullopt, message}; }
        static State running() { return {Kind::running, std::nullopt, {}}; }
        bool isRunning() const { return kind == Kind::running; }
        bool operator==(const State&) const = default;
    };

    // The pseudo-terminal's size: rows, columns, width and height in pixels,
    // each within 0 .. 65535.
    struct WindowSize {
        int rows{};
        int columns{};
        int width{};
        int height{};
        bool operator==(const WindowSize&) const = default;
    };

    // A terminal for a login shell in a local folder. A shell given here
    // (tests) stands for the process until start() makes a new one.
    explicit TerminalSession(const QUrl& localFolder, std::shared_ptr<TerminalShell> process = nullptr,
                             QObject* parent = nullptr);
    // A terminal for an ssh login shell on the server, in the start folder if given.
    TerminalSession(const SFTPServer& server, const std::optional<QString>& startPath,
                    std::shared_ptr<TerminalShell> process = nullptr, QObject* parent = nullptr);
    ~TerminalSession() override;

    std::optional<SFTPServer> server() const { return server_; }
    std::optional<QString> startPath() const { return startPath_; }
    std::optional<QUrl> localFolder() const { return localFolder_; }
    GuardedTerminalView* view() const;
    State state() const { return state_; }
    void setState(const State& state);
    // The server's display name or the folder's name at first, then the last
    // title a program set that was not empty.
    QString title() const { return title_; }
    // The folder the shell last reported.
    std::optional<QString> reportedDirectory() const { return reportedDirectory_; }
    // A report from the shell: a file URL ("file://host/path"); a text that
    // is no URL or has no path reports no folder. A server shell's report
    // ends in "#" and reportToken(); one without it changes nothing.
    void takeDirectoryReport(const QString& report);
    // As takeDirectoryReport, with the folder already read.
    void setReportedDirectory(const std::optional<QString>& directory);
    // The random token of a server shell's folder reports; empty for a local shell.
    QString reportToken() const { return reportToken_; }
    // The folder follow() last typed that no report has confirmed yet.
    std::optional<QString> requestedDirectory() const { return requestedDirectory_; }
    // The folder the shell was sent to last: the start folder of a local
    // shell until follow() types a change (a change the user types in the
    // shell leaves it); none for a server shell. A new shell starts over.
    std::optional<QString> followedFolder() const;
    // The folder follow() was last asked for when it could not be typed
    // because its path holds a control character (the shell stays where it
    // is, and the panel says why); none once a later follow() is asked for
    // a folder that can be typed.
    std::optional<QString> untypableFolder() const { return untypableFolder_; }
    const std::shared_ptr<TerminalShell>& process() const { return process_; }
    // Run after every folder report.
    std::function<void()> onReportedDirectory;

    // A full-screen program holds the alternate screen: nothing is typed then.
    bool showsAlternateScreen() const;
    WindowSize windowSize() const;

    bool isLocal() const { return !server_.has_value(); }
    // The server's display name; else the name of the reported folder, else
    // of the local folder; empty without either.
    QString displayTitle() const;

    // Starts a new shell unless one runs: the local login shell in the
    // folder, or ssh to the server. Resets the screen first.
    void start();
    // Ends the shell when it still runs.
    void endShell();
    // Types a change to the folder; see the header comment for when it does nothing.
    void follow(const QString& directory);

    // "The server offers no shell for this account.": the failed state of a
    // server session whose ssh ended (not by itself, status 255) before the
    // server ran its command in a shell.
    static QString noShellText();

    // Whether the text holds a C0 control character, DEL or a C1 control character.
    static bool holdsControlCharacter(const QString& text);

    // The local login shell: $SHELL when it names an executable file, else
    // the user's shell from passwd when executable, else /bin/sh.
    static QString localShellPath(const QStringList& environment);
    // The environment of ssh in the terminal: LANG and LC_CTYPE always name
    // a UTF-8 locale (sshLocale), which ssh sends where the server takes it.
    static QStringList sshEnvironment(const QStringList& environment);
    // The terminal's UTF-8 locale: the application's (LC_ALL, else
    // LC_CTYPE, else LANG) when that names UTF-8, else "C.UTF-8".
    static QString sshLocale(const QStringList& environment);
    // The environment of the local shell started in the folder.
    static QStringList localEnvironment(const QStringList& environment, const QString& folder);

Q_SIGNALS:
    void stateChanged();
    void reportedDirectoryChanged();
    void titleChanged();
    void followedFolderChanged();
    void untypableFolderChanged();

private:
    void makeView();
    void startShell(const QString& program, const QString& argv0, const QStringList& arguments,
                    const QStringList& environment, const QString& workingDirectory);
    void applyWindowSize();
    void setUntypableFolder(const std::optional<QString>& folder);

    std::optional<SFTPServer> server_;
    std::shared_ptr<SSHConnectionSharing::MasterHold> masterHold_;
    std::optional<QString> startPath_;
    QString reportToken_;
    std::optional<QUrl> localFolder_;
    QPointer<GuardedTerminalView> view_;
    State state_;
    QString title_;
    std::optional<QString> reportedDirectory_;
    std::optional<QString> requestedDirectory_;
    std::optional<QString> followedDirectory_; // the last folder follow() typed for this shell
    std::optional<QString> untypableFolder_;
    bool reportedSinceLastLine_ = false;
    bool shellRan_ = false; // the server ran the remote command (its first report came)
    std::shared_ptr<TerminalShell> process_;
};
