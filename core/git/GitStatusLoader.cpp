#include "GitStatusLoader.h"

#include "core/git/GitConfigFingerprint.h"
#include "core/git/GitStatusParser.h"
#include "core/platform/FileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <chrono>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The parent of the repository's root, where git stops looking for a
// repository: a root whose .git is broken gives no status rather than the
// status of a repository further up. Empty when there is none to give (the
// root is "/", or the path holds the list separator ":"). git compares it
// with the real path of the root, so links are resolved first.
QString ceilingFor(const QString& repositoryRoot)
{
    const QString real = QFileInfo(repositoryRoot).canonicalFilePath();
    const QString root = real.isEmpty() ? QDir::cleanPath(repositoryRoot) : real;
    if (!root.startsWith(u'/') || root == u"/" || root.contains(u':'))
        return {};
    const qsizetype slash = root.lastIndexOf(u'/');
    return slash == 0 ? u"/"_s : root.first(slash);
}

// The allocator settings git runs with. Status makes one small allocation per
// entry of the index and touches fresh memory page by page; asking for huge
// pages, where the system hands them out on request, saves most of those page
// faults. A choice about them already in the environment stays.
QString allocatorTunables()
{
    const QString current = qEnvironmentVariable("GLIBC_TUNABLES");
    if (current.contains(u"glibc.malloc.hugetlb"))
        return current;
    return current.isEmpty() ? u"glibc.malloc.hugetlb=1"_s : current + u":glibc.malloc.hugetlb=1"_s;
}

// What `git config -z --show-origin --show-scope --name-only --get-regexp`
// printed: the filter driver names, and whether the configuration read came
// only from the files a fingerprint covers.
struct ConfigListing {
    std::optional<QStringList> drivers{};
    bool fromCoveredFilesOnly = false;
};

ConfigListing readConfigListing(const QByteArray& output, const QString& repositoryRoot,
                                const GitConfigFingerprint& fingerprint)
{
    ConfigListing listing;
    QList<QByteArray> fields = output.split('\0');
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    if (fields.size() % 3 != 0)
        return listing; // not the listing asked for: no drivers known, no status
    const QByteArray root = FileOps::encodePath(repositoryRoot);
    QByteArray filterKeys;
    bool localSeen = false;
    bool covered = true;
    for (qsizetype at = 0; at < fields.size(); at += 3) {
        const QByteArray& scope = fields[at];
        const QByteArray& origin = fields[at + 1];
        const QByteArray& key = fields[at + 2];
        if (key.startsWith("filter."))
            filterKeys += key + '\0';
        // An included file may name no key asked for, and a conditional
        // include depends on more than files: neither is covered.
        if (key.startsWith("include.") || key.startsWith("includeif."))
            covered = false;
        if (origin.startsWith("file:")) {
            QByteArray path = origin.sliced(5);
            if (!path.startsWith('/'))
                path = root + '/' + path;
            covered = covered && fingerprint.covers(path);
            localSeen = localSeen || (scope == "local" && path == root + "/.git/config");
        } else if (!origin.startsWith("command line:")) {
            covered = false;
        }
    }
    listing.drivers = GitStatusLoader::filterNames(filterKeys);
    // The repository's own file must have been read, as the one at the root:
    // else git found its configuration somewhere the fingerprint does not look.
    listing.fromCoveredFilesOnly = covered && localSeen;
    return listing;
}

// The filter drivers found for each repository, kept while the fingerprint
// of its configuration stays the same.
struct KnownDrivers {
    GitConfigFingerprint fingerprint{};
    QStringList drivers{};
};

constexpr qsizetype knownDriversKept = 64;

std::mutex& knownDriversMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, KnownDrivers>& knownDrivers()
{
    static QHash<QString, KnownDrivers> known;
    return known;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
    spec.environment.insert(u"GLIBC_TUNABLES"_s, allocatorTunables());
    if (const QString ceiling = ceilingFor(repositoryRoot); !ceiling.isEmpty())
        spec.environment.insert(u"GIT_CEILING_DIRECTORIES"_s, ceiling);
    spec.unsetEnvironment = {u"GIT_DIR"_s, u"GIT_WORK_TREE"_s, u"GIT_INDEX_FILE"_s};
    spec.timeout = timeout;
    return spec;
}

ProcessSpec filterNamesCommand(const QString& git, const QString& repositoryRoot, std::chrono::milliseconds timeout)
{
    ProcessSpec spec = statusCommand(git, repositoryRoot, timeout);
    // The version key is always in the repository's own file: its origin
    // shows which file that was.
    spec.arguments = {u"-c"_s,
                      u"core.fsmonitor=false"_s,
                      u"-C"_s,
                      repositoryRoot,
                      u"config"_s,
                      u"-z"_s,
                      u"--show-origin"_s,
                      u"--show-scope"_s,
                      u"--name-only"_s,
                      u"--get-regexp"_s,
                      u"^(filter|include|includeif)\\.|^core\\.repositoryformatversion$"_s};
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

// The filter drivers of the repository's configuration: reused while its
// fingerprint stays the same, else read with `git config`; absent when they
// cannot be read or one of them could not be switched off.
std::optional<QStringList> filterDrivers(const QString& root, std::chrono::milliseconds timeout)
{
    const bool confined = !ceilingFor(root).isEmpty();
    const GitConfigFingerprint fingerprint = GitConfigFingerprint::of(root, gitProgram(), nowNs());
    if (confined && fingerprint.settled) {
        const std::lock_guard lock(knownDriversMutex());
        const auto found = knownDrivers().constFind(root);
        if (found != knownDrivers().constEnd() && found->fingerprint == fingerprint)
            return found->drivers;
    }
    // Reading the configuration runs nothing; it names the filter drivers
    // that status would otherwise run on the files it reads.
    const ProcessResult config = ProcessRunner::run(filterNamesCommand(gitProgram(), root, timeout));
    const bool noneFound = config.started && config.exitCode == 1 && config.signal == 0 && !config.timedOut;
    if ((!config.succeeded() && !noneFound) || config.outputTruncated)
        return std::nullopt;
    const ConfigListing listing = readConfigListing(config.standardOutput, root, fingerprint);
    if (listing.drivers && listing.fromCoveredFilesOnly && confined && fingerprint.settled) {
        const std::lock_guard lock(knownDriversMutex());
        if (knownDrivers().size() >= knownDriversKept)
            knownDrivers().clear();
        knownDrivers().insert(root, KnownDrivers{fingerprint, *listing.drivers});
    }
    return listing.drivers;
}

std::optional<GitStatus> load(const QUrl& repositoryRoot, std::chrono::milliseconds timeout)
{
    if (!isGitPresent() || !repositoryRoot.isLocalFile())
        return std::nullopt;
    const QString root = repositoryRoot.toLocalFile();
    const std::optional<QStringList> drivers = filterDrivers(root, timeout);
    if (!drivers)
        return std::nullopt;
    const ProcessResult result = ProcessRunner::run(statusCommand(gitProgram(), root, *drivers, timeout));
    // A cut-off output would read as a status that is plainly wrong.
    if (!result.succeeded() || result.outputTruncated)
        return std::nullopt;
    return GitStatusParser::parse(result.standardOutput);
}

} // namespace GitStatusLoader
