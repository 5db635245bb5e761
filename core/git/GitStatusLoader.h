#pragma once
// Runs `git status` for a repository and parses what it prints. The
// repository's own configuration must not make this run another program (a
// folder unpacked from an archive may bring a crafted .git): the fsmonitor
// hook is switched off on the command line, and so is every filter driver
// (clean, smudge and process commands), whose names are first read with
// `git config --get-regexp`, which runs nothing; a driver whose name could not
// be switched off that way gives no status. The names found are kept per
// repository while its GitConfigFingerprint stays the same, so that a repeated
// load runs git once. Optional locks are not taken, git does not look for a
// repository above the root, and the GIT_DIR, GIT_WORK_TREE and
// GIT_INDEX_FILE of the application's environment are removed so that the
// status is the one of the given root. The root is passed as the value of -C,
// never as a command line.
//
// Blocks the calling thread for at most twice `timeout` (git is killed then);
// run it off the GUI thread.

#include "core/git/GitStatus.h"
#include "core/platform/ProcessRunner.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace GitStatusLoader {

inline constexpr std::chrono::milliseconds defaultTimeout{5000};

// The git found in PATH, looked up once per process; empty when git is not installed.
QString gitProgram();
bool isGitPresent();

// The status run for `repositoryRoot` with the program `git`.
ProcessSpec statusCommand(const QString& git, const QString& repositoryRoot,
                          std::chrono::milliseconds timeout = defaultTimeout);

// The driver names in the NUL-separated keys `git config -z --name-only
// --get-regexp '^filter\.'` prints, each once; absent when one of them could
// not be passed to `-c` (it holds "=" or a line break, or is not UTF-8).
std::optional<QStringList> filterNames(const QByteArray& configOutput);

// The status run with each of `filterDrivers` switched off.
ProcessSpec statusCommand(const QString& git, const QString& repositoryRoot, const QStringList& filterDrivers,
                          std::chrono::milliseconds timeout = defaultTimeout);

// The repository's status; absent when git is missing, cannot start, exits
// with a status other than 0, is killed at the time-out, or prints more than
// the runner keeps.
std::optional<GitStatus> load(const QUrl& repositoryRoot, std::chrono::milliseconds timeout = defaultTimeout);

} // namespace GitStatusLoader
