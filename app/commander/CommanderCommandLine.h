#pragma once
// The command line under the two panels: the active panel's folder as a
// prompt ("~/x>", 12-pixel monospace, cut at its head, at most 320 wide) and
// one line of text. "cd" with an optional folder changes the active panel's
// folder without a shell (the argument taken literally; "~" and "~/" name
// the home folder; a folder that does not exist beeps and keeps the text).
// Any other line runs in the user's login shell ("-l", "-c", line) in that
// folder, with empty standard input, standard error merged into standard
// output; while it runs the field is disabled. When it ends the panel that
// was active at Return is reloaded, and non-empty output (trimmed, at most
// 4000 characters) is shown in a monospaced output panel titled with the line.
//
// A running command belongs to the window model: switching layouts leaves
// it running, and closing the window ends its whole process group.

#include "core/platform/CancelToken.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class RuduzovaModel;

class CommanderCommandLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int outputLimit = 4000;
    // How a line's output is shown (by default CommanderOutputPanel over
    // the command line's window); tests replace it.
    using OutputPresenter = std::function<void(const QString& line, const QString& output, QWidget* over)>;
    static OutputPresenter& presentOutput();
    // The user's login shell from the password database, else /bin/sh.
    static QString loginShell();
    // The shell lines run in: loginShell; tests replace it.
    static std::function<QString()>& shell();

    explicit CommanderCommandLine(RuduzovaModel* model, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isRunning() const { return isRunning_; }
    // The prompt for a folder: its path with "~" for the home folder, then ">".
    static QString prompt(const QUrl& folder);
    QString prompt() const;
    // What Return does.
    void submit();
    // Runs the line in the shell in the folder (any thread) and gives its
    // trimmed output, or the reason it could not start.
    static QString runShell(const QString& shellProgram, const QString& line, const QUrl& folder, const CancelToken& cancel);

    QLabel* promptLabel() const { return prompt_; }
    QLineEdit* field() const { return field_; }

Q_SIGNALS:
    void runningChanged(bool running);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int activeSide() const;
    void setRunning(bool running);
    void updatePrompt();
    void finished(const QString& line, const QString& output, const QPointer<class PaneModel>& pane);

    QPointer<RuduzovaModel> model_;
    QLabel* prompt_ = nullptr;
    QLineEdit* field_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool isRunning_ = false;
    QMetaObject::Connection urlWatch_;
};
