#include "RemoteSyncPlanner.h"

#include "RemoteTree.h"
#include "SyncEngine.h"
#include "SyncExcludes.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPEcho.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
namespace RemotePlan {

using Status = ComparisonEntry::Status;
using Action = SyncItem::Action;

// At or below one of the folders ("" is the root).
bool atOrBelow(const QString& path, const QStringList& folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
        return folder.isEmpty() || path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
    });
}

// Strictly below one of the folders.
bool isBelowAny(const QString& path, const QStringList& folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
        return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == u'/';
    });
}

struct Below {
    qint64 bytes = 0;
    qint64 files = 0;
};

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The files below each folder of a tree, whatever the leave-out rule says;
// added up in one pass the first time a folder is asked for.
class FolderTotals {
public:
    explicit FolderTotals(const FolderComparer::Tree& tree) : tree_(tree) {}

    Below of(const QString& folder)
    {
        if (!counted_) {
            for (auto it = tree_.cbegin(); it != tree_.cend(); ++it) {
                if (it->isFolder || it->isLink)
                    continue;
                const QString& path = it.key();
                for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1)) {
                    Below& below = totals_[path.first(slash)];
                    below.bytes += it->stamp.size;
                    ++below.files;
                }
            }
            counted_ = true;
        }
        return totals_.value(folder);
    }

private:
    const FolderComparer::Tree& tree_;
    QHash<QString, Below> totals_;
    bool counted_ = false;
};

// The keep rule, with the verdict on each folder remembered: the paths of a
// tree share few folders.
class KeepRule {
public:
    KeepRule(const QStringList& patterns, bool includesHidden) : patterns_(patterns), includesHidden_(includesHidden) {}

    bool keeps(const QString& path)
    {
        if (!includesHidden_ && lastComponent(path).startsWith(u'.'))
            return false;
        const qsizetype slash = path.lastIndexOf(u'/');
        return (slash <= 0 || !blocks(path.first(slash))) && !matchesExclude(path, patterns_);
    }

    FolderComparer::Tree kept(const FolderComparer::Tree& tree)
    {
        FolderComparer::Tree kept;
        kept.reserve(tree.size());
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            if (keeps(it.key()))
                kept.insert(it.key(), *it);
        return kept;
    }

private:
    // Whether a folder, or one above it, keeps everything below it out.
    bool blocks(const QString& folder)
    {
        if (const auto known = blocking_.constFind(folder); known != blocking_.cend())
            return *known;
        const qsizetype slash = folder.lastIndexOf(u'/');
        const bool blocked = (!includesHidden_ && lastComponent(folder).startsWith(u'.'))
                             || matchesExclude(folder, patterns_) || (slash > 0 && blocks(folder.first(slash)));
        blocking_.insert(folder, blocked);
        return blocked;
    }

    const QStringList& patterns_;
    const bool includesHidden_;
    QHash<QString, bool> blocking_;
};

// A copy item (add, update) sized from the local tree.
SyncItem copyItem(const QString& path, Action action, const FolderComparer::Tree& local, FolderTotals& totals,
                  const std::optional<FileStamp>& left)
{
    const bool isFolder = local.value(path).isFolder;
    SyncItem item{path, isFolder, action, left ? left->size : 0, false, 1};
    if (isFolder) {
        const Below below = totals.of(path);
        item.bytes = below.bytes;
        item.fileCount = below.files;
    }
    return item;
}

// The new folders of `items` that hold a path of `leftOut` go up as what
// they hold instead (sftp's put -r would send everything), each of their
// folders that holds one the same way; the folders on the way are made by
// the batch. `kept` is the local tree the plan compared.
QList<SyncItem> itemByItem(const QList<SyncItem>& items, const FolderComparer::Tree& kept,
                           const FolderComparer::Tree& local, FolderTotals& totals, const QStringList& leftOut)
{
    const auto holdsSome = [&leftOut](const QString& folder) {
        return std::any_of(leftOut.cbegin(), leftOut.cend(), [&folder](const QString& path) {
            return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == u'/';
        });
    };
    QList<SyncItem> out;
    std::function<void(const QString&)> expand = [&](const QString& folder) {
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            const qsizetype slash = it.key().lastIndexOf(u'/');
            if (slash != folder.size() || !it.key().startsWith(folder))
                continue;
            if (it->isFolder && holdsSome(it.key()))
                expand(it.key());
            else
                out.append(copyItem(it.key(), Action::add, local, totals, it->stamp));
        }
    };
    for (const SyncItem& item : items) {
        if (item.isFolder && item.action == Action::add && holdsSome(item.relativePath))
            expand(item.relativePath);
        else
            out.append(item);
    }
    return out;
}

