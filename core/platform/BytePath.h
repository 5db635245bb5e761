#pragma once
// Small helpers for paths held as bytes on disk (no decoding, no lookups).

#include <QByteArray>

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

inline QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

} // namespace BytePath
