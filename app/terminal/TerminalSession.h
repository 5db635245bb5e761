#pragma once
// One integrated terminal: a login shell in a local folder, or an ssh login
// shell on an SFTP server. Windows share sessions between a tab, its parked
// state and the drawer and compare them by identity (the same object), never
// by their settings. Main thread only.
//
// follow() types a change of folder into the shell: Control-U (clears the
// line), "cd -- ", the path quoted for the shell and a carriage return. A
// path holding a control character (C0, DEL or C1, also as a stray byte of a
// name that is not UTF-8) is never typed: quoting keeps the shell from
// reading it as syntax, but the terminal itself acts on such characters (^C
// interrupts, a line break runs what follows), and paths come from servers
// and archives.

#include "app/terminal/TerminalShell.h"

#include "core/remote/SFTPServer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class TerminalSession : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ended, failed, running };
        Kind kind = Kind::ended;
        std::optional<QDateTime> endedAt; // ended: when, if known
        QString message;                  // failed: why

        static State ended(std::optional<QDateTime> at = std::nullopt) { return {Kind::ended, at, {}}; }
        static State failed(const QString& message) { return {Kind::failed, std::nullopt, message}; }
        static State running() { return {Kind::running, std::nullopt, {}}; }
        bool isRunning() const { return kind == Kind::running; }
        bool operator==(const State&) const = default;
    };

    // A terminal for a login shell in a local folder. With a shell it is
    // running; without one it has not started (ended, no date).
    explicit TerminalSession(const QUrl& localFolder, std::shared_ptr<TerminalShell> process = nullptr,
                             QObject* parent = nullptr);
    // A terminal for an ssh login shell on the server, in the start folder if given.
    TerminalSession(const SFTPServer& server, const std::optional<QString>& startPath,
                    std::shared_ptr<TerminalShell> process = nullptr, QObject* parent = nullptr);

    std::optional<SFTPServer> server() const { return server_; }
    std::optional<QString> startPath() const { return startPath_; }
    std::optional<QUrl> localFolder() const { return localFolder_; }
    State state() const { return state_; }
    void setState(const State& state);
    // The folder the shell last reported.
    std::optional<QString> reportedDirectory() const { return reportedDirectory_; }
    void setReportedDirectory(const std::optional<QString>& directory);
    // The folder follow() last typed.
    std::optional<QString> requestedDirectory() const { return requestedDirectory_; }
    const std::shared_ptr<TerminalShell>& process() const { return process_; }
    // Run after every new reported folder.
    std::function<void()> onReportedDirectory;

    // A full-screen program holds the alternate screen: nothing is typed then.
    bool showsAlternateScreen() const { return showsAlternateScreen_; }
    void setShowsAlternateScreen(bool shows) { showsAlternateScreen_ = shows; }

    bool isLocal() const { return !server_.has_value(); }
    // The server's display name; else the name of the reported folder, else
    // of the local folder; empty without either.
    QString displayTitle() const;

    // Ends the shell when it still runs.
    void endShell();
    // Types a change to the folder; see the header comment for when it does nothing.
    void follow(const QString& directory);

    // Whether the text holds a C0 control character, DEL or a C1 control character.
    static bool holdsControlCharacter(const QString& text);

Q_SIGNALS:
    void stateChanged();
    void reportedDirectoryChanged();

private:
    std::optional<SFTPServer> server_;
    std::optional<QString> startPath_;
    std::optional<QUrl> localFolder_;
    State state_;
    std::optional<QString> reportedDirectory_;
    std::optional<QString> requestedDirectory_;
    std::shared_ptr<TerminalShell> process_;
    bool showsAlternateScreen_ = false;
};
