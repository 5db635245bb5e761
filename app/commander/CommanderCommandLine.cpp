/*
 * Turns one line of text into either a folder change or a shell run. submit() handles "cd" itself
 * by navigating the active pane; for other lines it locks the field and starts a
 * CommanderShellRun, whose finished signal leads to finished(), which unlocks the field, reloads
 * the pane and hands the output to the presenter. isRunning_ lets one run at a time through. The
 * prompt is kept current by updatePrompt(), which moves its URL watch to whichever pane is active.
 */
#include "CommanderCommandLine.h"

#include "app/commander/CommanderOutputPanel.h"
#include "app/commander/CommanderShellRun.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/ThemedKit.h"
#include "app/platform/SystemBeep.h"
#include "app/window/TabTitle.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Spaces and tabs only; line breaks stay.
QString trimBlanks(const QString& text)
{
    // A line break stops the trimming: " ls \n" becomes "ls \n", as its last character is neither
    // a space nor a tab. Text of blanks alone gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CommanderCommandLine::OutputPresenter& CommanderCommandLine::presentOutput()
{
    // Built on the first call and returned by reference, so an assignment through it holds for
    // later runs.
    static OutputPresenter presenter = &CommanderOutputPanel::present;
    return presenter;
}

QString CommanderCommandLine::loginShell()
{
    // getpwuid_r puts the entry's strings in this buffer, so pw_shell must be decoded before the
    // buffer goes. It returns 0 with found null when the user has no entry, and an error when the
    // entry does not fit; both lead to /bin/sh.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell
        && std::strlen(found->pw_shell) > 0)
        return QFile::decodeName(found->pw_shell);
    return u"/bin/sh"_s;
}

std::function<QString()>& CommanderCommandLine::shell()
{
    static std::function<QString()> source = &CommanderCommandLine::loginShell;
    return source;
}

CommanderCommandLine::CommanderCommandLine(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // The 26 pixels of the painted field plus 3 above and below. The side margins are the field's
    // 4-pixel inset plus 8 for the text; paintEvent() uses the same 4 and 3.
    setFixedHeight(26 + 6);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4 + 8, 3, 4 + 8, 3);
    row->setSpacing(4);
    prompt_ = new QLabel(this);
    prompt_->setFont(CommanderOutputPanel::textFont());
    prompt_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    prompt_->setMaximumWidth(320);
    field_ = new QLineEdit(this);
    field_->setFont(CommanderOutputPanel::textFont());
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The line edit has no frame and a clear base, so the field painted behind it shows through.
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    progress_ = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as a run has no known length.
    progress_->setRange(0, 0);
    progress_->setFixedSize(40, 10);
    progress_->setTextVisible(false);
    progress_->hide();
    row->addWidget(prompt_);
    row->addWidget(field_, 1);
    row->addWidget(progress_);
    connect(field_, &QLineEdit::returnPressed, this, &CommanderCommandLine::submit);

    if (model_) {
        connect(model_, &RuduzovaModel::activePaneIndexChanged, this, &CommanderCommandLine::updatePrompt);
        // Both sides are watched, since either can become the active one and each has its own
        // tabs.
        for (int side : {0, 1}) {
            PaneTabs& tabs = model_->pane(side);
            connect(&tabs, &PaneTabs::activeIDChanged, this, &CommanderCommandLine::updatePrompt);
            connect(&tabs, &PaneTabs::tabsChanged, this, &CommanderCommandLine::updatePrompt);
        }
    }
    updatePrompt();
}

QString CommanderCommandLine::text() const
{
    return field_->text();
}

void CommanderCommandLine::setText(const QString& text)
{
    field_->setText(text);
}

int CommanderCommandLine::activeSide() const
{
    if (!model_)
        return 0;
    // With one pane shown the answer is 0, even if the active index is still 1.
    return model_->showsTwoPanes() && model_->activePaneIndex() == 1 ? 1 : 0;
}

QString CommanderCommandLine::prompt(const QUrl& folder)
{
    const QString path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : folder.toString();
    return TabTitle::abbreviatedPath(path) + u'>';
}

QString CommanderCommandLine::prompt() const
{
    return model_ ? prompt(model_->pane(activeSide()).active().url()) : QString();
}

