#pragma once
// One line of a snapshot's file list (".vorel-backup-files.jsonl"): an item's
// path inside the snapshot, its size, the source's modification time, the
// SHA-256 of its content and, for a symbolic link, what the link holds.
// Plain value.
//
// Line form: one compact JSON object with sorted keys ("linkTarget" only for
// a link), "/" unescaped, ended by a line feed. Paths and link targets are
// names on disk in FileOps::decodePath form: bytes that are not UTF-8 are
// written as "\udcXX" escapes and read back as the same bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct BackupEntry {
    QString path{};      // per-source folder name first, "/"-joined, no leading "/"
    int64_t size = 0;  // 0 for a link
    double modified = 0; // seconds since 1970; 0 when it could not be trusted
    QString sha256{};    // 64 lower-case hex digits; empty for a link
    std::optional<QString> linkTarget{};

    // The line without its line feed; decodeLine takes it with or without.
    QByteArray encodeLine() const;
    static std::optional<BackupEntry> decodeLine(const QByteArray& line);

    // The whole file: every entry's line, each ended by a line feed.
    static QByteArray encodeList(const QList<BackupEntry>& entries);
    // Every line that decodes, in file order; empty lines and damaged ones are skipped.
    static QList<BackupEntry> decodeList(const QByteArray& bytes);

    bool operator==(const BackupEntry&) const = default;
};
