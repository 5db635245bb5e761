#pragma once
// Builds a NameIndex of folder trees with a parallel walk in two passes:
// walk() reads every folder (names and kinds only, from the directory
// entries) so the names can be searched at once; stat() then fills in size,
// modification time and tags, folder by folder, through callbacks that let
// the caller apply them to an index that is already being searched.
//
// The walk never follows a symbolic link, never enters an excluded folder
// (nor reports it) and never enters a pseudo file system (/proc, /sys, /dev,
// /run, or any folder whose file system is of such a type). A folder that
// cannot be read is kept as an entry without children.

#include "NameIndex.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct WalkOptions {
    QList<QByteArray> roots;    // absolute paths: the root and the includes
    QList<QByteArray> excludes; // absolute paths
    int threads = 0;            // 0: one per core, at most 8
    const std::atomic<bool>* stop = nullptr;
    // What the last build held, when known: the index makes room for about
    // as much at once instead of growing (and copying) step by step.
    size_t expectedEntries = 0;
    size_t expectedNameBytes = 0;
    // Called for every folder once it is open and before it is read (to
    // watch it), with the open descriptor.
    std::function<void(const QByteArray& path, int fd)> watch;
};

class IndexBuilder {
public:
    // One folder read by walk(): its entry and the range of its children.
    struct Folder {
        uint32_t entry = 0;
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
        QByteArray path;
    };

    struct Walk {
        std::unique_ptr<NameIndex> index;
        std::vector<Folder> folders;
        bool stopped = false;
    };

    // Walks the trees (roots that are not folders, or lie inside another
    // root, are left out) into a fresh index.
    static Walk walk(const WalkOptions& options);

    // Walks one folder's tree into a fresh index whose top is that folder.
    static Walk walkOne(const QByteArray& folder, const WalkOptions& options);

    // The facts stat() gathers for one entry.
    struct Facts {
        uint32_t entry;
        EntryKind kind;
        uint64_t size;
        int64_t modified;
        QList<QByteArray> tags;
    };
    // Reads the names of a folder's children: called with a function that
    // receives the index; must hold the index for reading while it runs.
    using ReadAccess = std::function<void(const std::function<void(const NameIndex&)>&)>;
    // Applies one folder's facts; must hold the index for writing.
    using WriteAccess = std::function<void(const std::vector<Facts>&)>;

    // Stats the children of every folder, in parallel; returns false when
    // stopped. The workers call write one at a time and never while another
    // reads; the callbacks guard the index against everyone else.
    static bool stat(const std::vector<Folder>& folders, const ReadAccess& read, const WriteAccess& write,
                     int threads = 0, const std::atomic<bool>* stop = nullptr);

    // Facts of one path (lstat and tags), or nullopt when nothing is there.
    static std::optional<Facts> factsOf(const QByteArray& path);

    // Applies facts to an index (skips entries that died meanwhile).
    static void apply(NameIndex& index, const std::vector<Facts>& facts);

    // True for /proc, /sys, /dev, /run and anything below them.
    static bool isPseudoPath(const QByteArray& path);

    static int threadCount(int requested);
};
