#pragma once
// Reads the output of `git status --porcelain=v2 -z --branch
// --untracked-files=normal` run in a repository root, and finds the
// repository that holds a folder. Stateless; any thread.
//
// The parser never fails: records it does not understand, or with the wrong
// number of fields, are skipped one by one, and empty output is the empty
// status. Paths are decoded as UTF-8 (invalid bytes become U+FFFD).

#include "core/git/GitStatus.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace GitStatusParser {

GitStatus parse(const QByteArray& output);

// The nearest folder at or above `folder` that holds an item named ".git" (a
// folder, or a file as in worktrees and submodules); absent when there is
// none up to and including "/", or when `folder` is not an absolute local path.
std::optional<QUrl> repositoryRoot(const QUrl& folder);

} // namespace GitStatusParser
