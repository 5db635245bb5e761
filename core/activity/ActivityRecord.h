#pragma once
// One finished run that changed files (a plain file operation, an organize
// rule, a folder sync, a backup or a deploy), as the activity log keeps it:
// who ran, when, and every change in the order it was made, with what undo
// needs later (the paths before and after, the former tags, the size and
// modification date of the result). A plain value; its JSON form, one line
// of the log, is ActivityRecordJson.
//
// Paths are plain absolute paths in the text form FileOps::decodePath gives,
// so a name that is not UTF-8 keeps its bytes.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>

struct ActivityRecord {
    enum class Origin { rule, sync, backup, files, deploy };
    enum class Trigger { manual, automatic };

    struct Change {
        enum class Kind { moved, copied, trashed, renamed, tagged, archived, createdFolder, snapshot, remote, deleted };

        Kind kind = Kind::moved;
        std::optional<QString> from;
        std::optional<QString> to;
        std::optional<QStringList> previousTags; // FinderTag::storedLabel of each former tag
        std::optional<int64_t> size;             // of the item at `to` just after the change; never for folders
        std::optional<QDateTime> modified;       // likewise; written in whole seconds
        // A folder moved while another program changed some of it: what
        // changed stayed at `from`, in the original folder, and undo moves
        // the rest back into that folder, around it. Stored only when set.
        bool keptOriginal = false;

        Change() = default;
        // Keeps the URLs' paths and reads the size and modification date of
        // what is at `to` now (one statx, the final link not followed). No
        // destination, an unreadable one or a folder gives neither. Never fails.
        Change(Kind kind, const std::optional<QUrl>& from, const std::optional<QUrl>& to,
               const std::optional<QStringList>& previousTags);
        // Takes every field as given; does not touch the file system.
        Change(Kind kind, const std::optional<QString>& from, const std::optional<QString>& to,
               const std::optional<QStringList>& previousTags, std::optional<int64_t> size,
               const std::optional<QDateTime>& modified);

        bool operator==(const Change&) const = default;
    };

    QUuid id;
    QDateTime date;
    Origin origin = Origin::files;
    QUuid originID;
    QString originName;
    Trigger trigger = Trigger::manual;
    QList<Change> changes;      // empty in a stored line whose changes went to a side file
    int64_t changeCount = 0;    // keeps the number when the list moves to a side file
    int64_t skipped = 0;
    QStringList failures;
    std::optional<QStringList> failedPaths;
    // What the run left as it is on purpose, in sentences (a move that kept
    // what another program changed meanwhile names it): shown beside the
    // failures, never counted as failed. Stored only when there is one.
    QStringList notes;
    std::optional<QString> archiveFolder; // where the run set aside what it removed or replaced
    // The folders a run reached its items from without following a link
    // below them (a sync's target and source): its Undo reaches what it puts
    // back, takes away or renames there the same way. Stored only when there
    // is one.
    QStringList sideFolders;
    bool undone = false;

    ActivityRecord() = default;
    // changeCount is the number of changes; failedPaths is absent.
    ActivityRecord(const QUuid& id, const QDateTime& date, Origin origin, const QUuid& originID, const QString& originName,
                   Trigger trigger, const QList<Change>& changes, int64_t skipped, const QStringList& failures,
                   const std::optional<QString>& archiveFolder, bool undone);

    // The `to` paths of the inline changes, without created folders. A record
    // whose changes went to a side file has none.
    QSet<QString> destinationPaths() const;
    bool canUndo() const { return !undone && changeCount > 0; }

    bool operator==(const ActivityRecord&) const = default;
};

// The stored strings of the three enumerations; any other string gives none.
QString toString(ActivityRecord::Origin origin);
QString toString(ActivityRecord::Trigger trigger);
QString toString(ActivityRecord::Change::Kind kind);
std::optional<ActivityRecord::Origin> activityOriginFromString(QStringView raw);
std::optional<ActivityRecord::Trigger> activityTriggerFromString(QStringView raw);
std::optional<ActivityRecord::Change::Kind> changeKindFromString(QStringView raw);
