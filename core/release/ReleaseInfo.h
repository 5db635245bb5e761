#pragma once
// A published release as the update feed describes it, and the order of
// version texts.
//
// The feed is a JSON object with "version" (one to four whole numbers joined
// by dots, spaces and tabs around it ignored), "url" (an https address on one
// of our two download hosts) and optional "notes". Anything else in the feed
// is ignored; anything wrong gives no record.
//
// Versions are ordered number by number from the left, a missing number
// counting as 0 (1.2 and 1.2.0 are equally new). Pure; safe on any thread.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

struct ReleaseInfo {
    QString version;
    QUrl downloadURL;
    std::optional<QString> notes;

    bool operator==(const ReleaseInfo&) const = default;

    // "vorel-ruduzova.org" and "www.vorel-ruduzova.org".
    static const QSet<QString>& allowedDownloadHosts();

    static std::optional<ReleaseInfo> parse(const QByteArray& feed);

    // Pieces between dots (empty pieces dropped), each read from its leading
    // run of numeric characters; a run that is empty, not plain ASCII digits
    // or too large for 64 bits reads as 0. "2.0b3" gives [2, 0].
    static QList<qint64> versionComponents(const QString& version);

    static bool isVersion(const QString& version, const QString& other);
};

namespace ReleaseVersion {
// Spaces and tabs removed at both ends (line breaks stay).
QString trimmedBlanks(const QString& text);
// One to four groups of ASCII digits joined by single dots, nothing else.
bool isWellFormed(const QString& version);
} // namespace ReleaseVersion
