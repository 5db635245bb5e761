/*
 * Pins down how a rule is read from JSON, written back and judged usable, all in memory. Reading
 * is strict about the id, name and source and about wrongly typed plain values, but lenient about
 * unknown words, unknown keys and unreadable conditions. Old top-level keys become conditions
 * while reading, and writing produces the present form alone. Being readable does not make a rule
 * usable: problem() reports the first obstacle in a fixed order, and isValid() has to agree with
 * it.
 */
#include "core/organize/OrganizeRule.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Field = RuleCondition::Field;
using Action = OrganizeRule::Action;
using Kind = RuleProblem::Kind;

namespace {

// Upper case without braces is the form toJson has to write. QUuid parses either case, so a change
// of case would show up in the golden text and not in the comparison of rules.
const char* const ruleId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const char* const conditionId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Text that does not parse becomes an empty object, which is then rejected for its missing id. A
// new row that is expected to fail must therefore be valid JSON, or it does not test what its
// label says.
QJsonObject ruleObject(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Reports a failed read and hands back a default rule, so the caller can go on without touching an
// empty result. ASSERT_TRUE cannot be used here, because it needs a function that returns void.
OrganizeRule ruleFrom(const char* json)
{
    std::expected<OrganizeRule, PlatformError> rule = OrganizeRule::fromJson(ruleObject(json));
    EXPECT_TRUE(rule) << json;
    return rule ? *rule : OrganizeRule{};
}

TEST(OrganizeRuleTest, goldenJsonRoundTrip)
{
    // The two switches, the match mode and the action differ from what reading falls back to when
    // the key is absent. If fromJson ignored one of these keys, the comparison with the golden
    // text's rule would fail.
    OrganizeRule rule;
    rule.id = QUuid(QString::fromLatin1(ruleId));
    rule.name = u"Invoices"_s;
    rule.isEnabled = false;
    rule.runsAutomatically = true;
    rule.sourcePath = u"/home/u/Downloads"_s;
    rule.match = OrganizeRule::MatchMode::any;
    rule.conditions = {RuleCondition{QUuid(QString::fromLatin1(conditionId)), Field::extensions, u"pdf"_s, 0}};
    rule.action = Action::copy;
    rule.destinationPath = u"/home/u/Invoices"_s;
    rule.subfolders = OrganizeRule::SubfolderScheme::yearMonth;
    rule.renameRule = RenameRule{RenameRule::CaseStyle::lower};
    rule.tagsToAdd = {u"Red"_s};
    rule.tagsToRemove = {};
    rule.automaticSince = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The arguments are weekday, hour and minute, as the golden text shows: 2, 21, 0.
    rule.schedule = Schedule::weekly(2, 21, 0);

    // Compared byte for byte, so the keys stand in the alphabetical order QJsonObject gives them
    // and there is no space between the joined pieces.
    const QByteArray golden =
        R"({"action":"copy","automaticSince":"2024-01-02T03:04:05Z",)"
        R"("conditions":[{"field":"extensions","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","number":0,"text":"pdf"}],)"
        R"("destinationPath":"/home/u/Invoices","id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","isEnabled":false,)"
        R"("match":"any","name":"Invoices","renameRule":{"changeCase":{"_0":"lower"}},"runsAutomatically":true,)"
        R"("schedule":{"weekly":{"hour":21,"minute":0,"weekday":2}},"schema":2,"sourcePath":"/home/u/Downloads",)"
        R"("subfolders":"yearMonth","tagsToAdd":["Red"],"tagsToRemove":[]})";
    EXPECT_EQ(QJsonDocument(rule.toJson()).toJson(QJsonDocument::Compact), golden);
    // fromJson returns an expected, which equals a rule only when it holds a value; a read error
    // fails here too.
    EXPECT_EQ(OrganizeRule::fromJson(QJsonDocument::fromJson(golden).object()), rule);

    // Optional keys are left out when absent; "schema" is written even when
    // the rule was read without it.
    const OrganizeRule least = ruleFrom(R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s"})");
    const QJsonObject written = least.toJson();
    EXPECT_EQ(written.value(u"schema"_s).toInteger(), 2);
    // The first three keys are optional parts of the present form. The last three belong to the
    // first version and must not come back in written files.
    for (const char* key : {"renameRule", "automaticSince", "schedule", "extensions", "nameContains", "olderThanDays"})
        EXPECT_FALSE(written.contains(QLatin1StringView(key))) << key;
}

TEST(OrganizeRuleTest, readingDefaultsAndFailures)
{
    const OrganizeRule least = ruleFrom(R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s"})");
    EXPECT_TRUE(least.isEnabled);
    EXPECT_FALSE(least.runsAutomatically);
    EXPECT_EQ(least.action, Action::move);
    EXPECT_EQ(least.match, OrganizeRule::MatchMode::all);
    EXPECT_TRUE(least.conditions.isEmpty());
    EXPECT_EQ(least.destinationPath, QString());
    // The rule reads without error, yet its default action is move and it has nowhere to move
    // files to.
    EXPECT_EQ(least.problem(), RuleProblem::of(Kind::noDestination));

    struct Case {
        const char* what;
        const char* json;
        bool readable;
    };
    // The rows draw the line between a failed read and a default. A switch given as text or a date
    // that cannot be parsed rejects the whole rule, while null for an optional key counts as
    // absent. A schedule or rename rule of unknown shape and "conditions" that is not an array are
    // tolerated as well, so the rest of the rule stays readable.
    const Case cases[] = {
        {"no id", R"({"name":"n","sourcePath":"/s"})", false},
        {"malformed id", R"({"id":"x","name":"n","sourcePath":"/s"})", false},
        {"no name", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","sourcePath":"/s"})", false},
        {"no source", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n"})", false},
        {"switch as text", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","isEnabled":"yes"})", false},
        {"tags not strings", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","tagsToAdd":[1]})", false},
        {"destination a number", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","destinationPath":3})", false},
        {"bad date", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","automaticSince":"soon"})", false},
        {"legacy days as text", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","olderThanDays":"7"})", false},
        {"null optionals", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","automaticSince":null,"schedule":null,"renameRule":null})", true},
        {"unreadable schedule and rename rule", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","schedule":{"hourly":{}},"renameRule":{"a":1,"b":2}})", true},
        {"conditions not an array", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","conditions":{}})", true},
        {"unknown keys", R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","colour":"red"})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrganizeRule::fromJson(ruleObject(c.json)).has_value(), c.readable) << c.what;
}

TEST(OrganizeRuleTest, unknownWordsAndLenientConditions)
{
    // A later version's action must not run as a move: it loads switched off.
    const OrganizeRule archive = ruleFrom(
        R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","action":"archive",)"
        R"("isEnabled":true,"runsAutomatically":true,"match":"most","subfolders":"byWeek"})");
    // Move takes the place of the unknown word, which is why both switches must be off although
    // the JSON sets them to true.
    EXPECT_EQ(archive.action, Action::move);
    EXPECT_FALSE(archive.isEnabled);
    EXPECT_FALSE(archive.runsAutomatically);
    // Unknown words for the match mode and the subfolders fall back to the same values as missing
    // keys.
    EXPECT_EQ(archive.match, OrganizeRule::MatchMode::all);
    EXPECT_EQ(archive.subfolders, OrganizeRule::SubfolderScheme::none);

    // The counterpart with a known action: the automatic switch stays as written and the missing
    // isEnabled reads as true, so the switching off above comes from the unknown word.
    const OrganizeRule known = ruleFrom(R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s",)"
                                        R"("action":"trash","runsAutomatically":true})");
    EXPECT_EQ(known.action, Action::trash);
    EXPECT_TRUE(known.isEnabled);
    EXPECT_TRUE(known.runsAutomatically);

    const OrganizeRule lenient = ruleFrom(
        R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","conditions":[)"
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"kind","text":"image","number":0},)"
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"colour","text":"red","number":0},)"
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"hasTag","text":"Red","number":0}]})");
    // Three conditions are read and two remain: the one with the unknown field "colour" is
    // dropped, and the others keep their order. All three share one id, so reading does not reject
    // or merge duplicates.
    ASSERT_EQ(lenient.conditions.size(), 2);
    EXPECT_EQ(lenient.conditions[0].field, Field::kind);
    EXPECT_EQ(lenient.conditions[1].field, Field::hasTag);
}

