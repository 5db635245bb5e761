#pragma once
// The rule export file: organize rules written to a file to be read back on
// another account. Paths inside the home folder are written relative to it
// ("~", "~/…") and expanded against the reader's home folder; imported rules
// are made safe to add: new ids (rule and conditions), switched off, manual,
// without automatic start or schedule.
//
// The file: one JSON object {"app": "VorelRuduzova", "format": 1, "rules":
// [rule objects]}, pretty-printed with sorted keys. "app" and "format" are
// required but any value is accepted; one unreadable rule refuses the file.

#include "OrganizeRule.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <expected>

namespace RuleExport {

inline constexpr const char* fileExtension = "vorelrules";
inline constexpr const char* appName = "VorelRuduzova";
inline constexpr qint64 formatNumber = 1;

QByteArray exportRules(const QList<OrganizeRule>& rules, const QString& home);
std::expected<QList<OrganizeRule>, PlatformError> importRules(const QByteArray& bytes, const QString& home);

// The name itself when free, else the name and suffix, else the name, the
// suffix, a space and 2, 3, … Exact comparison.
QString uniqueName(const QString& name, const QSet<QString>& taken, const QString& suffix);

// The path with the home folder written as "~"; other paths unchanged.
QString abbreviated(const QString& path, const QString& home);
// "~" and "~/…" against the home folder; other paths unchanged.
QString expanded(const QString& path, const QString& home);

} // namespace RuleExport
