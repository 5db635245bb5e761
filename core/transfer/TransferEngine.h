#pragma once
// Carries out one local copy or move plan item by item, reporting progress,
// and can be paused, resumed and cancelled from other threads.
//
// The promise: a destination name never holds a half-written item, and no
// user item is lost at any moment: a replaced item is in the Trash (or set
// aside) before the new one takes its name. Every copy
// is written to a hidden temporary beside its destination (".vorel-", a UUID,
// "-" and the item's name), recorded in the transfer journal before the
// first byte, and moved into place without replacing anything; a move
// between volumes removes its source only after the copy arrived and was
// verified against what the copy read of each entry (its statx), and then
// entry by entry only while each is still that: kind, size, modification and
// change time and inode. What another program changed or added meanwhile
// stays, with its folders, and the item's failure names it (keptChanged,
// arrivedAt); the item still moved, so its record is there too;
// where the original then cannot be removed, the failure says
// where the copy is (arrivedAt) and what the copy read of the original
// (originalRead), and a later item with copyArrivedAt removes what is left
// of the original once the copy is found to hold all of it, by the same
// entry-by-entry test against what the copy read. A source file written to
// while the copier reads it is read again; one that keeps changing fails the
// item ("“name” changed while it was copied."), leaving what it was to
// replace. A
// replaced item goes to the Trash, or where the Trash refuses it
// into ".vorel-replaced/<run start>/" at its volume's root (or beside it).
// After a crash the journal's recovery deletes the temporaries.
//
// An item with keepReplacedAt keeps what it replaces there instead. Its
// finished temporary swaps names with the old item in one step
// (renameat2 RENAME_EXCHANGE, noted in the journal first with the copy's
// inode), then the old item moves from the temporary's name to its place
// (" 2" when taken). So at every moment the path holds the old item or the
// new one, whole, and after a crash recovery deletes a temporary that is
// still the copy and moves any other to its place. Where the file system
// refuses the exchange (EINVAL: some FUSE, NFS), the old item is moved
// aside under a journaled hidden name first; recovery puts it back while the
// path is free and moves it to its place once the new item holds the path.
// An item with replacesOnlyIf asks it right before the old item is swapped
// or moved aside (after the copy is complete): a no leaves the old item
// where it is, deletes the copy and fails the item. An item with
// entersOnlyIf asks it before it writes into its destination folder and
// again right before it takes its name: a link on the way fails the item,
// naming the link, with nothing (more) written there.
//
// No item failure stops a run; each is classified and recorded, and its
// message names the user's item, never a temporary that stood in for it. Sockets
// inside a copied folder are left out and listed as failures of their own;
// a move between volumes that would leave one behind fails instead. A full or
// vanished destination is a stall: the run pauses itself, reports the stall,
// and tries the item again from a fresh temporary after resume(). A failed
// attempt's temporary that cannot go yet (its disk went away with it) stays
// in the journal, and the next attempt of the run removes it before it
// writes; what is still away at the end waits for the journal's recovery.
//
// Threads: run() blocks its caller and calls the progress callback on that
// thread (keep it short: it is called from the copy loop). pause(),
// resume(), cancel() and the two flags may be called from any thread.
// Locks: the pause condition's mutex guards `paused`; the cancel mutex guards
// `cancelled` and is only ever taken inside the condition's mutex, never the
// other way round. Data progress comes at most every 0.1 s.

#include "TransferJournal.h"
#include "TransferPlan.h"
#include "TransferProgress.h"
#include "TransferRecord.h"
#include "TransferResult.h"
#include "VolumeWatch.h"

#include "core/platform/CancelToken.h"
#include "core/platform/CopyIO.h"
#include "core/platform/PlaceIO.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>

class TransferEngine {
public:
    using ProgressCallback = std::function<void(const TransferProgress&)>;

    static inline const QString replacedFolderName = QStringLiteral(".vorel-replaced");
    static constexpr std::chrono::milliseconds progressInterval{100};

    // journal: where temporaries are recorded (nullptr: nothing is journaled).
    TransferEngine(bool replaceMovesExistingToTrash, TransferJournal* journal);

    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    TransferResult run(const TransferPlan& plan, const ProgressCallback& onProgress);
    TransferJournal* journal() const { return journal_; }

    void pause();
    void resume();
    void cancel(); // never cleared: later runs end at once
    bool isPaused() const;
    bool isCancelled() const;

