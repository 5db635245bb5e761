#pragma once
// Where a search looks: everything the engine indexes, or one folder (with or
// without its subfolders). A plain value; any thread.

#include <QHashFunctions>
#include <QUrl>

class SearchScope {
public:
    enum class Kind { allIndexed, folder };

    // Everything the engine indexes (also the default).
    SearchScope() = default;
    static SearchScope allIndexed();
    // The folder at `url`; without subfolders only its direct contents are asked for.
    static SearchScope folder(const QUrl& url, bool includeSubfolders);

    Kind kind() const { return kind_; }
    // The folder and its flag; empty and false for allIndexed.
    const QUrl& folderURL() const { return folderURL_; }
    bool includeSubfolders() const { return includeSubfolders_; }

    bool operator==(const SearchScope& other) const = default;

    // A folder path as the search service's query language takes it after
    // "in:" or "parent:": as it is, unless it holds a blank, another control
    // character or a double quote; then in double quotes, with each double
    // quote and backslash inside escaped by a backslash.
    static QString queryPath(const QString& path);

private:
    Kind kind_ = Kind::allIndexed;
    QUrl folderURL_;
    bool includeSubfolders_ = false;
};

// Combines the case (0 for allIndexed, 1 for folder) and, for a folder, its URL and flag.
size_t qHash(const SearchScope& scope, size_t seed = 0) noexcept;
