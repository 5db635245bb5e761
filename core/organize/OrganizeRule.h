#pragma once
// One organize rule: the folder it looks at, the conditions a file must meet,
// what is done to a file that meets them, the switches that turn it on and
// let it run by itself, and its automation bookkeeping and schedule. A plain
// value identified by its id.
//
// JSON: an object carrying "schema" 2 and every field; "renameRule",
// "automaticSince" and "schedule" only when present. Reading is forgiving
// where older or damaged files need it: missing switches, lists and paths
// take defaults, an unknown "match" or "subfolders" word reads as the first
// case, and an unknown "action" word (one a later version wrote) reads as a
// switched-off, manual rule, so nothing runs by itself on a guess; that word
// is kept and written back unchanged until another action is chosen. One
// unreadable condition is dropped and the others kept. The keys of files
// written before conditions existed ("extensions", "nameContains",
// "olderThanDays") are turned into conditions appended to the list and are
// never written back.

#include "RuleCondition.h"
#include "RuleProblem.h"

#include "core/compare/RenameRule.h"
#include "core/platform/PlatformError.h"
#include "core/sync/Schedule.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <optional>

class RuleFacts;

struct OrganizeRule {
    enum class Action { move, copy, trash, rename, tag };
    enum class MatchMode { all, any };
    enum class SubfolderScheme { none, yearMonth, kindGroup };

    static constexpr qint64 currentSchema = 2;

    QUuid id{};
    QString name{};
    bool isEnabled = true;
    bool runsAutomatically = false;
    QString sourcePath{};
    MatchMode match = MatchMode::all;
    QList<RuleCondition> conditions{};
    Action action = Action::move;
    // The "action" word as read when this version does not know it; written
    // back in place of `action` while set.
    std::optional<QString> unknownAction{};
    QString destinationPath{};
    SubfolderScheme subfolders = SubfolderScheme::none;
    std::optional<RenameRule> renameRule{};
    QStringList tagsToAdd{};
    QStringList tagsToRemove{};
    std::optional<QDateTime> automaticSince{};
    std::optional<Schedule> schedule{};

    bool operator==(const OrganizeRule&) const = default;

    QUrl sourceURL() const { return QUrl::fromLocalFile(sourcePath); }
    QUrl destinationURL() const { return QUrl::fromLocalFile(destinationPath); }
    bool needsDestination() const { return action == Action::move || action == Action::copy; }

    // The conditions that stand for the keys of first-version files, each
    // with a new id: the extensions joined with ", ", a non-empty name
    // fragment, and a modification age in days when one is given.
    static QList<RuleCondition> legacyConditions(const QStringList& extensions, const QString& nameContains,
                                                 std::optional<qint64> olderThanDays);

    // Whether the rule takes the file: it must be settled (see
    // OrganizePlanner::isSettled), then meet all or any of the conditions,
    // tested cheapest first. No conditions take every settled file. The
    // switches and validity play no part.
    bool matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts, double quietPeriod) const;

    // The first problem that makes the rule unusable, or none.
    std::optional<RuleProblem> problem() const;
    bool isValid() const { return !problem(); }

    QJsonObject toJson() const;
    // Fails on a missing or mistyped required key; the error's detail names it.
    static std::expected<OrganizeRule, PlatformError> fromJson(const QJsonValue& json);

    static QString rawValue(Action action);
    static QString rawValue(MatchMode match);
    static QString rawValue(SubfolderScheme scheme);
    static std::optional<Action> actionFromRawValue(const QString& raw);
    static std::optional<MatchMode> matchFromRawValue(const QString& raw);
    static std::optional<SubfolderScheme> subfoldersFromRawValue(const QString& raw);
};