void CommanderCommandLine::updatePrompt()
{
    if (!model_)
        return;
    // Follow the folder of the pane shown now.
    PaneModel& pane = model_->pane(activeSide()).active();
    // Drops the watch on the earlier pane first; otherwise each tab switch would leave one more
    // connection behind.
    disconnect(urlWatch_);
    urlWatch_ = connect(&pane, &PaneModel::urlChanged, this, &CommanderCommandLine::updatePrompt);
    const QString text = prompt();
    prompt_->setToolTip(text);
    // 320 is also the label's maximum width. The tooltip keeps the uncut text.
    prompt_->setText(prompt_->fontMetrics().elidedText(text, Qt::ElideLeft, 320));
}

void CommanderCommandLine::setRunning(bool running)
{
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    field_->setEnabled(!running);
    progress_->setVisible(running);
    Q_EMIT runningChanged(running);
}

void CommanderCommandLine::submit()
{
    const QString line = trimBlanks(field_->text());
    if (line.isEmpty() || !model_ || isRunning_)
        return;
    PaneModel& pane = model_->pane(activeSide()).active();
    // "cdrom" and "cd" followed by a tab do not match and go to the shell. Everything after "cd"
    // is one folder name, so "cd a && ls" looks for a folder called "a && ls".
    if (line == u"cd"_s || line.startsWith(u"cd "_s)) {
        QString argument = trimBlanks(line.mid(2));
        if (argument.isEmpty())
            argument = u"~"_s;
        QString path = PathExpander::expand(argument, QDir::homePath());
        // A relative path starts at the pane's folder: in /home/a, "cd .." gives /home/a/.., which
        // cleanPath turns into /home.
        if (!path.startsWith(u'/'))
            path = pane.url().toLocalFile() + u'/' + path;
        const QFileInfo target(path);
        if (!target.exists() || !target.isDir()) {
            SystemBeep::beep();
            return;
        }
        pane.navigate(QUrl::fromLocalFile(QDir::cleanPath(path)), QSet<QUrl>{});
        field_->clear();
        return;
    }
    setRunning(true);
    // The pane is held weakly, because its tab may be closed before the command ends.
    QPointer<PaneModel> ranIn(&pane);
    // The run's parent is the model, not this widget, so it outlives the command line. With this
    // as the connection's context, the result is then simply not delivered here.
    auto* run = new CommanderShellRun(shell()(), line, pane.url(), model_);
    QPointer<CommanderCommandLine> self(this);
    connect(run, &CommanderShellRun::finished, this, [self, line, ranIn](const QString& output) {
        if (self)
            self->finished(line, output, ranIn);
    });
}

void CommanderCommandLine::finished(const QString& line, const QString& output, const QPointer<PaneModel>& pane)
{
    setRunning(false);
    field_->clear();
    if (pane)
        pane->refresh();
    // Comes last because the default presenter blocks in a modal loop: the field is already
    // unlocked and the pane reloaded by then. Of 5000 characters the first 4000 are shown.
    if (!output.isEmpty())
        presentOutput()(line, output.left(outputLimit), this);
}

QString CommanderCommandLine::runShell(const QString& shellProgram, const QString& line, const QUrl& folder, const CancelToken& cancel)
{
    ProcessSpec spec{shellProgram, {u"-l"_s, u"-c"_s, line}};
    spec.workingDirectory = folder.toLocalFile();
    spec.mergesErrorIntoOutput = true;
    spec.cancel = cancel;
    // The runner's own cap, 4194304, lies far above the 4000 characters that finished() passes on.
    spec.outputLimit = 4 * 1024 * 1024;
    const ProcessResult result = ProcessRunner::run(spec);
    // Only a failure to start is reported as such. The exit status is not looked at, so a command
    // that fails shows just what it printed.
    if (!result.started)
        return QString::fromLocal8Bit(std::strerror(result.startError));
    return QString::fromUtf8(result.standardOutput).trimmed();
}

void CommanderCommandLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().chrome, dark));
    ThemedField{false}.paint(painter, QRectF(rect()).adjusted(4, 3, -4, -3), dark);
}
