/*
 * Lists folders through descriptors into hash trees keyed by relative path, then compares two such
 * trees into rows. compare() runs buildTree() for the left and then the right side, and merge()
 * joins the trees and sorts the rows. buildTree() opens the root and hands a duplicate descriptor
 * to TreeWalk, which gathers nodes and unreadable folders as it recurses. A cancel travels up as
 * false inside the walk and as an absent optional from buildTree() onwards.
 */
#include "FolderComparer.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/HiddenList.h"
#include "core/filemodel/NameOrder.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QCollatorSortKey>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

using FolderComparer::localNode;
using FolderComparer::TreeNode;

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Errors after which a folder's contents are unknown rather than gone.
bool isUnreadableError(int error)
{
    // Other errors, such as ENOENT for a folder deleted meanwhile, do not put the folder on the
    // unreadable list.
    return error == EACCES || error == EIO || error == ENOTCONN || error == ESTALE;
}

// stat is empty only between the listing and the stat pass inside list(). Entries that list()
// returns have it set, which is why walk() dereferences it without a check.
struct ListedEntry {
    QByteArray name;
    std::optional<FileStat> stat;
};

// Keeps the callbacks and the count by reference and does not own the root descriptor, so all of
// them must outlive the walk. result() moves the collected tree out, so it comes last.
class TreeWalk {
public:
    TreeWalk(int rootFd, bool includesHidden, const FolderComparer::Excludes& excludes,
             const FolderComparer::IsCancelled& isCancelled, const FolderComparer::Progress& progress, qint64& count)
        : rootFd_(rootFd), includesHidden_(includesHidden), excludes_(excludes), isCancelled_(isCancelled),
          progress_(progress), count_(count)
    {
    }

    // False when cancelled.
    bool walk(UniqueFd folder, const QByteArray& relative)
    {
        std::vector<ListedEntry> entries = list(folder.get(), relative);
        // Closed before descending, so the depth of the tree does not add open descriptors.
        // Children are opened from the root by their whole relative path instead.
        folder.reset();
        for (const ListedEntry& entry : entries) {
            // Counted before the exclusion test, so excluded items move the count too.
            if (++count_ % FolderComparer::checkInterval == 0) {
                if (isCancelled_ && isCancelled_())
                    return false;
                if (progress_)
                    progress_(count_);
            }
            const QByteArray path = relative.isEmpty() ? entry.name : relative + '/' + entry.name;
            const QString pathText = FileOps::decodePath(path);
            const TreeNode node = localNode(FileOps::decodePath(entry.name), *entry.stat);
            if (excludes_ && excludes_(pathText, node.isFolder))
                continue;
            tree_.insert(pathText, node);
            if (!node.isFolder)
                continue;
            // O_NOFOLLOW makes the open fail if the folder's own name has become a symbolic link
            // since it was stat'ed. The folder's node stays in the tree even when the open fails.
            UniqueFd child(::openat(rootFd_, path.constData(), folderOpenFlags | O_NOFOLLOW));
            if (!child.isOpen()) {
                if (isUnreadableError(errno))
                    unreadable_.append(pathText);
                continue;
            }
            if (!walk(std::move(child), path))
                return false;
        }
        return true;
    }

    FolderComparer::Scan result() { return {std::move(tree_), std::move(unreadable_)}; }

