#pragma once
// One snapshot of a repository's state from one `git status` run: branch,
// ahead/behind counts, one code per changed path and every folder that holds
// a change. Paths are relative to the repository root, without a leading or
// trailing "/". A plain value, replaced wholesale by the next run.

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

struct GitStatus {
    enum class Code {
        modified,  // "M": changed, neither added nor deleted; also any folder holding changes
        added,     // "A"
        deleted,   // "D"
        renamed,   // "R": renamed or copied
        untracked, // "?"
        ignored,   // "!"
        conflict,  // "U": unmerged
    };
    static QString toString(Code code);
    static std::optional<Code> codeFromString(QStringView raw);

    std::optional<QString> branch; // absent for a detached head or without a branch header
    qint64 ahead = 0;              // 0 when unknown
    qint64 behind = 0;             // 0 when unknown
    QHash<QString, Code> files;
    QSet<QString> changedFolders; // folders holding, at any depth, a path whose code is not ignored

    bool operator==(const GitStatus&) const = default;

    // The path's own code; else `modified` for a folder that holds changes; else absent.
    std::optional<Code> code(const QString& forPath, bool isFolder) const;
    // The number of paths whose code is not ignored.
    qsizetype changedFileCount() const;
};