// The batch being built: its lines, its completion table and the folders
// it makes.
class Batch {
public:
    Batch(QString root, QString archive) : root_(std::move(root)), archive_(std::move(archive)) {}

    bool failed() const { return failed_; }
    RemoteSyncPlanner::BatchScript result() const { return {lines_, completion_, replaced_, owners_, staged_}; }

    // The item the lines added from now on serve.
    void serve(const QString& relative) { serving_ = relative; }
    void staged(const QString& path, bool isFolder, const QString& local)
    {
        staged_.append({path, isFolder, isFolder ? local : QString()});
    }

    // "-mkdir" for every folder from below the root down to `folder`.
    void makeFolders(const QString& folder)
    {
        QString prefix;
        for (QStringView component : QStringView(folder).split(u'/', Qt::SkipEmptyParts)) {
            prefix += u'/' + component.toString();
            if (prefix.size() <= root_.size() || made_.contains(prefix))
                continue;
            made_.insert(prefix);
            add(u"-mkdir "_s + quoted(prefix));
        }
    }

    // The archive move of the server item at `relative`; its line.
    QString archive(const QString& relative)
    {
        const QString destination = RemotePath::join(archive_, relative);
        makeFolders(RemotePath::parent(destination));
        return rename(RemotePath::join(root_, relative), destination);
    }

    // The archive move of a server item an upload replaces, remembered with
    // the line that moves it back.
    void archiveReplaced(const QString& relative)
    {
        const QString path = RemotePath::join(root_, relative);
        const QString destination = RemotePath::join(archive_, relative);
        replaced_.insert(relative, {archive(relative), renameLine(destination, path)});
    }

    QString rename(const QString& from, const QString& to)
    {
        const QString line = renameLine(from, to);
        add(line);
        return line;
    }

    QString renameLine(const QString& from, const QString& to)
    {
        return u"rename -l "_s + quoted(from) + u' ' + quoted(to);
    }

    void add(const QString& line)
    {
        lines_.append(line);
        owners_.insert(line, serving_);
    }
    void complete(const QString& relative, const QString& line) { completion_.insert(relative, line); }

    QString quoted(const QString& path)
    {
        failed_ = failed_ || !SFTPCommands::fitsBatchLine(path);
        return SFTPCommands::quoted(path);
    }

private:
    QString root_;
    QString archive_;
    QStringList lines_;
    RemoteSyncPlanner::CompletionTable completion_;
    QHash<QString, RemoteSyncPlanner::ArchiveMove> replaced_;
    QHash<QString, QString> owners_;
    QList<SFTPTransfers::UploadBatch::Staged> staged_;
    QString serving_;
    QSet<QString> made_;
    bool failed_ = false;
};

} // namespace RemotePlan
} // namespace

