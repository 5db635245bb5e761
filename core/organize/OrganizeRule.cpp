/*
 * Turns organize rules into JSON objects and back, and decides whether a rule is complete enough
 * to use. Reading goes through small helpers that treat null as absent and build an error naming
 * the key; fromJson() stops at the first such error and otherwise fills a default rule field by
 * field. Enum words are written by the rawValue() switches and read back by searching those same
 * switches, so the two directions cannot drift apart. problem() looks at the finished values, so a
 * rule can load without error and still be unusable.
 */
#include "OrganizeRule.h"

#include "core/platform/JsonStore.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// `what` finishes the sentence after the quoted key: "id" with "is missing" gives: Organize rule:
// the key "id" is missing. It is read as Latin-1, so keep it to plain characters.
PlatformError ruleKeyError(const QString& key, const char* what)
{
    return PlatformError::format(u"Organize rule: the key \"%1\" %2."_s.arg(key, QLatin1StringView(what)));
}

// A present, non-null value; null counts as absent.
std::optional<QJsonValue> ruleValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // value() gives Undefined for a key that is not there, so the two tests together cover a
    // missing key and an explicit null.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// An empty string passes here; only absence, null and another type fail. An empty source path is
// caught later by problem().
std::expected<QString, PlatformError> ruleRequiredString(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = ruleValue(object, key);
    if (!value)
        return std::unexpected(ruleKeyError(key, "is missing"));
    if (!value->isString())
        return std::unexpected(ruleKeyError(key, "is not a string"));
    return value->toString();
}

// Absence gives an empty string, but a value of another type is still an error, so a damaged key
// is not silently read as its default.
std::expected<QString, PlatformError> ruleString(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = ruleValue(object, key);
    if (!value)
        return QString();
    if (!value->isString())
        return std::unexpected(ruleKeyError(key, "is not a string"));
    return value->toString();
}

// `fallback` stands in for an absent or null key only. A number or the string "true" is an error,
// because isBool() accepts nothing but a JSON Boolean.
std::expected<bool, PlatformError> ruleBool(const QJsonObject& object, const QString& key, bool fallback)
{
    const std::optional<QJsonValue> value = ruleValue(object, key);
    if (!value)
        return fallback;
    if (!value->isBool())
        return std::unexpected(ruleKeyError(key, "is not a Boolean"));
    return value->toBool();
}

// All or nothing: a single element that is not a string, as in ["a", 1], fails the list, and
// fromJson() with it.
std::expected<QStringList, PlatformError> ruleStrings(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonValue> value = ruleValue(object, key);
    if (!value)
        return QStringList();
    if (!value->isArray())
        return std::unexpected(ruleKeyError(key, "is not a list of strings"));
    QStringList out;
    for (const QJsonValue& element : value->toArray()) {
        if (!element.isString())
            return std::unexpected(ruleKeyError(key, "is not a list of strings"));
        out.append(element.toString());
    }
    return out;
}

QJsonArray ruleStringArray(const QStringList& strings)
{
    QJsonArray array;
    for (const QString& text : strings)
        array.append(text);
    return array;
}

// Tells a rename that could change a name from one that leaves each name as it is. A replacement
// needs a text to find, while its replacement text may be empty; an affix needs a prefix or a
// suffix, not both.
bool ruleRenameDoesSomething(const RenameRule& rule)
{
    if (const auto* replace = std::get_if<RenameRule::Replace>(&rule.value))
        return !replace->find.isEmpty();
    if (const auto* affix = std::get_if<RenameRule::Affix>(&rule.value))
        return !affix->prefix.isEmpty() || !affix->suffix.isEmpty();
    return true; // numbering and case changes always act
}

} // namespace

