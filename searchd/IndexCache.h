#pragma once
// The index cache file: a versioned, checksummed snapshot of a NameIndex and
// the settings it was built with. Writing drops dead entries on the fly and
// replaces the file atomically; reading checks the checksum and every field
// (offsets, parents, names, tags) before it trusts anything, so a damaged or
// hostile file gives an error, never a crash or an index that lies.
//
// Layout (native byte order, checked by a marker): magic "VRSDIDX\0", format
// version, byte-order marker, payload size, payload checksum; the payload holds
// the settings, the entry columns, the name arena (the folded arena is made
// again on reading), the top entries and the tags.

#include "NameIndex.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <memory>

struct IndexSettings {
    QByteArray root;
    QList<QByteArray> excludes;
    QList<QByteArray> includes;

    bool operator==(const IndexSettings&) const = default;
};

class IndexCache {
public:
    // 2: the settings arrive as bytes. Version 1 files may hold folders that
    // reached the service as text, with bytes that are not UTF-8 replaced:
    // they are built again.
    static constexpr uint32_t FormatVersion = 2;

    struct Contents {
        IndexSettings settings;
        std::unique_ptr<NameIndex> index;
    };

    // Serialises the live entries of the index.
    static QByteArray encode(const NameIndex& index, const IndexSettings& settings);
    // Parses and checks bytes; verifyChecksum false lets a fuzzer reach the
    // structural checks.
    static std::expected<Contents, QString> decode(const QByteArray& bytes, bool verifyChecksum = true);

    // Writes the encoded index straight into a temporary file beside `path`
    // (the same bytes as encode(), never all held at once) and renames it
    // over; creates the folder. The error is an English sentence.
    static std::expected<void, QString> save(const QString& path, const NameIndex& index, const IndexSettings& settings);
    static std::expected<Contents, QString> read(const QString& path);

    static uint64_t checksum(const char* data, size_t size);

private:
    class Writer;
    static void writePayload(const NameIndex& index, const IndexSettings& settings, Writer& w);
};
