#pragma once
// The git state of the folder a pane shows: the repository's root and its
// parsed status, plus the setting that switches the feature on or off, the
// loader and the code of one listed item. A plain value; the pane keeps one
// (or none) and replaces it after every load.

#include "core/git/GitStatus.h"

#include "core/filemodel/FileItem.h"

#include <QUrl>

#include <optional>

struct GitView {
    QUrl root;
    GitStatus status;

    bool operator==(const GitView&) const = default;

    static inline constexpr const char* showsStatusKey = "git.showsStatus";

    // The Boolean stored under "git.showsStatus"; true when absent or of another type.
    static bool showsStatus();
    // Whether git can be run at all (found once per process); without it git is never started.
    static bool hasDeveloperTools();
    // The repository's status, or none (no git, git failed or timed out).
    // Blocks for at most the loader's time-out; call it off the GUI thread.
    static std::optional<GitStatus> load(const QUrl& root);

    // The item's code: its own, or modified for a folder holding changes;
    // none for items outside the repository and for the root itself. Paths
    // are compared standardized, as text.
    std::optional<GitStatus::Code> statusLabel(const FileItem& item) const;
};