namespace RemoteSyncPlanner {

using namespace RemotePlan;

bool keeps(const QString& relativePath, const QStringList& patterns, bool includesHidden)
{
    return KeepRule(patterns, includesHidden).keeps(relativePath);
}

SyncPlan plan(const SyncTask& task, const FolderComparer::Tree& local, const FolderComparer::Tree& remote,
              const QStringList& unreadableLocal, const std::function<bool(QStringView name)>& shows)
{
    SyncPlan plan;
    plan.task = task;
    plan.unreadablePaths = unreadableLocal;
    const QStringList patterns = SyncEngine::excludePatterns(task.excludes);
    KeepRule rule(patterns, task.includesHidden);
    FolderComparer::Tree keptLocal = rule.kept(local);
    FolderComparer::Tree keptRemote = rule.kept(remote);
    // What went up under a name the server's listing cannot show would never
    // be found there again: the next plan would send it once more onto its
    // own name. Such paths are left out on both sides.
    if (shows) {
        const auto unshown = [&shows](const QString& path) {
            return !std::ranges::all_of(QStringView(path).split(u'/'), shows);
        };
        QStringList unshownAll;
        for (auto it = keptLocal.begin(); it != keptLocal.end();) {
            if (unshown(it.key())) {
                unshownAll.append(it.key());
                it = keptLocal.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = keptRemote.begin(); it != keptRemote.end();)
            it = unshown(it.key()) ? keptRemote.erase(it) : std::next(it);
        for (const QString& path : unshownAll)
            if (!isBelowAny(path, unshownAll))
                plan.unshownNames.append(path);
        FolderComparer::sortByPath(plan.unshownNames, [](const QString& path) -> const QString& { return path; });
    }
    // A symbolic link is never sent (sftp's put would send what it points
    // to), and what the server holds at its path stays, as below a folder
    // that could not be read.
    for (auto it = keptLocal.begin(); it != keptLocal.end();) {
        if (it->isLink) {
            plan.skippedLinks.append(it.key());
            it = keptLocal.erase(it);
        } else {
            ++it;
        }
    }
    FolderComparer::sortByPath(plan.skippedLinks, [](const QString& path) -> const QString& { return path; });
    const QStringList leftAlone = unreadableLocal + plan.skippedLinks + plan.unshownNames;
    FolderTotals localTotals(local);
    FolderTotals remoteTotals(remote);
    // A folder on one side against a file on the other is replaced whole: a
    // local folder goes up with everything in it, a server folder goes into
    // the archive with everything in it. The rows below it are no items of
    // their own (an upload of one would find its name taken and stop the batch).
    QStringList replacedWhole;
    for (auto it = keptLocal.cbegin(); it != keptLocal.cend(); ++it)
        if (const auto other = keptRemote.constFind(it.key()); other != keptRemote.cend() && other->isFolder != it->isFolder)
            replacedWhole.append(it.key());
    // Most rows are equal files: only the items are put in name order, at the end.
    const QList<ComparisonEntry> rows = FolderComparer::mergeUnordered(keptLocal, keptRemote);
    for (const ComparisonEntry& row : rows) {
        if (!replacedWhole.isEmpty() && isBelowAny(row.relativePath, replacedWhole))
            continue;
        if (row.right && !row.isFolder)
            ++plan.targetFileCount;
        const QString& path = row.relativePath;
        // Below a local folder that could not be read, the server's items are
        // neither replaced nor removed (the removals are counted below).
        if (row.left && row.right && row.status != Status::same && atOrBelow(path, unreadableLocal))
            continue;
        switch (row.status) {
        case Status::onlyLeft:
            plan.items.append(copyItem(path, Action::add, local, localTotals, row.left));
            break;
        case Status::onlyRight:
            if (task.extras == SyncTask::Extras::remove && !atOrBelow(path, leftAlone)) {
                SyncItem removal{path, row.isFolder, Action::remove, 0, false, 1};
                if (row.isFolder)
                    removal.fileCount = remoteTotals.of(path).files;
                plan.items.append(removal);
            } else {
                ++plan.keptExtras;
            }
            break;
        case Status::leftNewer:
            plan.items.append(copyItem(path, Action::update, local, localTotals, row.left));
            break;
        case Status::different:
            if (local.value(path).isFolder != remote.value(path).isFolder || task.replacesDifferent)
                plan.items.append(copyItem(path, Action::update, local, localTotals, row.left));
            else
                ++plan.differentSkipped;
            break;
        case Status::rightNewer:
            plan.items.append({path, false, Action::targetNewer, row.left ? row.left->size : 0, false, 1});
            break;
        case Status::same:
            ++plan.sameCount;
            break;
        }
    }
    if (!plan.unshownNames.isEmpty())
        plan.items = itemByItem(plan.items, keptLocal, local, localTotals, plan.unshownNames);
    FolderComparer::sortByPath(plan.items, [](const SyncItem& item) -> const QString& { return item.relativePath; });
    const bool anyLocalFile =
        std::any_of(local.cbegin(), local.cend(), [](const auto& node) { return !node.isFolder && !node.isLink; });
    if (!anyLocalFile && plan.count(Action::remove) > 0)
        plan.problem = SyncProblem::of(SyncProblem::Kind::emptySourceWouldRemove);
    return plan;
}

std::optional<BatchScript> batchScript(const QList<SyncItem>& items, const QUrl& localSource,
                                       const QString& remoteRoot, const QString& archiveName,
                                       const SFTPTransfers::TokenGenerator& token)
{
    const QString archive =
        RemotePath::join(RemotePath::join(remoteRoot, SyncEngine::archiveFolderName), archiveName);
    const QString localRoot = FileOps::decodePath(LocalURL::path(localSource));
    Batch batch(remoteRoot, archive);
    for (const SyncItem& item : items)
        if (!RemoteTree::isTreePath(item.relativePath))
            return std::nullopt;
    for (const SyncItem& item : items) {
        if (item.action != Action::remove)
            continue;
        batch.serve(item.relativePath);
        batch.complete(item.relativePath, batch.archive(item.relativePath));
    }
    for (const SyncItem& item : items) {
        if (item.action == Action::remove)
            continue;
        batch.serve(item.relativePath);
        const QString target = RemotePath::join(remoteRoot, item.relativePath);
        const QString folder = RemotePath::parent(target);
        batch.makeFolders(folder);
        const QString staging =
            RemotePath::join(folder, SFTPTransfers::stagingName(token(), lastComponent(item.relativePath)));
        const QString localPath = RemotePath::join(localRoot, item.relativePath);
        batch.add(u"put "_s + (item.isFolder ? u"-r "_s : QString()) + u"-p "_s + batch.quoted(localPath) + u' '
                  + batch.quoted(staging));
        batch.staged(staging, item.isFolder, localPath);
        if (item.action != Action::add)
            batch.archiveReplaced(item.relativePath);
        batch.complete(item.relativePath, batch.rename(staging, target));
    }
    if (batch.failed())
        return std::nullopt;
    return batch.result();
}

std::optional<QString> unsendablePath(const QList<SyncItem>& items)
{
    for (const SyncItem& item : items)
        if (!SFTPCommands::fitsBatchLine(item.relativePath))
            return item.relativePath;
    return std::nullopt;
}

QString lineBreakRefusal(const QString& path)
{
    return localizedFormat(u"“%@” cannot be sent with sftp: its name holds a line break."_s, {path});
}

QString batchRefusal(const QList<SyncItem>& items)
{
    if (const std::optional<QString> unsendable = unsendablePath(items))
        return lineBreakRefusal(*unsendable);
    return Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s);
}

QStringList batchRefusalLines(const QList<SyncItem>& items)
{
    const QString refusal = batchRefusal(items);
    QStringList blamed;
    QStringList others;
    for (const SyncItem& item : items) {
        if (SFTPCommands::fitsBatchLine(item.relativePath))
            others.append(item.relativePath + u": "_s + refusal);
        else
            blamed.append(lineBreakRefusal(item.relativePath));
    }
    return blamed + others;
}

std::optional<QStringList> batchLines(const QList<SyncItem>& items, const QUrl& localSource,
                                      const QString& remoteRoot, const QString& archiveName,
                                      const SFTPTransfers::TokenGenerator& token)
{
    const std::optional<BatchScript> script = batchScript(items, localSource, remoteRoot, archiveName, token);
    return script ? std::optional<QStringList>(script->lines) : std::nullopt;
}

QSet<QString> completedCommands(const QString& output, const CompletionTable& table)
{
    QStringList echoed = SFTPEcho::commands(output);
    if (!echoed.isEmpty())
        echoed.removeLast();
    const QSet<QString> ran(echoed.cbegin(), echoed.cend());
    QSet<QString> complete;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (ran.contains(it.value()))
            complete.insert(it.key());
    return complete;
}

QStringList restoreLines(const QString& output, const BatchScript& script)
{
    QStringList echoed = SFTPEcho::commands(output);
    const QString running = echoed.isEmpty() ? QString() : echoed.takeLast();
    const QSet<QString> ran(echoed.cbegin(), echoed.cend());
    QHash<QString, QString> moved; // archive move line -> relative path
    for (auto it = script.replaced.cbegin(); it != script.replaced.cend(); ++it)
        moved.insert(it->line, it.key());
    QStringList lines;
    // In batch order, so that a report of the repair reads in the order the run went.
    for (const QString& line : script.lines) {
        const auto found = moved.constFind(line);
        if (found == moved.cend())
            continue;
        const QString placed = script.completion.value(*found);
        if (ran.contains(placed))
            continue;
        const QString back = script.replaced.value(*found).back;
        if (ran.contains(line) && placed != running)
            lines.append(back);
        else if (line == running || placed == running)
            lines.append(u'-' + back);
    }
    return lines;
}

} // namespace RemoteSyncPlanner
