#include "TerminalSession.h"

#include "core/platform/FileOps.h"
#include "core/remote/ShellQuote.h"

namespace {

// The last component of a folder path ("/" for the root).
QString folderDisplayName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace

TerminalSession::TerminalSession(const QUrl& localFolder, std::shared_ptr<TerminalShell> process, QObject* parent)
    : QObject(parent), localFolder_(localFolder), process_(std::move(process))
{
    if (process_)
        state_ = State::running();
}

TerminalSession::TerminalSession(const SFTPServer& server, const std::optional<QString>& startPath,
                                 std::shared_ptr<TerminalShell> process, QObject* parent)
    : QObject(parent), server_(server), startPath_(startPath), process_(std::move(process))
{
    if (process_)
        state_ = State::running();
}

void TerminalSession::setState(const State& state)
{
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

void TerminalSession::setReportedDirectory(const std::optional<QString>& directory)
{
    if (reportedDirectory_ == directory)
        return;
    reportedDirectory_ = directory;
    Q_EMIT reportedDirectoryChanged();
    if (onReportedDirectory)
        onReportedDirectory();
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

void TerminalSession::endShell()
{
    if (process_ && process_->isRunning())
        process_->terminate();
}

void TerminalSession::follow(const QString& directory)
{
    if (!process_ || !process_->isRunning() || directory.isEmpty())
        return;
    if (directory == reportedDirectory_ || directory == requestedDirectory_)
        return;
    if (showsAlternateScreen_ || holdsControlCharacter(directory))
        return;
    requestedDirectory_ = directory;
    const QString line = QChar(21) + QStringLiteral("cd -- ") + ShellQuote::quoted(directory) + QChar(u'\r');
    process_->write(FileOps::encodePath(line));
}

bool TerminalSession::holdsControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A stray byte of a name that is not UTF-8 (a lone surrogate, see
        // FileOps::decodePath) reaches the terminal as that byte: 0x80..0x9F
        // are C1 controls to a terminal that reads eight-bit controls.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xDC80 && u <= 0xDC9F))
            return true;
    }
    return false;
}