    void noteUnreadable(const QByteArray& relative) { unreadable_.append(FileOps::decodePath(relative)); }

private:
    // The folder's entries that take part, each with its values.
    std::vector<ListedEntry> list(int folderFd, const QByteArray& relative)
    {
        const QSet<QByteArray> hidden = includesHidden_ ? QSet<QByteArray>() : HiddenList::read(folderFd);
        std::vector<ListedEntry> entries;
        // The errno of a failed read is examined right after this call, before the stat calls
        // further down can overwrite it.
        const DirectoryReader::Outcome outcome = reader_.read(folderFd, [&](const char* name, unsigned char) {
            const QByteArray bytes(name, qsizetype(std::strlen(name)));
            if (!includesHidden_ && (bytes.startsWith('.') || hidden.contains(bytes)))
                return true;
            entries.push_back({bytes, std::nullopt});
            return true;
        });
        // What was read before a failure still counts; the folder is listed
        // as unreadable all the same.
        bool unreadable = outcome == DirectoryReader::Outcome::failed && isUnreadableError(errno);
        // An entry without values is left out: gone since the listing
        // (ENOENT), or unknown (a folder that may be listed but not entered
        // gives EACCES for every entry), which makes the folder unreadable,
        // as its contents would otherwise look deleted.
        std::erase_if(entries, [&](ListedEntry& entry) {
            std::expected<FileStat, int> stat = FileStat::at(folderFd, entry.name.constData());
            if (stat) {
                entry.stat = *stat;
                return false;
            }
            unreadable = unreadable || stat.error() != ENOENT;
            return true;
        });
        // The failures of the listing and of the single entries are gathered in one flag, so a
        // folder with many failing entries is noted once.
        if (unreadable)
            noteUnreadable(relative);
        return entries;
    }

    int rootFd_;
    bool includesHidden_;
    const FolderComparer::Excludes& excludes_;
    const FolderComparer::IsCancelled& isCancelled_;
    const FolderComparer::Progress& progress_;
    qint64& count_;
    FolderComparer::Tree tree_;
    QStringList unreadable_;
    // One reader serves every level of the recursion, which works because list() has finished
    // reading before walk() descends.
    DirectoryReader reader_;
};

} // namespace

namespace FolderComparer {

// Looks up each prefix that ends before a slash, shortest first: for "a/b/c" these are "a" and
// "a/b". A path without a slash has no ancestor and gives false.
bool hasAncestorIn(const QString& path, const QSet<QString>& folders)
{
    for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1))
        if (folders.contains(path.left(slash)))
            return true;
    return false;
}

std::optional<Scan> buildTree(const QUrl& root, bool includesHidden, const Excludes& excludes,
                              const IsCancelled& isCancelled, const Progress& progress, qint64& count)
{
    const QByteArray rootPath = LocalURL::path(root);
    UniqueFd rootFd(rootPath.isEmpty() ? -1 : ::open(rootPath.constData(), folderOpenFlags));
    if (!rootFd.isOpen()) {
        Scan empty;
        // errno tells something only when open() was tried, hence the test for an empty path. The
        // result is an empty scan and not an absent one, because callers read an absent one as
        // cancelled.
        if (!rootPath.isEmpty() && isUnreadableError(errno))
            empty.unreadablePaths.append(QString());
        return empty;
    }
    // walk() closes the descriptor it is given once the folder is listed, while rootFd must stay
    // open for the openat() calls of the whole walk.
    UniqueFd top(::dup(rootFd.get())); // the listing moves the descriptor's offset
    TreeWalk walk(rootFd.get(), includesHidden, excludes, isCancelled, progress, count);
    // Without the duplicate nothing can be listed, so the root is noted as unreadable whatever the
    // error was.
    if (!top.isOpen()) {
        walk.noteUnreadable(QByteArray());
        return walk.result();
    }
    if (!walk.walk(std::move(top), QByteArray()))
        return std::nullopt;
    return walk.result();
}

std::optional<Scan> scan(const QUrl& root, bool includesHidden, const Excludes& excludes,
                         const IsCancelled& isCancelled, const Progress& progress)
{
    qint64 count = 0;
    return buildTree(root, includesHidden, excludes, isCancelled, progress, count);
}

std::optional<QList<ComparisonEntry>> compare(const QUrl& left, const QUrl& right, bool includesHidden,
                                              const Excludes& excludes, const IsCancelled& isCancelled,
                                              const Progress& progress)
{
    // Runs on across both scans: if the left side ends at 511, the first item of the right side
    // makes it 512 and triggers the cancel check.
    qint64 count = 0;
    const std::optional<Scan> leftScan = buildTree(left, includesHidden, excludes, isCancelled, progress, count);
    if (!leftScan)
        return std::nullopt;
    const std::optional<Scan> rightScan = buildTree(right, includesHidden, excludes, isCancelled, progress, count);
    if (!rightScan)
        return std::nullopt;
    return merge(leftScan->tree, rightScan->tree);
}

