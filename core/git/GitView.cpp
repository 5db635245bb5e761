#include "GitView.h"

#include "core/git/GitStatusLoader.h"

#include "core/filemodel/StandardizedURL.h"
#include "core/platform/UserDefaults.h"

namespace {

// The standardized path of the root, worked out once for a run of items of one view.
const QString& standardizedRoot(const QUrl& root)
{
    thread_local QUrl lastRoot;
    thread_local QString lastPath;
    if (root != lastRoot || lastPath.isEmpty()) {
        lastRoot = root;
        lastPath = StandardizedURL::path(root);
    }
    return lastPath;
}

} // namespace

bool GitView::showsStatus()
{
    return UserDefaults::standard().boolValue(QString::fromLatin1(showsStatusKey)).value_or(true);
}

bool GitView::hasDeveloperTools()
{
    return GitStatusLoader::isGitPresent();
}

std::optional<GitStatus> GitView::load(const QUrl& root)
{
    if (!hasDeveloperTools())
        return std::nullopt;
    return GitStatusLoader::load(root);
}

std::optional<GitStatus::Code> GitView::statusLabel(const FileItem& item) const
{
    if (status.files.isEmpty() && status.changedFolders.isEmpty())
        return std::nullopt;
    const QString& rootPath = standardizedRoot(root);
    const QString path = StandardizedURL::path(item.url);
    // The root itself and items outside it have no code; "/" is the one root ending in a slash.
    const qsizetype prefix = rootPath.endsWith(u'/') ? rootPath.size() : rootPath.size() + 1;
    if (rootPath.isEmpty() || path.size() <= prefix || !path.startsWith(rootPath) || path.at(prefix - 1) != u'/')
        return std::nullopt;
    // The relative part is looked up in place, without a copy.
    const QString relative = QString::fromRawData(path.constData() + prefix, path.size() - prefix);
    return status.code(relative, item.kind == ItemKind::folder);
}
