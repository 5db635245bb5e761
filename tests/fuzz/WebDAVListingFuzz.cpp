// A PROPFIND answer body from a server, read against the folder that was
// listed (the first line of the input, when there is one, is that URL), as
// one body and in two pieces cut where its first byte says: both give the
// same entries.
#include "core/remote/WebDAVListing.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QUrl base = lineEnd > 0 ? QUrl(QString::fromUtf8(input.left(lineEnd))) : QUrl(QStringLiteral("https://h/dav/"));
    const QByteArray body = lineEnd > 0 ? input.mid(lineEnd + 1) : input;
    const QList<RemoteEntry> entries = WebDAVListing::parse(body, base);
    WebDAVListing::Reader pieces(base);
    const qsizetype cut = body.isEmpty() ? 0 : static_cast<unsigned char>(body[0]) % body.size();
    pieces.add(QByteArrayView(body).first(cut));
    pieces.add(QByteArrayView(body).sliced(cut));
    if (pieces.entries() != entries)
        __builtin_trap();
    for (const RemoteEntry& entry : entries)
        if (entry.name.isEmpty() || entry.name == QStringLiteral(".") || entry.name == QStringLiteral("..")
            || entry.name.contains(u'/') || (entry.kind == RemoteEntry::Kind::folder && entry.size != 0)
            || entry.kind == RemoteEntry::Kind::link)
            __builtin_trap();
    return 0;
}