TEST(OrganizeRuleTest, legacyKeysBecomeConditions)
{
    const OrganizeRule legacy = ruleFrom(
        R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","extensions":["pdf","txt"],)"
        R"("nameContains":"","olderThanDays":7,"conditions":[)"
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"hasTag","text":"Red","number":0}]})");
    // The rule's own conditions come first, then those made from old keys, extensions before age.
    // The extension array is joined with a comma and a space into the text a user could have
    // typed.
    ASSERT_EQ(legacy.conditions.size(), 3);
    EXPECT_EQ(legacy.conditions[0].field, Field::hasTag);
    EXPECT_EQ(legacy.conditions[1].field, Field::extensions);
    EXPECT_EQ(legacy.conditions[1].text, u"pdf, txt"_s);
    EXPECT_EQ(legacy.conditions[2].field, Field::modifiedOlderThan);
    EXPECT_EQ(legacy.conditions[2].number, 7);
    // Each converted condition gets an id of its own.
    EXPECT_NE(legacy.conditions[1].id, legacy.conditions[2].id);

    const QJsonObject written = legacy.toJson();
    EXPECT_FALSE(written.contains(u"extensions"_s));
    EXPECT_FALSE(written.contains(u"olderThanDays"_s));
    EXPECT_EQ(written.value(u"conditions"_s).toArray().size(), 3);
    // With the old keys gone from the written form, reading it again must not add the converted
    // conditions a second time.
    EXPECT_EQ(OrganizeRule::fromJson(written), legacy);

    // A blank fragment and 0 days still become conditions, with the text untrimmed, although
    // neither is usable. Dropping them would leave a rule that matches all its conditions with
    // fewer of them, and so with more files; kept, they can be reported as a problem.
    const QList<RuleCondition> made = OrganizeRule::legacyConditions({}, u" "_s, 0);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0].field, Field::nameContains);
    EXPECT_EQ(made[0].text, u" "_s);
    EXPECT_EQ(made[1].number, 0);
}

