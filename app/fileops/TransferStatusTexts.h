#pragma once
// The texts of the transfer panel's local job cards: titles, progress lines,
// summaries, row symbols and row colours, and the short duration style every
// card uses. Pure functions of one job's state and, for anything with a
// speed, of a time the caller gives; nothing here changes anything.
//
// Every English text goes through the text lookup and is then filled
// without a locale, so counts print without grouping. The separators " · "
// and " — ", the "/s" of a speed and texts taken from a job (names,
// messages) are used as they are. There are no singular variants: one item
// reads "Copying 1 items".
//
// The functions read a JobState, a plain copy of the fields they need
// (JobState::of takes it from a job), so that tests can give any
// combination. GUI thread (the lookups and the byte-count
// formatter are cheap and made anew on every call).

#include "TransferJob.h"

#include "core/transfer/FailureKind.h"
#include "core/transfer/TransferItem.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferProgress.h"
#include "core/transfer/TransferResult.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace TransferStatusTexts {

struct JobState {
    TransferPlan plan;
    TransferJob::Status status = TransferJob::Status::queued;
    TransferProgress progress;
    std::optional<TransferResult> result;
    std::optional<QDateTime> startedAt;
    qint64 pausedMilliseconds = 0;      // earlier pauses
    std::optional<QDateTime> pausedAt = {}; // the current pause

    static JobState of(const TransferJob& job);
};

// The colour of a row's state symbol; the card maps it onto the palette.
enum class RowColour { orange, green, accent, secondary };

inline const QString partSeparator = QStringLiteral(" \u00B7 ");
inline const QString titleSeparator = QStringLiteral(" \u2014 ");

// A whole number of seconds in the short unit style: "45 sec",
// "3 min, 20 sec", "1 hr, 5 min". From 3600 s on in hours and minutes
// (leftover seconds dropped), below in minutes and seconds; zero units are
// left out; anything below 1 s counts as 1 s.
QString shortDuration(int64_t seconds);

// The platform byte count of the file style (decimal units).
QString byteCount(int64_t bytes);

// Completed bytes or items above 0.
bool hasProgress(const JobState& job);
// What a card's bar shows: none (indeterminate) before anything is done;
// while a stall holds the job, what was written, 0 included, as nothing
// moves then; while a file is read a second time to check its copy, how far
// that read is; else the progress's fraction.
std::optional<double> barFraction(const JobState& job);
// "Checking the copy…" while a file is read a second time to check its
// copy (TransferProgress::checking), else empty.
QString checkingText(const JobState& job);
// The plan's items that are carried out (not skipped), in plan order.
QList<TransferItem> transferredItems(const JobState& job);
// The shown name of the folder the first transferred item comes from; empty
// when nothing is transferred.
QString sourceFolderName(const JobState& job);
// Whole percent of the progress's fraction, truncated.
int percentDone(const JobState& job);
// Seconds the job has worked since the start, its pauses left out; 0 unstarted.
double workingSeconds(const JobState& job, const QDateTime& now);
// Bytes a second of working time; 0 before 1 second has passed or unstarted.
double averageSpeed(const JobState& job, const QDateTime& now);

// Texts of the classic card.
QString classicJobTitle(const JobState& job);
QString speedText(const JobState& job, const QDateTime& now); // empty without a speed
QString remainingTimeText(const JobState& job, const QDateTime& now);
QString itemsRemainingText(const JobState& job);
QString currentItemName(const JobState& job); // empty when nothing is in progress

// Texts of the local card. The title tells what is under way, and once the
// job has ended how it ended: "Copied 3 items", "Copy failed for 1 item",
// "Copy cancelled". A move that left behind only what another program
// changed meanwhile counts as moved; its line on the card names what stayed.
QString localJobTitle(const JobState& job);
QString failureCountText(FailureKind kind, int64_t count);
QString localJobSummary(const TransferResult& result, const JobState& job);
// The items that arrived under another name than the one planned for them,
// though nothing held that name when the plan was made: another program took
// it meanwhile, and the engine gave the item the next free name. Plan order.
QList<TransferRecord> renamedArrivals(const TransferPlan& plan, const TransferResult& result);
// What an ended card says of them: "“a.txt” arrived as “a 2.txt”: …", or for
// several, their number and up to eight "a → b"; empty without any.
QString renamedArrivalsText(const QList<TransferRecord>& renamed);
// The result's failures but for the notes on items that moved all the same
// (TransferFailure::movedKeepingChanged).
QList<TransferFailure> failedItems(const TransferResult& result);
// A failure of the result carries the item's file name, whatever its folder.
bool itemFailed(const TransferItem& item, const JobState& job);
QString itemStateSymbol(qsizetype row, const TransferItem& item, const JobState& job);
RowColour itemStateColour(qsizetype row, const TransferItem& item, const JobState& job);

// The stall banner's message.
QString stallMessage(FailureKind kind, const std::optional<QString>& volumeName);

} // namespace TransferStatusTexts
