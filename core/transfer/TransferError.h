#pragma once
// The errors the transfer engine raises for one item. Two errors are equal
// when they are the same case with equal payloads.

#include <QString>

#include <cstdint>

struct TransferError {
    enum class Kind {
        copyFailed,         // name: the file that failed; code: its POSIX error number
        verificationFailed, // name: the item's name
        sourceNotRemoved,   // name: the item's name
        replacedChanged,    // name: the item's name; what it was to replace changed since it was planned
        sourceChanged,      // name: the file that changed while it was read, on every try
        folderIsLink,       // name: a folder on the way into the destination, a link now
    };

    Kind kind = Kind::copyFailed;
    QString name;
    int32_t code = 0; // copyFailed only

    static TransferError copyFailed(const QString& name, int32_t code);
    static TransferError verificationFailed(const QString& name);
    static TransferError sourceNotRemoved(const QString& name);
    static TransferError replacedChanged(const QString& name);
    static TransferError sourceChanged(const QString& name);
    static TransferError folderIsLink(const QString& name);

    // copyFailed: the name, ": " and the C library's text for the code, never
    // translated. The others: their texts through the core text hook.
    QString errorDescription() const;

    bool operator==(const TransferError&) const = default;
};

// The sentence for a file that changed while a job read it, on every try,
// so that what the job made of it would mix two versions: a copy's
// ("“%@” changed while it was copied.") and a compression's ("“%@” changed
// while it was compressed."), with the file's name.
enum class ReadFor { copy, compress };
QString changedWhileReadText(const QString& name, ReadFor reading);
