#include "GitStatusLoader.h"

#include "git/GitStatusParser.h"

using namespace Qt::StringLiterals;

namespace GitStatusLoader {

QString gitProgram()
{
    static const QString program = ProcessRunner::findExecutable(u"git"_s);
    return program;
}

bool isGitPresent()
{
    return !gitProgram().isEmpty();
}

ProcessSpec statusCommand(const QString& git, const QString& repositoryRoot, std::chrono::milliseconds timeout)
{
    ProcessSpec spec;
    spec.program = git;
    spec.arguments = {u"-c"_s,           u"core.fsmonitor=false"_s, u"-C"_s,     repositoryRoot,
                      u"status"_s,       u"--porcelain=v2"_s,       u"-z"_s,     u"--branch"_s,
                      u"--untracked-files=normal"_s};
    spec.environment.insert(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s);
    spec.unsetEnvironment = {u"GIT_DIR"_s, u"GIT_WORK_TREE"_s, u"GIT_INDEX_FILE"_s};
    spec.timeout = timeout;
    return spec;
}

std::optional<GitStatus> load(const QUrl& repositoryRoot, std::chrono::milliseconds timeout)
{
    if (!isGitPresent() || !repositoryRoot.isLocalFile())
        return std::nullopt;
    const ProcessResult result = ProcessRunner::run(statusCommand(gitProgram(), repositoryRoot.toLocalFile(), timeout));
    // A cut-off output would read as a status that is plainly wrong.
    if (!result.succeeded() || result.outputTruncated)
        return std::nullopt;
    return GitStatusParser::parse(result.standardOutput);
}

} // namespace GitStatusLoader
