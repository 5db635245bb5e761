#pragma once
// What the search service and its client send over the bus besides D-Bus's
// own types. Paths travel as byte arrays ("ay"), since names on disk need not
// be UTF-8 and a D-Bus string must be; a list of paths is "aay". Both sides
// register the list type once before they call or serve.
//
// A search's paths, which may be thousands, travel as one byte array with
// every path ended by a zero byte (no path holds one): one block to write and
// read instead of an array element per path.

#include <QByteArrayList>
#include <QDBusMetaType>

namespace SearchBusTypes {

inline void registerTypes()
{
    qDBusRegisterMetaType<QByteArrayList>();
}

inline QByteArray joinPaths(const QByteArrayList& paths)
{
    qsizetype size = 0;
    for (const QByteArray& path : paths)
        size += path.size() + 1;
    QByteArray joined;
    joined.reserve(size);
    for (const QByteArray& path : paths) {
        joined.append(path);
        joined.append('\0');
    }
    return joined;
}

inline QByteArrayList splitPaths(const QByteArray& joined)
{
    QByteArrayList paths;
    qsizetype start = 0;
    while (start < joined.size()) {
        qsizetype end = joined.indexOf('\0', start);
        if (end < 0)
            end = joined.size(); // an unended last path counts too
        paths.append(joined.mid(start, end - start));
        start = end + 1;
    }
    return paths;
}

} // namespace SearchBusTypes
