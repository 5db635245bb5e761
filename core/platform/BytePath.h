#pragma once
// Small helpers for paths held as bytes on disk (no decoding, no lookups).
// The file-system side (reading a small file, resolving a path) is in
// FileOps; mount identity is FileStat::sameMount.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace BytePath {

// The folder part: "/" for a top-level item, "." for a bare name.
inline QByteArray parent(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

inline QByteArray name(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The path without the slashes that end it ("/" stays "/").
inline QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// folder + "/" + name, with one slash however the folder ends ("/" included).
inline QByteArray join(QByteArrayView folder, QByteArrayView name)
{
    QByteArray path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.endsWith('/'))
        path += '/';
    path.append(name);
    return path;
}

inline QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return join(QByteArrayView(folder), QByteArrayView(name));
}

// The folder itself or anything below it, by path text ("/a/bc" is not below
// "/a/b"); nothing is below an empty folder.
inline bool isAtOrBelow(QByteArrayView path, QByteArrayView folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == "/")
        return path.startsWith('/');
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == '/');
}

// The same for paths held as text.
inline bool isAtOrBelow(QStringView path, QStringView folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == u"/")
        return path.startsWith(u'/');
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == u'/');
}

// A name that stays one item of its folder: not empty, not "." or "..", no
// "/" and no NUL. Names from servers, archives and files are checked with it
// before they become local paths.
inline bool isPlainName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

inline bool isPlainName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Whether the last component of a path is "." or ".." ("a/..", "..", "a/./");
// removing or moving such a path would act on another item than it names.
inline bool endsInDotComponent(QByteArrayView path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView last = path.sliced(slash + 1);
    return last == "." || last == "..";
}

// Whether any component of a path is "." or ".." (a path we write never has one).
inline bool hasDotComponent(QByteArrayView path)
{
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView part = path.sliced(start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace BytePath
