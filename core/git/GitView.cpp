#include "GitView.h"

#include "git/GitStatusLoader.h"

#include "filemodel/StandardizedURL.h"
#include "platform/UserDefaults.h"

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
    QString rootPath = StandardizedURL::path(root);
    if (!rootPath.endsWith(u'/'))
        rootPath += u'/';
    const QString path = StandardizedURL::path(item.url);
    if (!path.startsWith(rootPath))
        return std::nullopt;
    return status.code(path.mid(rootPath.size()), item.kind == ItemKind::folder);
}
