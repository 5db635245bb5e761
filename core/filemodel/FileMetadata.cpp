#include "FileMetadata.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/NameLimit.h"

#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<FileStat> statUrl(const QUrl& url, bool followLinks = false)
{
    // "folder/" names the same item as "folder"; with the slash the kernel
    // would follow a final link.
    QByteArray path = LocalURL::path(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    const auto st = FileStat::of(path, followLinks);
    return st ? std::optional(*st) : std::nullopt;
}

// The last component of a path, ignoring a trailing slash.
QStringView lastComponent(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// A path standardized the way typed paths are: empty and "." components
// dropped, a trailing slash removed, and ".." taken back one component in
// absolute paths (relative paths keep theirs).
QString standardizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(u'/');
    QStringList parts;
    for (QStringView part : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u".." && absolute) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part.toString());
    }
    const QString joined = parts.join(u'/');
    if (absolute)
        return u'/' + joined;
    return joined.isEmpty() ? u"."_s : joined;
}

// The parent of a standardized absolute path, textually; "/" for a top-level
// item and for the root itself.
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return slash == 0 ? u"/"_s : QString();
    return path.left(slash);
}

// The extension of a file name: after its last dot, unless that dot starts
// the name (".bashrc" has none) or ends it.
QStringView pathExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

// The URL of `name` inside `folder`, keeping the folder's path byte for byte
// (a local name that is not UTF-8 stays percent-encoded).
QUrl appendingComponent(const QUrl& folder, const QString& name)
{
    if (folder.isLocalFile())
        return LocalURL::child(LocalURL::path(folder), FileOps::encodePath(name));
    QUrl url = folder;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QString::fromLatin1(name.toUtf8().toPercentEncoding()), QUrl::TolerantMode);
    return url;
}

} // namespace

namespace FileMetadata {

bool exists(const QUrl& url)
{
    return statUrl(url).has_value();
}

bool isDirectory(const QUrl& url)
{
    const auto st = statUrl(url, true);
    return st && st->isDirectory();
}

bool isPlainFolder(const QUrl& url)
{
    const auto st = statUrl(url);
    if (!st || !st->isDirectory())
        return false; // missing, a file, or a link (even to a folder)
    return !hasPackageExtension(lastComponent(FileOps::decodePath(LocalURL::path(url))).toString());
}

bool isOnSameVolume(const QUrl& a, const QUrl& b)
{
    const auto first = statUrl(a);
    if (!first)
        return false;
    const auto second = statUrl(b);
    return second && first->dev == second->dev;
}

bool isSameItem(const QUrl& a, const QUrl& b)
{
    const auto first = statUrl(a);
    if (!first)
        return false;
    const auto second = statUrl(b);
    return second && first->sameItem(*second);
}

bool isInside(const QUrl& url, const QUrl& folder)
{
    const QByteArray bytes = LocalURL::path(url);
    if (bytes.isEmpty())
        return false;
    const auto target = statUrl(folder);
    if (!target)
        return false;
    // decodePath/encodePath are lossless, so the walk keeps every byte.
    QString path = standardizePath(FileOps::decodePath(bytes));
    if (!path.startsWith(u'/'))
        return false;
    for (;;) {
        const auto st = FileStat::of(FileOps::encodePath(path));
        if (st && st->sameItem(*target))
            return true;
        const QString parent = parentPath(path);
        if (parent.isEmpty() || parent == path)
            return false;
        path = parent;
    }
}

bool hasPackageExtension(const QString& name)
{
    static const QStringList packageExtensions{u"app"_s, u"bundle"_s, u"framework"_s, u"plugin"_s};
    const QStringView extension = pathExtension(lastComponent(name));
    for (const QString& known : packageExtensions)
        if (extension.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringView pathExtension(QStringView name)
{
    return ::pathExtension(name);
}

} // namespace FileMetadata

namespace PathExpander {

QString expand(const QString& path, const QString& home)
{
    if (path.isEmpty())
        return path;
    QString expanded = path;
    if (path == u"~")
        expanded = home;
    else if (path.startsWith(u"~/"))
        expanded = home + path.mid(1);
    return standardizePath(expanded);
}

} // namespace PathExpander

namespace UniqueName {

QString make(const QString& name, const QUrl& in, bool splitExtension, const std::function<bool(const QUrl&)>& exists,
             qsizetype maxBytes)
{
    QString extension = splitExtension ? pathExtension(name).toString() : QString();
    QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    for (quint64 n = 2;; ++n) {
        const QString number = u' ' + QString::number(n);
        QString ending = extension.isEmpty() ? number : number + u'.' + extension;
        if (maxBytes > 0 && !extension.isEmpty() && FileOps::encodePath(ending).size() >= maxBytes) {
            stem = name; // no room left for the name: the extension is cut with it
            extension.clear();
            ending = number;
        }
        QString candidate = stem + ending;
        if (maxBytes > 0 && FileOps::encodePath(candidate).size() > maxBytes) {
            const qsizetype room = maxBytes - FileOps::encodePath(ending).size();
            candidate = FileOps::decodePath(NameLimit::cut(FileOps::encodePath(stem), room)) + ending;
        }
        if (!exists || !exists(appendingComponent(in, candidate)))
            return candidate;
    }
}

} // namespace UniqueName
