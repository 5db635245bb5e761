#pragma once
// One error record for failed system calls and child processes, with one
// errno -> English sentence table for file errors. Texts pass through the
// core text hook when shown.

#include <QByteArray>
#include <QString>

enum class ErrorDomain {
    Posix,   // code is an errno value
    Process, // code is an exit status; see message
    Format,  // malformed data (JSON, property list, ...); code is 0
    Special, // a FIFO, socket or device where a file was wanted; code is 0
    TrashFolder, // the Trash folder `path` of a disk can't be made or used; code is an errno value
};

struct PlatformError {
    ErrorDomain domain = ErrorDomain::Posix;
    int code = 0;
    QString path;        // the path the failure concerns, shown decoded; may be empty
    QString detail;      // extra English text (a tool's message, a parser's complaint)
    QString destination; // the second path of a move or link (its target); may be empty
    QString folder;      // the folder whose entries could not be changed, or that is gone; may be empty

    bool operator==(const PlatformError&) const = default;

    static PlatformError posix(int errnoValue, const QString& path = {});
    static PlatformError posix(int errnoValue, const QByteArray& path);
    static PlatformError format(const QString& detail, const QString& path = {});
    // A failed move or link from `path` to `destination` (byte paths, decoded).
    static PlatformError posix(int errnoValue, const QByteArray& path, const QByteArray& destination);
    // A failure to make, remove or rename the entry `path` in its folder.
    // EACCES there is the folder's permission, not the item's, so the
    // sentence names the folder; while `making`, ENOENT means the folder
    // itself is gone.
    static PlatformError changingEntry(int errnoValue, const QByteArray& path, bool making = false);
    // A new entry `path` that its folder would not take: EPERM (a folder
    // marked immutable) is the folder's refusal as EACCES is, and ENOENT the
    // folder's absence (changingEntry while making).
    static PlatformError makingEntry(int errnoValue, const QByteArray& path);
    // The item at `path`, whose stat mode is `mode`, where a regular file was
    // wanted: a folder reads as EISDIR, anything else (a FIFO, a socket, a
    // device) as not a regular file.
    static PlatformError notAFile(unsigned mode, const QByteArray& path);
    // The Trash folder `folder` (made where missing) could not be made or
    // used; errnoValue says why.
    static PlatformError trashFolder(int errnoValue, const QByteArray& folder);
    // A child process that ended badly; `detail` is what it said, if anything.
    static PlatformError process(int exitStatus, const QString& program, const QString& detail = {});

    // A full English sentence ("The file “x” couldn’t be opened because you
    // don’t have permission to view it."), passed through Localizer::lookup;
    // the path is put in after the lookup. A non-empty detail follows the
    // sentence unchanged.
    QString localizedDescription() const;
};

// The English sentence for an errno value without a path ("Permission denied"
// style, but as a full sentence), for texts that add their own context.
QString errnoSentence(int errnoValue);