QList<ComparisonEntry> merge(const Tree& left, const Tree& right)
{
    QList<ComparisonEntry> rows = mergeUnordered(left, right);
    sortByPath(rows, [](const ComparisonEntry& row) -> const QString& { return row.relativePath; });
    return rows;
}

QList<ComparisonEntry> mergeUnordered(const Tree& left, const Tree& right)
{
    // Gathered from both trees before any row is made, since a hash may give "a/x" before "a". If
    // only the left side has the folder "a" with "a/x" in it, "a" gets a row and "a/x" is skipped.
    // If "a" is a file on the right, it is not one-sided, so "a/x" keeps its own row.
    QSet<QString> oneSidedFolders;
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        if (it->isFolder && !right.contains(it.key()))
            oneSidedFolders.insert(it.key());
    for (auto it = right.cbegin(); it != right.cend(); ++it)
        if (it->isFolder && !left.contains(it.key()))
            oneSidedFolders.insert(it.key());

    QList<ComparisonEntry> rows;
    rows.reserve(left.size());
    for (auto leftNode = left.cbegin(); leftNode != left.cend(); ++leftNode) {
        const QString& path = leftNode.key();
        if (!oneSidedFolders.isEmpty() && hasAncestorIn(path, oneSidedFolders))
            continue;
        // Two folders match neither branch below and so add no row. A file against a folder
        // reaches the second branch, where the row is marked as no folder.
        const auto rightNode = right.constFind(path);
        if (rightNode == right.cend())
            rows.append({path, leftNode->isFolder, ComparisonEntry::Status::onlyLeft, leftNode->stamp, std::nullopt});
        else if (!(leftNode->isFolder && rightNode->isFolder))
            rows.append({path, false, status(*leftNode, *rightNode), leftNode->stamp, rightNode->stamp});
    }
    for (auto rightNode = right.cbegin(); rightNode != right.cend(); ++rightNode) {
        const QString& path = rightNode.key();
        // A path that is also on the left was dealt with in the first loop.
        if (left.contains(path) || (!oneSidedFolders.isEmpty() && hasAncestorIn(path, oneSidedFolders)))
            continue;
        rows.append({path, rightNode->isFolder, ComparisonEntry::Status::onlyRight, std::nullopt, rightNode->stamp});
    }
    return rows;
}

TreeNode localNode(const QString& name, const FileStat& stat)
{
    // The stamp below goes by the directory type and not by this flag, so a package folder treated
    // as a file still gets size 0.
    const bool isFolder = stat.isDirectory() && !FileMetadata::hasPackageExtension(name);
    const bool special = stat.type == FileType::Fifo || stat.type == FileType::Socket
                         || stat.type == FileType::CharDevice || stat.type == FileType::BlockDevice;
    return TreeNode{isFolder, FileStamp::of(stat), 0, stat.isSymlink(), special};
}

ComparisonEntry::Status status(const TreeNode& left, const TreeNode& right)
{
    if (left.isFolder != right.isFolder)
        return ComparisonEntry::Status::different;
    // Positive when the left date is later. With left at 10:00:05 and right at 10:00:02 delta is
    // 3, above the minimum of 2, so the left is newer. Were the right side's precision 60, the
    // dates would count as equal and the sizes would decide. A difference of exactly the tolerance
    // still counts as equal.
    const double delta = double(right.stamp.modified.msecsTo(left.stamp.modified)) / 1000.0;
    const double tolerance = std::max({minimumTolerance, left.precision, right.precision});
    if (std::abs(delta) <= tolerance)
        return left.stamp.size == right.stamp.size ? ComparisonEntry::Status::same : ComparisonEntry::Status::different;
    return delta > 0 ? ComparisonEntry::Status::leftNewer : ComparisonEntry::Status::rightNewer;
}

} // namespace FolderComparer
