/*
 * Reads the shipped release notes into a list sorted newest first, picks releases by version range
 * and texts by language, and decides at launch whether notes are due. The launch step first
 * compares the last seen version with the running one, and only then loads and parses the notes
 * and cuts out the range between the two. Versions are ordered by ReleaseInfo::isVersion
 * throughout, so the sorting and the ranges agree. Nothing is stored here: the caller gets back
 * the version to record.
 */
#include "core/release/ReleaseNotes.h"

#include "core/localization/LanguageResolver.h"
#include "core/release/ReleaseInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An array of texts, trimmed, blank ones dropped; anything else is empty.
QStringList releaseNotesLines(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QStringList lines;
    for (const QJsonValue& item : array) {
        // One item that is not a text empties the whole list, not just its own line.
        if (!item.isString())
            return {};
        const QString line = item.toString().trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

std::optional<ReleaseNotes::Release> releaseNotesRelease(const QJsonObject& object)
{
    const QJsonValue versionValue = object.value(u"version"_s);
    if (!versionValue.isString())
        return std::nullopt;
    const QString version = ReleaseVersion::trimmedBlanks(versionValue.toString());
    if (!ReleaseVersion::isWellFormed(version))
        return std::nullopt;
    ReleaseNotes::Release release{version, {}};
    // There is no fixed set of languages: each key other than "version" that holds an object is
    // taken as a language code, and keys with other values are passed over.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == u"version"_s || !it.value().isObject())
            continue;
        const QJsonObject language = it.value().toObject();
        ReleaseNotes::Texts texts{releaseNotesLines(language.value(u"added"_s)),
                                  releaseNotesLines(language.value(u"changed"_s)),
                                  releaseNotesLines(language.value(u"fixed"_s))};
        if (!texts.isEmpty())
            release.texts.insert(it.key(), texts);
    }
    if (release.texts.isEmpty())
        return std::nullopt;
    return release;
}

} // namespace

std::optional<ReleaseNotes> ReleaseNotes::parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(u"releases"_s);
    if (!list.isArray())
        return std::nullopt;
    const QJsonArray array = list.toArray();
    // Checked before any release is read, because an item that is not an object rejects the file,
    // while an object that gives no release is merely left out below.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    ReleaseNotes notes;
    for (const QJsonValue& item : array)
        if (std::optional<Release> release = releaseNotesRelease(item.toObject()))
            notes.releases.append(std::move(*release));
    // The comparison puts the newer version first. "1.2" and "1.2.0" tie, and the stable sort
    // leaves them in file order.
    std::stable_sort(notes.releases.begin(), notes.releases.end(), [](const Release& a, const Release& b) {
        return ReleaseInfo::isVersion(a.version, b.version);
    });
    return notes;
}

std::optional<ReleaseNotes::Texts> ReleaseNotes::Release::textsPreferring(const QStringList& languages) const
{
    // The order of the loops sets the priority: the whole fallback chain of one preferred language
    // is tried before the next language. With pt-BR then en preferred, and a release that has "pt"
    // and "en", the "pt" texts are returned.
    for (const QString& preferred : languages)
        for (const QString& code : LanguageResolver::fallbackChain(preferred))
            for (auto it = texts.begin(); it != texts.end(); ++it)
                if (LanguageResolver::canonicalCode(it.key()) == code)
                    return it.value();
    return std::nullopt;
}

QList<ReleaseNotes::Release> ReleaseNotes::releasesThrough(const QString& through) const
{
    QList<Release> kept;
    for (const Release& release : releases)
        if (!ReleaseInfo::isVersion(release.version, through))
            kept.append(release);
    return kept;
}

QList<ReleaseNotes::Release> ReleaseNotes::releasesBetween(const std::optional<QString>& since,
                                                           const QString& through) const
{
    QList<Release> kept;
    for (const Release& release : releases) {
        if (ReleaseInfo::isVersion(release.version, through))
            continue;
        // The lower end is exclusive and the upper end inclusive: since 1.2 through 1.4 keeps 1.3
        // and 1.4 but not 1.2. Without `since` the texts are compared, not the numbers, so "1.2"
        // does not select a release written "1.2.0".
        if (since ? ReleaseInfo::isVersion(release.version, *since) : release.version == through)
            kept.append(release);
    }
    return kept;
}

WhatsNew::Decision WhatsNew::decide(const std::optional<QString>& lastSeen, const QString& current, bool existed)
{
    // With no version recorded, an existing data folder means an earlier installation, so the
    // running version's notes are due; without the folder it is a first installation and nothing
    // is shown.
    if (!lastSeen)
        return existed ? Decision::show() : Decision::nothing();
    if (ReleaseInfo::isVersion(current, *lastSeen))
        return Decision::show(*lastSeen);
    return Decision::nothing();
}

WhatsNew::CheckResult WhatsNew::check(const std::optional<QString>& lastSeen, const QString& current,
                                      bool existed, const std::function<std::optional<QByteArray>()>& loadNotes)
{
    // Stops before the first-installation case below, which would otherwise hand back an empty
    // version to record.
    if (current.isEmpty())
        return {};
    const Decision decision = decide(lastSeen, current, existed);
    if (decision.kind == Decision::Kind::nothing) {
        // A first installation records what it runs; an older or the same
        // version leaves the record alone, so it never moves back.
        if (!lastSeen)
            return {{}, current};
        return {};
    }
    QList<ReleaseNotes::Release> pending;
    // Both missing bytes and a file that does not parse leave `pending` empty, and so end in the
    // next case.
    if (const std::optional<QByteArray> bytes = loadNotes())
        if (const std::optional<ReleaseNotes> notes = ReleaseNotes::parse(*bytes))
            pending = notes->releasesBetween(decision.since, current);
    // With nothing to show, the running version is recorded at once; once the caller stores it,
    // the next launch of the same version decides for nothing and does not load the notes again.
    if (pending.isEmpty())
        return {{}, current};
    return {pending, std::nullopt};
}
