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

// Whether an item that is not a folder may have a code: only when its name
// is the last component of a path the status names. The names are worked
// out once per status; most items of a pane are turned away here without
// their path being made.
bool mayHaveCode(const GitStatus& status, const FileItem& item)
{
    // Folders are few and also take their code from the changed folders;
    // "." and ".." stand for other names once standardized; stray bytes are
    // decoded differently in names and paths: those go the long way.
    const QString& name = item.name;
    if (item.kind == ItemKind::folder || name.isEmpty() || name == u"." || name == u".."
        || name.contains(QChar::ReplacementCharacter))
        return true;
    struct Names {
        QHash<QString, GitStatus::Code> files;
        QSet<QString> last;
    };
    thread_local Names names;
    if (!names.files.isSharedWith(status.files)) {
        names.files = status.files;
        names.last.clear();
        for (auto it = status.files.cbegin(); it != status.files.cend(); ++it) {
            const qsizetype slash = it.key().lastIndexOf(u'/');
            names.last.insert(slash < 0 ? it.key() : it.key().sliced(slash + 1));
        }
    }
    return names.last.contains(name);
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
    if (!mayHaveCode(status, item))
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
