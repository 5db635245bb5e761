#pragma once
// The in-memory index of the indexed trees, kept in columns so that one entry
// costs a few dozen bytes: parent index, name offset, kind and flags, size and
// modification time, plus the name twice in two parallel arenas (as on disk,
// and case-folded for matching; folding keeps the byte length, so one offset
// serves both). Tags are kept aside for the few entries that have any.
//
// Entries are only ever appended, so a parent always has a smaller index than
// its children and the name offsets grow with the index; removing an entry
// marks it (and everything below it) dead until compact() drops the dead.
// Each top entry (the root and every include) carries its absolute path as its
// name and is never a search result.
//
// Not thread-safe: the owner guards it (one writer or many readers).

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class EntryKind : uint8_t { File = 0, Folder = 1, Symlink = 2, Other = 3 };

class NameIndex {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;
    static constexpr int64_t UnknownTime = INT64_MIN;

    NameIndex();

    // Appends a top entry (an indexed folder) with its absolute path.
    uint32_t addTop(std::string_view absolutePath);
    // Appends a child; the caller makes sure the parent has no child of that name.
    uint32_t add(uint32_t parent, std::string_view name, EntryKind kind);
    // The same for a fresh walk, which meets every name once: the name is
    // neither folded nor made findable by child() until finishBulk().
    uint32_t addBulk(uint32_t parent, std::string_view name, EntryKind kind);
    void finishBulk();
    // Records size and modification time (seconds since 1970).
    void setStat(uint32_t entry, uint64_t size, int64_t modified);
    void setKind(uint32_t entry, EntryKind kind);
    // Replaces the entry's tag names (empty list: no tags).
    void setTags(uint32_t entry, QList<QByteArray> tags);

    // Appends the tree `other` below the folder `at`: other's first (top)
    // entry stands for `at`. Returns the map other's index -> this index.
    std::vector<uint32_t> graft(uint32_t at, const NameIndex& other);

    // Marks the entry and everything below it dead. O(entries after it).
    void remove(uint32_t entry);
    // Drops dead entries; returns the map old index -> new index (None when
    // dropped), or an empty vector when nothing was dead.
    std::vector<uint32_t> compact();
    // Frees unused capacity (after a build) where much of a column is spare.
    void shrink();
    // Makes room for a build of about this many entries and name bytes.
    void reserve(size_t entries, size_t nameBytes);

    std::optional<uint32_t> child(uint32_t parent, std::string_view name) const;
    // The live top entry whose path is `path` or a prefix folder of it, and
    // the entry `path` names below it (following children by name); nullopt
    // when the path is not indexed.
    std::optional<uint32_t> find(std::string_view absolutePath) const;
    QByteArray path(uint32_t entry) const;
    // True when `ancestor` is the entry itself or one of its ancestors.
    bool isWithin(uint32_t entry, uint32_t ancestor) const;

    uint32_t count() const { return uint32_t(parent_.size()); }
    uint32_t liveCount() const { return count() - dead_; }
    uint32_t deadCount() const { return dead_; }
    // Live entries that are not top entries.
    uint64_t itemCount() const { return liveCount() - liveTops(); }

    uint32_t parent(uint32_t e) const { return parent_[e]; }
    EntryKind kind(uint32_t e) const { return EntryKind(flags_[e] & KindMask); }
    bool isDead(uint32_t e) const { return flags_[e] & DeadFlag; }
    bool isTop(uint32_t e) const { return flags_[e] & TopFlag; }
    uint64_t size(uint32_t e) const { return size_[e]; }
    int64_t modified(uint32_t e) const { return modified_[e]; }
    std::string_view name(uint32_t e) const;
    std::string_view foldedName(uint32_t e) const;
    uint32_t nameOffset(uint32_t e) const { return nameOffset_[e]; }
    const QList<QByteArray>* tags(uint32_t e) const;

    // The arenas: "\0name0\0name1\0...\0"; entry e's name starts at nameOffset(e).
    const std::vector<char>& names() const { return names_; }
    const std::vector<char>& foldedNames() const { return folded_; }
    // The entry whose name covers arena position `pos`, None before the
    // first name. A caller walking hits in arena order passes the last entry
    // found as `from`: the search starts there and guesses from the offsets,
    // since names are of similar lengths; every other step halves the range,
    // which bounds the reads however the lengths vary.
    uint32_t entryAt(size_t pos, uint32_t from = 0) const;

    // Bytes held by the columns, arenas and side tables.
    size_t memoryBytes() const;

    const std::unordered_map<uint32_t, QList<QByteArray>>& allTags() const { return tags_; }

    // Case folding that keeps the UTF-8 byte length: ASCII and those
    // characters whose lower-case form has the same encoded length.
    static void foldInto(std::string_view text, char* out);
    static QByteArray fold(std::string_view text);

    // Raw column access for the cache file.
    friend class IndexCache;

private:
    static constexpr uint8_t KindMask = 0x03;
    static constexpr uint8_t DeadFlag = 0x04;
    static constexpr uint8_t TopFlag = 0x08;

    uint32_t append(uint32_t parent, std::string_view name, uint8_t flags);
    uint32_t liveTops() const;
    uint64_t childKey(uint32_t parent, std::string_view name) const;
    void hashInsert(uint32_t entry);
    void hashErase(uint32_t entry);
    void rehash(size_t buckets);

    std::vector<uint32_t> parent_;
    std::vector<uint32_t> nameOffset_;
    std::vector<uint8_t> flags_;
    std::vector<uint64_t> size_;
    std::vector<int64_t> modified_;
    std::vector<char> names_;
    std::vector<char> folded_;
    std::unordered_map<uint32_t, QList<QByteArray>> tags_;
    std::vector<uint32_t> buckets_; // open addressing over (parent, name)
    size_t used_ = 0;               // occupied buckets, tombstones included
    uint32_t dead_ = 0;
    std::vector<uint32_t> tops_;
};
