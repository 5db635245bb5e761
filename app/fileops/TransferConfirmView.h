#pragma once
// What the confirmation sheet of a copy or move shows and edits: the plan
// (sizes measured while the sheet is open, the resolution of each name
// conflict), the "Apply to all" choice, the rule for clashing files inside
// merged folders and the last confirm failure; and the texts drawn from them.
// It never touches the file system except to measure and, at confirm, to
// expand merged folders. TransferConfirmDialog draws it.
//
// Measuring runs off the main thread, one item at a time in plan order: a
// size the folder-size cache had recorded when measuring began is taken as it
// is, else the item is measured as the cache measures; an item that yields
// nothing stops the measuring. The sizes come back in slices, at most one
// every refreshInterval() and each applied within a bounded time, so the
// sheet is redrawn a few times a second whatever the number of items; what
// the sheet shows is kept up to date as sizes and choices change (nothing
// shown walks the items again). Sizes go into this plan only. stopMeasuring
// (or destruction) cancels what runs.
//
// Where the transfer takes room on a destination whose free space is known,
// each item is also measured for the room it takes there: every file rounded
// up to the destination's block size, every folder one block (a file of 100
// bytes takes a whole block). The free-space warning weighs that room, so
// many small files that do not fit are warned about; the size shown stays
// the plan's bytes.
// GUI thread only.

#include "core/transfer/ConflictResolution.h"
#include "core/transfer/MergeFileRule.h"
#include "core/transfer/TransferPlan.h"

#include "core/platform/CancelToken.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TransferConfirmView : public QObject {
    Q_OBJECT
public:
    using Confirm = std::function<void(const TransferPlan& plan)>;
    using Cancel = std::function<void()>;

    TransferConfirmView(const TransferPlan& plan, std::optional<int64_t> freeSpace, Confirm onConfirm,
                        Cancel onCancel, QObject* parent = nullptr);
    ~TransferConfirmView() override;

    const TransferPlan& plan() const { return plan_; }
    bool measuring() const { return measuring_; }
    ConflictResolution allResolution() const { return allResolution_; }
    MergeFileRule mergeRule() const { return mergeRule_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    std::optional<int64_t> freeSpace() const { return freeSpace_; }

    // The user's choices.
    void setAllResolution(ConflictResolution resolution);
    void setResolution(qsizetype itemIndex, ConflictResolution resolution);
    void setMergeRule(MergeFileRule rule);
    // Confirm: the plan (expanded when folders merge) goes to onConfirm; a
    // failed expansion sets errorMessage and keeps the plan.
    void confirm();
    void cancel();

    void startMeasuring();
    void stopMeasuring();
    // The shortest time between two slices of measured sizes (tests shorten it).
    static std::chrono::milliseconds& refreshInterval();

    // -- Texts and rules
    QString title() const;      // "Copy “name”", or "Copy N items (first names)"; "Move …" alike
    QString fromText() const;   // the one source folder, or "N locations"
    QString toText() const;     // the destination's path
    // The room the items that are not skipped take on the destination when
    // it is measured (see above), else plan().totalBytes(); absent until known.
    std::optional<int64_t> roomNeeded() const;
    QString sizeText() const;   // the plan's bytes, "Calculating…" or "Unknown"
    // The orange warning, when the destination may be too small.
    std::optional<QString> freeSpaceWarning() const;
    // Whether the plan takes room on its destination's volume: a copy, or a
    // move of something from another volume.
    static bool needsRoom(const TransferPlan& plan);
    // The indexes in plan().items of the name conflicts, in plan order.
    QList<qsizetype> conflictIndexes() const;
    QString conflictHeader() const; // "N items with the same name already exist"
    // The choices of "Apply to all" and of one row ("Merge" only where it can merge).
    QList<ConflictResolution> allChoices() const;
    QList<ConflictResolution> choices(qsizetype itemIndex) const;
    // "New: … · Existing: …" for one conflicting item.
    QString conflictDetails(qsizetype itemIndex) const;
    bool showsMergeRule() const; // folders are merged
    bool showsTrashNote() const;
    bool canConfirm() const;     // something would be transferred
    QString confirmTitle() const; // "Copy" / "Move"

    static QString label(ConflictResolution resolution);
    static QString label(MergeFileRule rule);
    // Size (or "Folder") and modification date of an item, joined with ", ".
    static QString itemDetails(const QUrl& url);
    static QString byteCount(int64_t bytes);

Q_SIGNALS:
    // A choice, the error, or the end of measuring changed what is shown.
    void changed();
    // Sizes arrived, or measuring ended: the size and the warning.
    void sizesChanged();

private:
    struct Measured;
    struct Inbox;

    void takeMeasured();
    void applyMeasured();
    void setByteSize(qsizetype index, int64_t bytes);
    void setRoom(qsizetype index, int64_t room);
    void recount();
    void finishMeasuring();

    TransferPlan plan_;
    bool measuring_ = true;
    ConflictResolution allResolution_ = ConflictResolution::skip;
    MergeFileRule mergeRule_ = MergeFileRule::keepBoth;
    std::optional<QString> errorMessage_;
    const std::optional<int64_t> freeSpace_;
    const bool needsRoom_;    // needsRoom(plan), asked only when the free space is known
    const int64_t blockSize_; // the destination's, when room is measured; else 0
    QList<std::optional<int64_t>> room_; // per item, the room it takes
    const Confirm onConfirm_;
    const Cancel onCancel_;
    CancelToken cancel_;
    bool started_ = false;

    // Shown texts that never change: the plan's sources stay as they are.
    QString title_;
    QString fromText_;
    QList<qsizetype> conflicts_;
    // Over the items that are not skipped: the sizes and rooms known, and
    // how many are still missing.
    int64_t knownBytes_ = 0;
    qsizetype missingBytes_ = 0;
    int64_t knownRoom_ = 0;
    qsizetype missingRoom_ = 0;

    // Results of the measuring thread and those still to apply.
    std::shared_ptr<Inbox> inbox_;
    QList<Measured> pending_;
    bool ended_ = false; // the measuring thread is done
    QTimer sliceTimer_;
    QElapsedTimer sinceSlice_;
};