// These words are the file format. Changing one makes rules already saved with it read as an
// unknown action, which switches them off.
QString OrganizeRule::rawValue(Action action)
{
    switch (action) {
    case Action::move: return u"move"_s;
    case Action::copy: return u"copy"_s;
    case Action::trash: return u"trash"_s;
    case Action::rename: return u"rename"_s;
    case Action::tag: return u"tag"_s;
    }
    return {};
}

QString OrganizeRule::rawValue(MatchMode match)
{
    return match == MatchMode::any ? u"any"_s : u"all"_s;
}

QString OrganizeRule::rawValue(SubfolderScheme scheme)
{
    switch (scheme) {
    case SubfolderScheme::none: return u"none"_s;
    case SubfolderScheme::yearMonth: return u"yearMonth"_s;
    case SubfolderScheme::kindGroup: return u"kindGroup"_s;
    }
    return {};
}

// Exact, case-sensitive search: "Move" is not found. A new action has to be added to this list as
// well as to rawValue(), or it would be written but read back as unknown.
std::optional<OrganizeRule::Action> OrganizeRule::actionFromRawValue(const QString& raw)
{
    for (Action action : {Action::move, Action::copy, Action::trash, Action::rename, Action::tag})
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

// An empty word, which toString() gives for a value that is not a string, matches no mode, so
// fromJson() then uses its default.
std::optional<OrganizeRule::MatchMode> OrganizeRule::matchFromRawValue(const QString& raw)
{
    for (MatchMode match : {MatchMode::all, MatchMode::any})
        if (rawValue(match) == raw)
            return match;
    return std::nullopt;
}

// Like the action list, this one must name each scheme that rawValue() can write, or a saved
// scheme would come back as none.
std::optional<OrganizeRule::SubfolderScheme> OrganizeRule::subfoldersFromRawValue(const QString& raw)
{
    for (SubfolderScheme scheme : {SubfolderScheme::none, SubfolderScheme::yearMonth, SubfolderScheme::kindGroup})
        if (rawValue(scheme) == raw)
            return scheme;
    return std::nullopt;
}

// Extensions jpg and png, the fragment "scan" and an age of 30 give three conditions in that
// order. An age of 0 still gives a condition; RuleCondition::isValid() then rejects it, so
// problem() reports the rule instead of the age being lost.
QList<RuleCondition> OrganizeRule::legacyConditions(const QStringList& extensions, const QString& nameContains,
                                                    std::optional<qint64> olderThanDays)
{
    QList<RuleCondition> out;
    // The joined text "jpg, png" is split again at commas and spaces by
    // RuleCondition::extensionList(), so the separator must stay one that it understands.
    if (!extensions.isEmpty())
        out.append(RuleCondition::make(RuleCondition::Field::extensions, extensions.join(u", "_s), 0));
    if (!nameContains.isEmpty())
        out.append(RuleCondition::make(RuleCondition::Field::nameContains, nameContains, 0));
    if (olderThanDays)
        out.append(RuleCondition::make(RuleCondition::Field::modifiedOlderThan, QString(), *olderThanDays));
    return out;
}

// Checks the source first, then the conditions in list order, then what the chosen action needs,
// and reports only the first failure. Fields the action does not use are not checked: a trash rule
// may carry an empty destination. It compares values and does not look at the disk for the
// folders.
std::optional<RuleProblem> OrganizeRule::problem() const
{
    if (sourcePath.isEmpty())
        return RuleProblem::of(RuleProblem::Kind::noSource);
    for (const RuleCondition& condition : conditions)
        if (!condition.isValid())
            return RuleProblem::invalidCondition(condition.field);
    switch (action) {
    case Action::trash:
        return std::nullopt;
    case Action::rename:
        if (!renameRule || !ruleRenameDoesSomething(*renameRule))
            return RuleProblem::of(RuleProblem::Kind::noRename);
        return std::nullopt;
    case Action::tag:
        if (tagsToAdd.isEmpty() && tagsToRemove.isEmpty())
            return RuleProblem::of(RuleProblem::Kind::noTags);
        return std::nullopt;
    case Action::move:
    case Action::copy:
        if (destinationPath.isEmpty())
            return RuleProblem::of(RuleProblem::Kind::noDestination);
        // Both paths are cleaned first, so "/a/b/" and "/a/./b" count as the same folder. This
        // compares text and does not follow symbolic links. The subfolder scheme plays no part in
        // it.
        if (QDir::cleanPath(sourceURL().path()) == QDir::cleanPath(destinationURL().path()))
            return RuleProblem::of(RuleProblem::Kind::destinationIsSource);
        return std::nullopt;
    }
    return std::nullopt;
}

QJsonObject OrganizeRule::toJson() const
{
    QJsonArray conditionArray;
    for (const RuleCondition& condition : conditions)
        conditionArray.append(condition.toJson());
    // A kept unknown word wins over `action`, which fromJson() leaves as move for such a rule.
    // Writing "move" instead would turn a word that was not understood into a real move.
    QJsonObject object{
        {u"schema"_s, currentSchema},
        {u"id"_s, JsonStore::uuidText(id)},
        {u"name"_s, name},
        {u"isEnabled"_s, isEnabled},
        {u"runsAutomatically"_s, runsAutomatically},
        {u"sourcePath"_s, sourcePath},
        {u"match"_s, rawValue(match)},
        {u"conditions"_s, conditionArray},
        {u"action"_s, unknownAction.value_or(rawValue(action))},
        {u"destinationPath"_s, destinationPath},
        {u"subfolders"_s, rawValue(subfolders)},
        {u"tagsToAdd"_s, ruleStringArray(tagsToAdd)},
        {u"tagsToRemove"_s, ruleStringArray(tagsToRemove)},
    };
    // The optional parts are left out when unset instead of being written as null; ruleValue()
    // would read both the same way.
    if (renameRule)
        object.insert(u"renameRule"_s, renameRule->toJson());
    if (automaticSince)
        object.insert(u"automaticSince"_s, JsonStore::isoDate(*automaticSince));
    if (schedule)
        object.insert(u"schedule"_s, schedule->toJson());
    return object;
}

// The id, name and source path are required. "schema" is not consulted: keys of the first version
// are recognised by being present. Nothing is returned from a rule that failed halfway, so a
// caller gets a filled rule or an error.
std::expected<OrganizeRule, PlatformError> OrganizeRule::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::unexpected(PlatformError::format(u"Organize rule: not a JSON object."_s));
    const QJsonObject object = json.toObject();
    OrganizeRule rule;

    const std::expected<QString, PlatformError> idText = ruleRequiredString(object, u"id"_s);
    if (!idText)
        return std::unexpected(idText.error());
    const std::optional<QUuid> id = JsonStore::parseUuid(*idText);
    if (!id)
        return std::unexpected(ruleKeyError(u"id"_s, "is not a UUID"));
    rule.id = *id;

    const auto name = ruleRequiredString(object, u"name"_s);
    if (!name)
        return std::unexpected(name.error());
    rule.name = *name;
    // The defaults differ on purpose of the data: without its key a rule is switched on, but it
    // does not run by itself.
    const auto isEnabled = ruleBool(object, u"isEnabled"_s, true);
    if (!isEnabled)
        return std::unexpected(isEnabled.error());
    rule.isEnabled = *isEnabled;
    const auto runsAutomatically = ruleBool(object, u"runsAutomatically"_s, false);
    if (!runsAutomatically)
        return std::unexpected(runsAutomatically.error());
    rule.runsAutomatically = *runsAutomatically;
    const auto sourcePath = ruleRequiredString(object, u"sourcePath"_s);
    if (!sourcePath)
        return std::unexpected(sourcePath.error());
    rule.sourcePath = *sourcePath;

    if (const std::optional<QJsonValue> match = ruleValue(object, u"match"_s))
        rule.match = matchFromRawValue(match->toString()).value_or(MatchMode::all);

    if (const std::optional<QJsonValue> conditions = ruleValue(object, u"conditions"_s); conditions && conditions->isArray())
        rule.conditions = JsonStore::decodeLenient<RuleCondition>(conditions->toArray(), &RuleCondition::fromJson);

    // Read after "conditions", so what these keys stand for lands at the end of the list. toJson()
    // writes the result under "conditions" alone, so a rule that is saved and read again does not
    // gain the same conditions twice.
    const auto extensions = ruleStrings(object, u"extensions"_s);
    if (!extensions)
        return std::unexpected(extensions.error());
    const auto nameContains = ruleString(object, u"nameContains"_s);
    if (!nameContains)
        return std::unexpected(nameContains.error());
    std::optional<qint64> olderThanDays;
    if (const std::optional<QJsonValue> days = ruleValue(object, u"olderThanDays"_s)) {
        olderThanDays = JsonStore::wholeNumber(*days);
        if (!olderThanDays)
            return std::unexpected(ruleKeyError(u"olderThanDays"_s, "is not a whole number"));
    }
    rule.conditions.append(legacyConditions(*extensions, *nameContains, olderThanDays));

    if (const std::optional<QJsonValue> action = ruleValue(object, u"action"_s)) {
        if (const std::optional<Action> known = actionFromRawValue(action->toString())) {
            rule.action = *known;
        } else {
            // A word this version does not know: never carried out as a
            // move by itself.
            rule.action = Action::move;
            if (action->isString())
                rule.unknownAction = action->toString();
            // This has to come after both switches were read above; set earlier, they would be
            // overwritten by the values in the file.
            rule.isEnabled = false;
            rule.runsAutomatically = false;
        }
    }

    const auto destinationPath = ruleString(object, u"destinationPath"_s);
    if (!destinationPath)
        return std::unexpected(destinationPath.error());
    rule.destinationPath = *destinationPath;

    if (const std::optional<QJsonValue> subfolders = ruleValue(object, u"subfolders"_s))
        rule.subfolders = subfoldersFromRawValue(subfolders->toString()).value_or(SubfolderScheme::none);

    // A rename that cannot be read is dropped and the rule still loads. If its action is rename,
    // problem() then reports noRename.
    if (const std::optional<QJsonValue> renameRule = ruleValue(object, u"renameRule"_s)) {
        std::expected<RenameRule, PlatformError> read = RenameRule::fromJson(*renameRule);
        if (read)
            rule.renameRule = std::move(*read);
    }

    const auto tagsToAdd = ruleStrings(object, u"tagsToAdd"_s);
    if (!tagsToAdd)
        return std::unexpected(tagsToAdd.error());
    rule.tagsToAdd = *tagsToAdd;
    const auto tagsToRemove = ruleStrings(object, u"tagsToRemove"_s);
    if (!tagsToRemove)
        return std::unexpected(tagsToRemove.error());
    rule.tagsToRemove = *tagsToRemove;

    // An unreadable date fails the whole rule, unlike an unreadable rename or schedule. Automatic
    // runs use this date to leave older files alone, so it is not dropped quietly.
    if (const std::optional<QJsonValue> since = ruleValue(object, u"automaticSince"_s)) {
        std::optional<QDateTime> date = since->isString() ? JsonStore::parseIsoDate(since->toString()) : std::nullopt;
        if (!date)
            return std::unexpected(ruleKeyError(u"automaticSince"_s, "is not an ISO 8601 date"));
        rule.automaticSince = *date;
    }

    // An unreadable schedule is dropped and the rest of the rule kept, so the rule loads as one
    // without a schedule.
    if (const std::optional<QJsonValue> schedule = ruleValue(object, u"schedule"_s)) {
        std::expected<Schedule, Schedule::DecodingError> read = Schedule::fromJson(*schedule);
        if (read)
            rule.schedule = *read;
    }
    return rule;
}
