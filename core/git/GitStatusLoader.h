#pragma once
// Runs `git status` for a repository and parses what it prints. Nothing in
// the repository can make this run another program: the fsmonitor hook is
// switched off on the command line, optional locks are not taken, and the
// GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE of the application's environment
// are removed so that the status is the one of the given root. The root is
// passed as the value of -C, never as a command line.
//
// Blocks the calling thread for at most `timeout` (git is killed then); run
// it off the GUI thread.

#include "git/GitStatus.h"
#include "platform/ProcessRunner.h"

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

// The repository's status; absent when git is missing, cannot start, exits
// with a status other than 0, is killed at the time-out, or prints more than
// the runner keeps.
std::optional<GitStatus> load(const QUrl& repositoryRoot, std::chrono::milliseconds timeout = defaultTimeout);

} // namespace GitStatusLoader