// The order of the checks is part of what is tested: source first, then conditions, then whatever
// the action needs. Rows with several faults at once tell which one wins.
TEST(OrganizeRuleTest, validation)
{
    // Conditions, tags and the rename rule stay at their defaults, so a case adds just the part it
    // is about.
    auto rule = [](Action action, const QString& source, const QString& destination) {
        OrganizeRule made;
        made.id = QUuid::createUuid();
        made.sourcePath = source;
        made.action = action;
        made.destinationPath = destination;
        return made;
    };
    // Kind words are compared exactly, and the capital letter makes this condition unusable.
    const RuleCondition unusable = RuleCondition::make(Field::kind, u"Image"_s, 0);

    struct Case {
        const char* what;
        OrganizeRule rule;
        // Empty when the rule is expected to be valid.
        std::optional<RuleProblem> problem;
    };
    OrganizeRule emptySourceBadCondition = rule(Action::move, {}, {});
    emptySourceBadCondition.conditions = {unusable};
    // The usable condition stands first, so the check has to go on past it. The problem then names
    // the field of the one that failed.
    OrganizeRule badConditionNoDestination = rule(Action::move, u"/s"_s, {});
    badConditionNoDestination.conditions = {RuleCondition::make(Field::extensions, u"pdf"_s, 0), unusable};
    OrganizeRule removesOneTag = rule(Action::tag, u"/s"_s, {});
    removesOneTag.tagsToRemove = {u"Red"_s};
    // One entry is enough for a tag rule: the lists are checked for being empty, not for what the
    // names contain.
    OrganizeRule emptyTagName = rule(Action::tag, u"/s"_s, {});
    emptyTagName.tagsToAdd = {QString()};
    OrganizeRule emptyAffix = rule(Action::rename, u"/s"_s, {});
    emptyAffix.renameRule = RenameRule{RenameRule::Affix{}};
    OrganizeRule emptyFind = rule(Action::rename, u"/s"_s, {});
    emptyFind.renameRule = RenameRule{RenameRule::Replace{{}, u"x"_s, false, false}};
    // Numbering changes a name even with its default settings, unlike an affix or a replacement
    // without text.
    OrganizeRule numbering = rule(Action::rename, u"/s"_s, {});
    numbering.renameRule = RenameRule{RenameRule::Number{}};
    OrganizeRule suffix = rule(Action::rename, u"/s"_s, {});
    suffix.renameRule = RenameRule{RenameRule::Affix{{}, u"-old"_s}};

    // Folders are compared after cleaning the path: "/s/b/../a" becomes "/s/a", which is the
    // source. A folder below the source is a different path and allowed. The source itself is not
    // trimmed, so two spaces count as a path.
    const Case cases[] = {
        {"empty source first", emptySourceBadCondition, RuleProblem::of(Kind::noSource)},
        {"blank source is a source", rule(Action::trash, u"  "_s, {}), std::nullopt},
        {"condition before destination", badConditionNoDestination, RuleProblem::invalidCondition(Field::kind)},
        {"no destination", rule(Action::copy, u"/s"_s, {}), RuleProblem::of(Kind::noDestination)},
        {"trailing slash", rule(Action::move, u"/s/a"_s, u"/s/a/"_s), RuleProblem::of(Kind::destinationIsSource)},
        {"dot component", rule(Action::copy, u"/s/a"_s, u"/s/./a"_s), RuleProblem::of(Kind::destinationIsSource)},
        {"dot-dot component", rule(Action::move, u"/s/a"_s, u"/s/b/../a"_s), RuleProblem::of(Kind::destinationIsSource)},
        {"inside the source", rule(Action::move, u"/s/a"_s, u"/s/a/sorted"_s), std::nullopt},
        {"trash needs nothing", rule(Action::trash, u"/s"_s, {}), std::nullopt},
        {"tag with nothing", rule(Action::tag, u"/s"_s, {}), RuleProblem::of(Kind::noTags)},
        {"tag removing one", removesOneTag, std::nullopt},
        {"tag with an empty name", emptyTagName, std::nullopt},
        {"rename without a rule", rule(Action::rename, u"/s"_s, {}), RuleProblem::of(Kind::noRename)},
        {"rename with an empty affix", emptyAffix, RuleProblem::of(Kind::noRename)},
        {"rename with an empty find", emptyFind, RuleProblem::of(Kind::noRename)},
        {"rename numbering", numbering, std::nullopt},
        {"rename with a suffix", suffix, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.problem(), c.problem) << c.what;
        EXPECT_EQ(c.rule.isValid(), !c.problem) << c.what;
    }
}

} // namespace
