#pragma once
// The folder sizes the panes have measured. Every size recorded stays in
// memory under its folder's key; those of folders on network shares (the
// isNetwork test) are also written, with the time they were recorded, to a
// JSON file, so that a network folder shows its last known size after a
// restart without being walked again. At most maxSaved entries are written:
// the newest by date.
//
// Keys are canonical paths (FileOps::canonicalPath); callers pass
// paths as they have them. Keys read from the file are made canonical from
// the first keyed operation on; two spellings of one folder then merge (the
// later date wins; on equal dates the entry already under the canonical key
// stays).
//
// Resolving a spelling can hang (a network share that stopped answering), so
// it never happens on the caller's thread: each store has its own resolving
// thread, and a keyed operation waits at most resolveWait for the answer it
// needs, and not at all while an earlier answer is overdue. Until its answer
// comes, a spelling is its own key; when the answer comes, what was recorded
// under the spelling merges into the canonical key as above, and a remove or
// invalidate done meanwhile is done again on the canonical key.
//
// The file: one compact JSON object, a member per key:
//   {"/mnt/share/x": {"size": {"bytes": n, "fileCount": n, "unreadableCount": n}, "date": seconds}}
// with the date in seconds since 1 January 2001 00:00:00 UTC, with a fraction.
// A file that does not decode whole (one bad entry included) gives an empty
// store; the next save replaces it (a file that is not JSON at all is first
// set aside, as every store does).
//
// Threads: every operation runs on one thread (the main thread); only the
// hand-over of resolved spellings is locked. Each change of the written entries
// hands a copy of them to the serial queue "vorel.foldersize.store", which
// writes the newest copy it holds and replaces the file atomically; a burst of
// changes (a share's folders measured one after another) replaces the copy
// still waiting rather than queueing one more write of the whole store each.
// Nothing is reported: a write that fails leaves the previous file.

#include "FolderSize.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FolderSizeStore {
public:
    struct Saved {
        FolderSize size;
        QDateTime date; // when the size was recorded (UTC)

        bool operator==(const Saved&) const = default;
    };
    using NetworkTest = std::function<bool(const QString& key)>;
    using Clock = std::function<QDateTime()>;
    // The canonical form of a spelling; runs on the store's resolving thread.
    using Resolve = std::function<QString(const QString& path)>;

    static constexpr int applicationMaxSaved = 2000;
    static constexpr qsizetype spellingsLimit = 5000; // the cache is emptied beyond this
    static constexpr std::chrono::milliseconds resolveWait{100};

    // Loads the file (when given) at once. Without resolve, spellings are
    // resolved by FileOps::canonicalPath.
    FolderSizeStore(const std::optional<QUrl>& file, int maxSaved, NetworkTest isNetwork, Clock now,
                    Resolve resolve = {});
    ~FolderSizeStore();

    std::optional<FolderSize> size(const QString& path);

    // The sizes recorded now, to be looked up on another thread: size(path)
    // answers as size(path) of the store would have answered when they were
    // taken, except that it resolves a new spelling there, waiting as long
    // as that takes.
    // One thread at a time.
    struct Recorded {
        QHash<QString, FolderSize> sizes;
        QHash<QString, QString> spellings;
        Resolve resolve;
        bool byRealPath = false; // resolve is the store's own (FileOps::canonicalPath)

        std::optional<FolderSize> size(const QString& path) const;

        // Items of one folder come one after another: the folder's
        // canonical form is kept for the next.
        mutable QString lastParent;
        mutable QString lastParentCanonical;
        QString canonical(const QString& path) const;
    };
    Recorded recorded();
    // Records the size (absent forgets it). A network key is also written,
    // dated now, on every call.
    void setSize(const std::optional<FolderSize>& size, const QString& path);
    // A measuring that began at changeStamp() and ends after a change the
    // store was told of (remove, invalidate, forgetChanged) may have read
    // the folder before that change: such a size is not recorded (false).
    // A size whose measuring began longer ago than the store remembers
    // changes is not recorded either.
    uint64_t changeStamp() const { return changeStamp_; }
    bool setSize(const std::optional<FolderSize>& size, const QString& path, uint64_t measuredSince);
    std::optional<QDateTime> saved(const QString& path); // the date of the written entry
    qsizetype savedCount() const;
    // Forgets exactly this path; writes only when it had a written entry.
    void remove(const QString& path);
    // Forgets this path, every path inside it and every path that contains
    // it (the root "/" only when it is the path itself); writes when the
    // number of written entries changed.
    void invalidate(const QString& around);
    // Forgets what the disk changed below, by canonical paths as the
    // folder-size index spells them: every path at or above one of the
    // folders, and every path at, above or inside one of the subtrees; the
    // written sizes (network folders, which the index never follows) stay.
    void forgetChanged(const QStringList& folders, const QStringList& subtrees);
    // Returns once every write queued before the call has finished.
    void flush() const;

    // appSupport()/index/network-foldersizes.json, computed on each call.
    static QUrl networkFolderSizesURL();

    // The file's form. decode answers absent unless every entry is whole; a
    // key or date that cannot be written back the same is refused too.
    static QJsonDocument encode(const QHash<QString, Saved>& saved);
    static std::optional<QHash<QString, Saved>> decode(const QJsonDocument& document);

    static constexpr qsizetype changesKept = 1024;

private:
    struct Resolver;
    struct PendingWrite;
    // One change told to the store, and the keys it concerns.
    struct Change {
        enum class Reach { exact, around, atOrAbove, subtree };
        uint64_t stamp = 0;
        QString path;
        Reach reach = Reach::exact;
        bool concerns(const QString& key) const;
    };
    void rememberChange(const QString& path, Change::Reach reach);

    void normalizeIfNeeded();
    QString key(const QString& path);
    void takeAnswers();
    void merge(const QString& spelling, const QString& canonical);
    void forgetAround(const QString& key, bool withRelated);
    void rememberUnresolved(const QString& spelling, bool withRelated);
    void save();

    const std::optional<QUrl> file_;
    const int maxSaved_;
    const NetworkTest isNetwork_;
    const Clock now_;
    QHash<QString, FolderSize> sizes_;
    QHash<QString, Saved> saved_;
    QHash<QString, QString> spellings_;
    // Spellings removed (false) or invalidated (true) before their answer came.
    QHash<QString, bool> forgottenUnresolved_;
    std::shared_ptr<Resolver> resolver_;
    std::shared_ptr<PendingWrite> pendingWrite_;
    bool loadedKeysNormalized_ = false;
    uint64_t changeStamp_ = 0;
    QList<Change> changes_;      // the newest changesKept, oldest first
    uint64_t forgottenBefore_ = 0; // changes up to this stamp are no longer kept
};