    // Installed before a run: the watch that tells a vanished volume apart
    // (otherwise each run builds one), and the copier's data calls (tests).
    void setVolumeWatch(std::optional<VolumeWatch> watch);
    void setCopyIO(CopyIO* io);
    void setPlaceIO(PlaceIO* io);

    // The name of the hidden temporary for an item called `name` in a folder
    // whose file system takes names of at most `maxNameBytes` bytes: the name
    // part is cut (at a character boundary) so the whole fits, and bytes that
    // are not UTF-8 become "_" (the journal records paths as text).
    static QByteArray temporaryName(const QString& uuid, const QByteArray& name, long maxNameBytes);

private:
    struct Failure;
    struct Attempt;
    using Arrival = std::expected<QUrl, Failure>;

    static std::optional<QByteArray> refusedName(const Failure& failure, const TransferItem& item);

    void waitWhilePaused();
    void report(const TransferProgress& progress) const;

    Arrival transfer(const TransferItem& item, TransferKind kind, Attempt& attempt);
    // The rest of a move whose copy arrived in an earlier run: the original goes.
    Arrival removeLeftOriginal(const TransferItem& item);
    Arrival throughTemporary(const TransferItem& item, TransferKind kind, const QByteArray& target, bool replacing,
                             Attempt& attempt);
    // keepStamps: the attempt keeps what the copy read of each entry (a move's original).
    std::expected<void, Failure> copyWithProgress(const QByteArray& from, const QByteArray& to, Attempt& attempt,
                                                  bool keepStamps = false);
    std::expected<void, Failure> moveIntoPlace(const QByteArray& temporary, const QByteArray& target, bool replacing,
                                               const TransferItem& item);
    // The item's test of the old item at `existing` (TransferItem::replacesOnlyIf), just before it is replaced.
    static std::expected<void, Failure> stillReplaceable(const TransferItem::StillReplaceable* check,
                                                         const QByteArray& existing);
    // The item's test of its destination folder (TransferItem::entersOnlyIf), before it writes there.
    static std::expected<void, Failure> stillEnterable(const TransferItem& item);
    std::expected<void, Failure> replace(const QByteArray& existing, const QByteArray& replacement,
                                         const std::optional<QUrl>& keep = std::nullopt,
                                         const TransferItem::StillReplaceable* check = nullptr);
    std::expected<void, Failure> exchangeIntoPlace(const QByteArray& temporary, const QByteArray& target,
                                                   const QByteArray& keep, const TransferItem::StillReplaceable* check);
    std::expected<void, Failure> replaceKeeping(const QByteArray& existing, const QByteArray& replacement,
                                                const QByteArray& keep, const TransferItem::StillReplaceable* check);
    std::expected<QByteArray, PlatformError> moveToKeep(const QByteArray& item, const QByteArray& keep);
    PlaceIO& placeIO() const { return placeIO_ ? *placeIO_ : PlaceIO::system(); }
    std::expected<QByteArray, Failure> setAside(const QByteArray& item, const QDateTime& runStarted);
    void removeEmptiedSourceFolders(const QList<QUrl>& folders);
    // Removes a failed attempt's temporary and strikes it from the journal;
    // false while it stays: it could not be removed, or its disk is away.
    bool forgetTemporary(const QByteArray& temporary);
    // Forgets what earlier attempts of this run left where it is gone now.
    void removeLeftBehind();

    mutable std::mutex lock_; // guards cancelled_
    bool cancelled_ = false;
    mutable std::mutex pauseMutex_; // the pause condition's lock; guards paused_
    std::condition_variable pauseCondition_;
    bool paused_ = false;
    CancelToken cancelToken_; // hands a cancel on to measuring walks

    const bool replaceMovesExistingToTrash_;
    QDateTime runStarted_;
    bool keepsWhatWasRead_ = false; // the run's plan keeps what its copies read
    std::optional<VolumeWatch> volumeWatch_;
    QList<TransferRecord> setAside_;
    QList<TransferRecord> keptReplaced_;
    QList<QByteArray> leftBehind_; // failed attempts' temporaries still noted (their disk was away)
    bool temporaryHoldsOriginal_ = false; // a failed placement left the old item under the temporary's name
    TransferJournal* const journal_;
    CopyIO* io_ = nullptr;
    PlaceIO* placeIO_ = nullptr;
    ProgressCallback onProgress_;
};
