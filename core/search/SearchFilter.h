#pragma once
// The search conditions a user sets beside a pane's search text: kind,
// extensions, a size range, how recently modified, a text inside files and a
// tag. Used two ways:
// - queryString(now) turns the extension, size, date and content conditions
//   into tokens of the indexed engine's query language;
// - matches(item, now) tests one listed FileItem locally against the kind,
//   extension, size, date and tag conditions.
// The content condition is never tested locally; kind and tag never reach the
// engine. Stored with saved searches in a JSON form (toJson/fromJson) and
// built from a search link's query (fromQueryItems). A plain value.
//
// "Blanks" below are the space, the tab and the other Unicode space
// separators; line breaks are not blanks.

#include "core/filemodel/FileItem.h"
#include "core/platform/PlatformError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <array>
#include <expected>
#include <optional>

struct SearchFilter {
    enum class Kind {
        any,     // every item
        files,   // every item whose kind is not folder (packages, applications, links count as files)
        folders, // only items of kind folder
    };
    static constexpr std::array allKinds{Kind::any, Kind::files, Kind::folders};
    static QString toString(Kind kind); // "any", "files", "folders"
    static std::optional<Kind> kindFromString(QStringView raw);

    Kind kind = Kind::any;
    QStringList extensions;                 // lower case, without dots (as parseExtensions makes them)
    std::optional<qint64> minimumBytes;     // inclusive
    std::optional<qint64> maximumBytes;     // inclusive
    std::optional<qint64> modifiedWithinDays; // 1: today; 7: today and the six days before
    QString content;                        // text inside files (engine only)
    QString tag;                            // a tag the item must carry (local test only)

    bool operator==(const SearchFilter&) const = default;

    // Equal to the empty filter. A content or tag of blanks only still counts.
    bool isEmpty() const;
    // The content, trimmed of blanks, is not empty: only the engine can serve it.
    bool hasContent() const;

    // The earliest modification date that qualifies (UTC): the start of the
    // local day `modifiedWithinDays - 1` calendar days before the one holding
    // `now`; 1, 0 and negative values give the start of today. Absent when no
    // day count is set or the calendar cannot produce the date.
    std::optional<QDateTime> modifiedCutoff(const QDateTime& now) const;

    // True when the item passes every local condition.
    bool matches(const FileItem& item, const QDateTime& now) const;

    // The engine tokens joined with one blank, in this order: ext:jpg;png,
    // size:>=<KiB rounded down>kb, size:<=<KiB rounded up>kb,
    // dm:>=yyyy/MM/dd (local time), content:"<text>" (double quotes inside the
    // text dropped). Empty when there are none. Callers join the free search
    // text and this string with one blank, leaving out whichever is empty.
    QString queryString(const QDateTime& now) const;

    // Splits typed text at commas, semicolons and spaces (only these), strips
    // leading and trailing dots, lower-cases, drops empty pieces. Order and
    // duplicates stay.
    static QStringList parseExtensions(const QString& text);

    // "1.5 GB", "10kb", "0.5B" (units TB GB MB KB B, binary, any case, spaces
    // ignored; the count is truncated toward zero) or a bare integer with an
    // optional sign ("-5" reads as -5). Absent for anything else, for a
    // negative number with a unit, and for a count beyond 64 bits.
    static std::optional<qint64> parseSize(const QString& text);

    // The value of the first query item named `named` (case-sensitive),
    // trimmed of blanks; absent when there is none, it has no value or the
    // trimmed value is empty. Later items of that name are not looked at.
    static std::optional<QString> queryValue(const QString& named, const QUrlQuery& in);

    // The filter of a search link's query: kind, ext, min, max, days, tag,
    // content. Unreadable values leave their condition out; other keys are
    // ignored; the minimum is not compared with the maximum.
    static SearchFilter fromQueryItems(const QUrlQuery& queryItems);

    // The stored form: an object keyed by the field names. The three optional
    // fields are written only when present.
    QJsonObject toJson() const;
    // Reads the stored form as stored (nothing normalised). "kind",
    // "extensions", "content" and "tag" are required; the optional keys may be
    // missing or null. A missing key, a wrong type or an unknown kind fails
    // the whole read with a Format error.
    static std::expected<SearchFilter, PlatformError> fromJson(const QJsonValue& json);
};
