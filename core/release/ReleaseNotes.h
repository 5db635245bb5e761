#pragma once
// The release notes the application ships ("ReleaseNotes.json"): the notes
// of each version in several languages, and which of them a user has not
// seen yet.
//
// The file is {"releases": [{"version": "1.4", "en": {"added": [...],
// "changed": [...], "fixed": [...]}, "de": {...}}, ...]}. A release whose
// version is not one to four whole numbers, a language without a non-blank
// line and a release without any language are skipped; a "releases" that is
// not an array of objects spoils the whole file. Pure; safe on any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ReleaseNotes {
    struct Texts {
        QStringList added;
        QStringList changed;
        QStringList fixed;

        bool isEmpty() const { return added.isEmpty() && changed.isEmpty() && fixed.isEmpty(); }
        bool operator==(const Texts&) const = default;
    };

    struct Release {
        QString version;
        // Language code as written in the file -> its notes, never empty.
        QMap<QString, Texts> texts;

        // The notes for the first preferred language the release has, each
        // widened through its fallback chain (pt-BR, then pt) and matched
        // against the file's codes in canonical form (pt_BR serves pt-BR).
        std::optional<Texts> textsPreferring(const QStringList& languages) const;

        bool operator==(const Release&) const = default;
    };

    // Newest first; equal versions keep their order in the file.
    QList<Release> releases;

    bool operator==(const ReleaseNotes&) const = default;

    static std::optional<ReleaseNotes> parse(const QByteArray& bytes);

    // Releases not newer than `through`, in order.
    QList<Release> releasesThrough(const QString& through) const;

    // Releases not newer than `through` and newer than `since`; without
    // `since`, only a release whose version text is exactly `through`.
    QList<Release> releasesBetween(const std::optional<QString>& since, const QString& through) const;
};

namespace WhatsNew {

struct Decision {
    enum class Kind { show, nothing };
    Kind kind = Kind::nothing;
    // With `show`: the notes after this version up to the running one;
    // without it, the running version's notes alone.
    std::optional<QString> since;

    static Decision show(std::optional<QString> since = std::nullopt) { return {Kind::show, std::move(since)}; }
    static Decision nothing() { return {Kind::nothing, std::nullopt}; }
    bool operator==(const Decision&) const = default;
};

// `existed`: whether the application's data folder was there before this
// launch (false on a first installation).
Decision decide(const std::optional<QString>& lastSeen, const QString& current, bool existed);

// What the launch step found: the notes waiting to be shown, and the version
// to record as seen right away (none while notes wait: the shower records
// it when it opens the window, so notes never shown are offered again).
struct CheckResult {
    QList<ReleaseNotes::Release> pending;
    std::optional<QString> recordNow;
    bool operator==(const CheckResult&) const = default;
};

// The launch step over the stored last-seen version and the running
// version. `loadNotes` is asked for the notes file only when something may
// be shown; no bytes, or bytes that give no notes, count as no notes. An
// empty running version does nothing.
CheckResult check(const std::optional<QString>& lastSeen, const QString& current, bool existed,
                  const std::function<std::optional<QByteArray>()>& loadNotes);

} // namespace WhatsNew
