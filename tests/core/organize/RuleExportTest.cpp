/*
 * Exercises the export and import of organize rules and the choice of a free name for an imported
 * one. A fixed rule is written as JSON under one home folder and read back under another, which
 * shows both the exact bytes of the format and what an import carries over or resets. Table-driven
 * cases then cover the path rewriting by itself, the files an import accepts or refuses, and how a
 * taken name gets its suffix. The tests share no state, so they can run in any order.
 */
#include "core/organize/RuleExport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Field = RuleCondition::Field;

namespace {

// The id, the two flags, the date and the schedule all hold values that an import must replace, so
// the reset checks below cannot pass merely because a field was empty from the start.
OrganizeRule exportedRule()
{
    OrganizeRule rule;
    rule.id = QUuid(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_s);
    rule.name = u"Tidy"_s;
    rule.isEnabled = true;
    rule.runsAutomatically = true;
    rule.sourcePath = u"/home/me/Downloads"_s;
    rule.conditions = {RuleCondition{QUuid(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s), Field::extensions, u"pdf"_s, 0}};
    rule.destinationPath = u"/home/me"_s;
    rule.automaticSince = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    rule.schedule = Schedule::daily(21, 0);
    return rule;
}

TEST(RuleExportTest, pathsAgainstTheHomeFolder)
{
    struct Case {
        QString path;
        QString written; // with the home folder /home/me
        QString read;    // that text read back with the home folder /home/you
    };
    // The home folder matches only as whole path components: /home/me2 shares the letters of
    // /home/me but stays as it is. Likewise a tilde expands when it stands alone or before a
    // slash, so ~you/x is left untouched.
    const Case cases[] = {
        {u"/home/me/Downloads"_s, u"~/Downloads"_s, u"/home/you/Downloads"_s},
        {u"/home/me"_s, u"~"_s, u"/home/you"_s},
        {u"/home/me2/Files"_s, u"/home/me2/Files"_s, u"/home/me2/Files"_s},
        {u"/media/disk/Inbox"_s, u"/media/disk/Inbox"_s, u"/media/disk/Inbox"_s},
        {u""_s, u""_s, u""_s},
        {u"~you/x"_s, u"~you/x"_s, u"~you/x"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RuleExport::abbreviated(c.path, u"/home/me"_s), c.written) << c.path.toStdString();
        EXPECT_EQ(RuleExport::expanded(c.written, u"/home/you"_s), c.read) << c.path.toStdString();
    }
}

TEST(RuleExportTest, goldenFileAndImportResets)
{
    const QByteArray bytes = RuleExport::exportRules({exportedRule()}, u"/home/me"_s);
    // The comparison is byte for byte, so indentation, key order and the final newline are part of
    // the format. Values that exportedRule leaves unset, such as "match" and "subfolders", are
    // pinned here too.
    const QByteArray golden = R"({
    "app": "VorelRuduzova",
    "format": 1,
    "rules": [
        {
            "action": "move",
            "automaticSince": "2024-01-02T03:04:05Z",
            "conditions": [
                {
                    "field": "extensions",
                    "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                    "number": 0,
                    "text": "pdf"
                }
            ],
            "destinationPath": "~",
            "id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
            "isEnabled": true,
            "match": "all",
            "name": "Tidy",
            "runsAutomatically": true,
            "schedule": {
                "daily": {
                    "hour": 21,
                    "minute": 0
                }
            },
            "schema": 2,
            "sourcePath": "~/Downloads",
            "subfolders": "none",
            "tagsToAdd": [
            ],
            "tagsToRemove": [
            ]
        }
    ]
}
)";
    EXPECT_EQ(bytes, golden);

    const auto imported = RuleExport::importRules(bytes, u"/home/you"_s);
    // Fatal checks, because the lines below dereference the result and take its first element.
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->size(), 1);
    const OrganizeRule& rule = imported->first();
    const OrganizeRule original = exportedRule();
    // Fresh ids for the rule and its conditions keep an imported copy distinct from the rule it
    // was exported from.
    EXPECT_NE(rule.id, original.id);
    EXPECT_FALSE(rule.isEnabled);
    EXPECT_FALSE(rule.runsAutomatically);
    EXPECT_FALSE(rule.automaticSince);
    EXPECT_FALSE(rule.schedule);
    EXPECT_EQ(rule.sourcePath, u"/home/you/Downloads"_s);
    EXPECT_EQ(rule.destinationPath, u"/home/you"_s);
    ASSERT_EQ(rule.conditions.size(), 1);
    EXPECT_NE(rule.conditions[0].id, original.conditions[0].id);
    EXPECT_EQ(rule.conditions[0].text, u"pdf"_s);
    EXPECT_EQ(rule.name, original.name);
}

TEST(RuleExportTest, readingFiles)
{
    // Holds just an id, a name and a source path, so the accepted case also shows that the other
    // keys may be absent.
    const char* const rule = R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s"})";
    struct Case {
        const char* what;
        QByteArray bytes;
        // Zero differs from none: an empty "rules" array is a valid file with nothing in it.
        std::optional<qsizetype> rules; // none: refused
    };
    // "app" must be present but may name another program, and format 7 is read as well as 1, while
    // a format given as text is refused.
    const Case cases[] = {
        {"another program's file", QByteArray(R"({"app":"Other","format":7,"rules":[)") + rule + "]}", 1},
        {"no app", QByteArray(R"({"format":1,"rules":[)") + rule + "]}", std::nullopt},
        {"format as text", R"({"app":"x","format":"1","rules":[]})", std::nullopt},
        {"no rules", R"({"app":"x","format":1})", std::nullopt},
        {"a rule without a source", R"({"app":"x","format":1,"rules":[{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n"}]})", std::nullopt},
        {"empty rules", R"({"app":"x","format":1,"rules":[]})", 0},
        {"not JSON", "rules", std::nullopt},
        {"an array", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto imported = RuleExport::importRules(c.bytes, u"/home/you"_s);
        EXPECT_EQ(imported.has_value(), c.rules.has_value()) << c.what;
        // Sizes are compared when both sides hold a value, so a mismatch is reported above instead
        // of dereferencing an empty optional.
        if (imported && c.rules) {
            EXPECT_EQ(imported->size(), *c.rules) << c.what;
        }
    }
}

TEST(RuleExportTest, uniqueNames)
{
    // For "Tidy" the plain name, the suffixed name and number 2 are all taken, which leaves "Tidy
    // (imported) 3". Case matters: "tidy" is free although "Tidy" is not.
    const QSet<QString> taken{u"Tidy"_s, u"Tidy (imported)"_s, u"Tidy (imported) 2"_s, u"tidy x"_s};
    struct Case {
        QString name;
        QString unique;
    };
    const Case cases[] = {
        {u"Tidy"_s, u"Tidy (imported) 3"_s},
        {u"Other"_s, u"Other"_s},
        {u"tidy"_s, u"tidy"_s},
        {u"tidy x"_s, u"tidy x (imported)"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleExport::uniqueName(c.name, taken, u" (imported)"_s), c.unique) << c.name.toStdString();
}

} // namespace
