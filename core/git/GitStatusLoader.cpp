#include "GitStatusLoader.h"

#include "core/git/GitStatusParser.h"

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

ProcessSpec filterNamesCommand(const QString& git, const QString& repositoryRoot, std::chrono::milliseconds timeout)
{
    ProcessSpec spec = statusCommand(git, repositoryRoot, timeout);
    spec.arguments = {u"-c"_s,      u"core.fsmonitor=false"_s, u"-C"_s,           repositoryRoot,
                      u"config"_s,  u"-z"_s,                   u"--name-only"_s, u"--get-regexp"_s,
                      u"^filter\\."_s};
    return spec;
}

std::optional<QStringList> filterNames(const QByteArray& configOutput)
{
    QStringList names;
    for (const QByteArray& key : configOutput.split('\0')) {
        if (key.isEmpty())
            continue;
        // filter.<name>.<variable>; the name may itself hold dots.
        const qsizetype last = key.lastIndexOf('.');
        if (!key.startsWith("filter.") || last <= 7)
            continue; // "filter.<variable>" names no driver
        const QString name = QString::fromUtf8(key.mid(7, last - 7));
        // `-c` splits at the first "=", and takes one line: such a driver
        // could not be switched off.
        if (name.contains(u'=') || name.contains(u'\n') || name.contains(QChar::ReplacementCharacter))
            return std::nullopt;
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

ProcessSpec statusCommand(const QString& git, const QString& repositoryRoot, const QStringList& filterDrivers,
                          std::chrono::milliseconds timeout)
{
    ProcessSpec spec = statusCommand(git, repositoryRoot, timeout);
    QStringList off;
    for (const QString& name : filterDrivers)
        off << u"-c"_s << u"filter."_s + name + u".clean="_s << u"-c"_s << u"filter."_s + name + u".smudge="_s
            << u"-c"_s << u"filter."_s + name + u".process="_s << u"-c"_s << u"filter."_s + name + u".required=false"_s;
    spec.arguments = off + spec.arguments;
    return spec;
}

std::optional<GitStatus> load(const QUrl& repositoryRoot, std::chrono::milliseconds timeout)
{
    if (!isGitPresent() || !repositoryRoot.isLocalFile())
        return std::nullopt;
    const QString root = repositoryRoot.toLocalFile();
    // Reading the configuration runs nothing; it names the filter drivers
    // that status would otherwise run on the files it reads.
    const ProcessResult config = ProcessRunner::run(filterNamesCommand(gitProgram(), root, timeout));
    const bool noneFound = config.started && config.exitCode == 1 && config.signal == 0 && !config.timedOut;
    if ((!config.succeeded() && !noneFound) || config.outputTruncated)
        return std::nullopt;
    const std::optional<QStringList> drivers = filterNames(config.standardOutput);
    if (!drivers)
        return std::nullopt;
    const ProcessResult result = ProcessRunner::run(statusCommand(gitProgram(), root, *drivers, timeout));
    // A cut-off output would read as a status that is plainly wrong.
    if (!result.succeeded() || result.outputTruncated)
        return std::nullopt;
    return GitStatusParser::parse(result.standardOutput);
}

} // namespace GitStatusLoader
