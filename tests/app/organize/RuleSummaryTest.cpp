// The one-line summaries of rules and conditions, and the built-in templates,
// in English and in a translated interface language.
#include "app/localization/Localization.h"
#include "app/organize/KindGroupTitle.h"
#include "app/organize/RuleSummary.h"
#include "app/organize/RuleTemplates.h"

#include "core/localization/Localizer.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Field = RuleCondition::Field;
using Action = OrganizeRule::Action;
using Scheme = OrganizeRule::SubfolderScheme;

// Number defaults to 0, so conditions judged by their text leave it out, while the size and age
// ones pass an empty text and give the number.
RuleCondition condition(Field field, const QString& text, qint64 number = 0)
{
    return RuleCondition::make(field, text, number);
}

// The source is fixed to Downloads in the home folder, which is why the expected summaries of
// these rules say "in ~/Downloads". Each call makes a new id, and fields not named here keep the
// defaults of OrganizeRule.
OrganizeRule rule(const QList<RuleCondition>& conditions, OrganizeRule::MatchMode match, Action action,
                  const QString& destination, Scheme subfolders)
{
    OrganizeRule made;
    made.id = QUuid::createUuid();
    made.sourcePath = AppPaths::home() + u"/Downloads"_s;
    made.conditions = conditions;
    made.match = match;
    made.action = action;
    made.destinationPath = destination;
    made.subfolders = subfolders;
    return made;
}

TEST(RuleSummary, EveryConditionField)
{
    struct Case {
        RuleCondition condition{};
        QString expected{};
    };
    // Extension lists are split at commas, semicolons and spaces, put in lower case and given one
    // leading dot each: "JPG, .png;  tiff" becomes ".jpg .png .tiff", and " , " holds no
    // extension, so its summary is empty. A name text keeps its outer spaces, because they are
    // part of what is searched for. Kind values are matched by case, so "image" has a title and
    // "Image" falls back to "?".
    const Case cases[] = {
        {condition(Field::extensions, u"JPG, .png;  tiff"_s), u".jpg .png .tiff"_s},
        {condition(Field::extensions, u" , "_s), u""_s},
        {condition(Field::nameContains, u" invoice "_s), u"name contains “ invoice ”"_s},
        {condition(Field::nameMatches, u"^IMG_\\d+"_s), u"name matches /^IMG_\\d+/"_s},
        {condition(Field::kind, u"image"_s), u"Images"_s},
        {condition(Field::kind, u"Image"_s), u"?"_s},
        {condition(Field::largerThan, {}, 1500), u"larger than 1500 MB"_s},
        {condition(Field::smallerThan, {}, 2), u"smaller than 2 MB"_s},
        {condition(Field::modifiedOlderThan, {}, 30), u"older than 30 days"_s},
        {condition(Field::addedOlderThan, {}, 7), u"added more than 7 days ago"_s},
        {condition(Field::hasTag, u"Red"_s), u"tagged “Red”"_s},
        {condition(Field::downloadedFrom, u"example.com"_s), u"downloaded from example.com"_s},
    };
    // The field's raw value is added to a failure, since the expected text alone may not tell
    // which condition broke.
    for (const Case& c : cases)
        EXPECT_EQ(RuleSummary::summary(c.condition), c.expected) << RuleCondition::rawValue(c.condition.field).toStdString();
}

TEST(RuleSummary, Rules)
{
    const QString home = AppPaths::home();
    const auto any = OrganizeRule::MatchMode::any;
    const auto all = OrganizeRule::MatchMode::all;
    // The same kind of list is joined by "and" under all and by "or" under any, so one list is
    // kept for each way of matching.
    const QList<RuleCondition> kindAndSize{condition(Field::kind, u"image"_s), condition(Field::largerThan, {}, 5)};
    const QList<RuleCondition> extensionsOrName{condition(Field::extensions, u"pdf, docx"_s),
                                                condition(Field::nameContains, u"invoice"_s)};
    struct Case {
        const char* what = nullptr;
        OrganizeRule rule{};
        QString expected{};
    };
    // A summary reads conditions, source, action, destination, then the subfolder scheme after " /
    // ". Without conditions it says "all files" whether the mode is any or all. Trash and tag
    // rules print neither a destination nor a scheme even when the rule holds one, as "/x" with
    // kindGroup shows. Paths in the home folder are shortened to "~", while "/srv/archive" stays
    // whole.
    const Case cases[] = {
        {"move by year and month", rule(kindAndSize, all, Action::move, home + u"/Pictures"_s, Scheme::yearMonth),
         u"Images and larger than 5 MB in ~/Downloads → move to ~/Pictures / year/month"_s},
        {"no conditions, any", rule({}, any, Action::trash, {}, Scheme::none), u"all files in ~/Downloads → move to Trash"_s},
        {"any of two", rule(extensionsOrName, any, Action::rename, {}, Scheme::none),
         u".pdf .docx or name contains “invoice” in ~/Downloads → rename"_s},
        {"move by kind", rule({}, all, Action::move, home + u"/Documents/Sorted Downloads"_s, Scheme::kindGroup),
         u"all files in ~/Downloads → move to ~/Documents/Sorted Downloads / by kind"_s},
        {"copy by kind", rule({}, all, Action::copy, home + u"/Documents/Sorted Downloads"_s, Scheme::kindGroup),
         u"all files in ~/Downloads → copy to ~/Documents/Sorted Downloads / by kind"_s},
        {"trash with a destination and a scheme", rule({}, all, Action::trash, home + u"/x"_s, Scheme::kindGroup),
         u"all files in ~/Downloads → move to Trash"_s},
        {"tags", rule({}, all, Action::tag, {}, Scheme::yearMonth), u"all files in ~/Downloads → change tags"_s},
        {"outside the home folder", rule({}, all, Action::copy, u"/srv/archive"_s, Scheme::none),
         u"all files in ~/Downloads → copy to /srv/archive"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleSummary::summary(c.rule), c.expected) << c.what;
}

TEST(RuleTemplates, TheFiveTemplates)
{
    const QList<RuleTemplates::Template> templates = RuleTemplates::all();
    // Conditions and numbers are parallel lists: entry n of numbers belongs to entry n of
    // conditions. Both need the same length, because the comparison below walks them with one
    // index.
    struct Expected {
        QString name{};
        QString source{};
        OrganizeRule::MatchMode match = OrganizeRule::MatchMode::all;
        QList<std::pair<Field, QString>> conditions{};
        QList<qint64> numbers{};
        Action action = Action::move;
        QString destination{};
        Scheme subfolders = Scheme::none;
    };
    const QString downloads = AppPaths::downloads();
    // The order of templates and of the conditions in each is part of what is checked, as both are
    // compared by index. An age condition has an empty text and its days in the number: the
    // installers' {0, 30} means 0 for the kind and 30 days for addedOlderThan.
    const QList<Expected> expected{
        {u"Clear out old installers"_s, downloads, OrganizeRule::MatchMode::all,
         {{Field::kind, u"installer"_s}, {Field::addedOlderThan, u""_s}}, {0, 30}, Action::trash, u""_s, Scheme::none},
        {u"Sort downloaded pictures"_s, downloads, OrganizeRule::MatchMode::all, {{Field::kind, u"image"_s}}, {0},
         Action::move, AppPaths::pictures() + u"/Downloaded Pictures"_s, Scheme::yearMonth},
        {u"Collect screenshots"_s, AppPaths::desktop(), OrganizeRule::MatchMode::all, {{Field::kind, u"screenshot"_s}},
         {0}, Action::move, AppPaths::pictures() + u"/Screenshots"_s, Scheme::yearMonth},
        {u"Put away archives"_s, downloads, OrganizeRule::MatchMode::all,
         {{Field::kind, u"archive"_s}, {Field::addedOlderThan, u""_s}}, {0, 14}, Action::move,
         downloads + u"/Archives"_s, Scheme::none},
        {u"Sort downloads into folders by kind"_s, downloads, OrganizeRule::MatchMode::any,
         {{Field::kind, u"image"_s}, {Field::kind, u"video"_s}, {Field::kind, u"audio"_s}, {Field::kind, u"document"_s}},
         {0, 0, 0, 0}, Action::move, AppPaths::documents() + u"/Sorted Downloads"_s, Scheme::kindGroup},
    };
    // A wrong count ends the test here, before the loop indexes into templates.
    ASSERT_EQ(templates.size(), expected.size());
    for (qsizetype index = 0; index < expected.size(); ++index) {
        const Expected& want = expected[index];
        SCOPED_TRACE(want.name.toStdString());
        EXPECT_EQ(templates[index].name, want.name);
        // The rule is made twice from one template, because each call has to give a new id; with a
        // shared id, two rules added from the same template could not be told apart.
        const OrganizeRule made = templates[index].rule();
        const OrganizeRule again = templates[index].rule();
        EXPECT_NE(made.id, again.id);
        EXPECT_FALSE(made.id.isNull());
        EXPECT_EQ(made.name, want.name);
        // A rule from a template starts switched off and not automatic, so adding one moves or
        // trashes nothing until it is turned on.
        EXPECT_FALSE(made.isEnabled);
        EXPECT_FALSE(made.runsAutomatically);
        EXPECT_EQ(made.sourcePath, want.source);
        EXPECT_EQ(made.match, want.match);
        // This also ends the test on a mismatch, since the loop below reads made.conditions at
        // each index of the expected list.
        ASSERT_EQ(made.conditions.size(), want.conditions.size());
        for (qsizetype at = 0; at < want.conditions.size(); ++at) {
            EXPECT_EQ(made.conditions[at].field, want.conditions[at].first);
            EXPECT_EQ(made.conditions[at].text, want.conditions[at].second);
            EXPECT_EQ(made.conditions[at].number, want.numbers[at]);
        }
        EXPECT_EQ(made.action, want.action);
        EXPECT_EQ(made.destinationPath, want.destination);
        EXPECT_EQ(made.subfolders, want.subfolders);
        // All three have to be unset; one that is set makes the whole expression true and fails
        // the check.
        EXPECT_FALSE(made.renameRule || made.automaticSince || made.schedule);
        EXPECT_TRUE(made.tagsToAdd.isEmpty() && made.tagsToRemove.isEmpty());
        // On failure the message shows 1 or 0 for whether problem() returned something, not the
        // problem itself.
        EXPECT_TRUE(made.isValid()) << made.problem().has_value();
        // Making a rule must not create its destination folder. The trash template has no
        // destination, so a path that is not expected to exist takes its place in the check.
        EXPECT_FALSE(QFileInfo::exists(want.destination.isEmpty() ? u"/nonexistent"_s : want.destination));
    }
}

// A translated interface: looked-up parts change, extension lists, " / " and paths do not.
TEST(RuleSummary, InATranslatedLanguage)
{
    // The scratch folder serves as a resource root with one folder for each language: the real
    // English strings and a small pack for the made-up language "xx".
    const QString resources = TestHome::makeScratchFolder(u"resources"_s);
    QDir().mkpath(resources + u"/en"_s);
    QDir().mkpath(resources + u"/xx"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOREL_SOURCE_DIR "/app/localization/translations/en/Localizable.strings"),
                            resources + u"/en/Localizable.strings"_s));
    QFile pack(resources + u"/xx/Localizable.strings"_s);
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    // The numbered placeholders let a translation reorder its arguments: 1 is the conditions, 2
    // the source and 3 the destination, so the German verb can follow the destination. The English
    // key with plain "%@" takes the same three in order.
    pack.write(R"("Images" = "Bilder";
" or " = " oder ";
"all files" = "alle Dateien";
"name contains “%@”" = "Name enthält „%@“";
"%@ in %@ → move to %@" = "%1$@ in %2$@ → nach %3$@ bewegen";
"by kind" = "nach Art";
"Put away archives" = "Archive wegräumen";
"Archives" = "Archive";
)");
    // Closing writes the buffered text to disk, which has to happen before the strings are looked
    // up.
    pack.close();
    // The root and the language preference are set before the reset, so what is loaded after it
    // comes from the scratch folder in "xx". The last call routes the lookups of the core code
    // through the same strings.
    Localization::setResourceRoot(resources);
    UserDefaults::standard().setString(QString::fromUtf16(Localization::preferenceKey), u"xx"_s);
    Localization::resetForTesting();
    Localization::installAsCoreLookup();

    const QString home = AppPaths::home();
    // Three conditions under any show each part: "pdf" stays ".pdf", the name condition uses the
    // translated pattern with its own quotes, and the kind goes through "Images" to "Bilder". "
    // oder " joins them.
    const OrganizeRule anyRule = rule({condition(Field::extensions, u"pdf"_s), condition(Field::nameContains, u"a"_s),
                                       condition(Field::kind, u"image"_s)},
                                      OrganizeRule::MatchMode::any, Action::move, home + u"/Sorted"_s, Scheme::kindGroup);
    EXPECT_EQ(RuleSummary::summary(anyRule),
              u".pdf oder Name enthält „a“ oder Bilder in ~/Downloads → nach ~/Sorted bewegen / nach Art"_s);
    // A destination that is the home folder itself becomes a bare "~".
    EXPECT_EQ(RuleSummary::summary(rule({}, OrganizeRule::MatchMode::all, Action::move, home, Scheme::none)),
              u"alle Dateien in ~/Downloads → nach ~ bewegen"_s);
    EXPECT_EQ(KindGroup::title(KindGroup::Group::image), u"Bilder"_s);
    // Templates are fetched after the language change, so their names and folder names are the
    // translated ones.
    const QList<RuleTemplates::Template> templates = RuleTemplates::all();
    ASSERT_EQ(templates.size(), 5);
    // Index 3 is the archives template, in the order TheFiveTemplates checks. Its folder name is
    // translated too, so the rule points at "Archive" in Downloads rather than "Archives".
    EXPECT_EQ(templates[3].name, u"Archive wegräumen"_s);
    EXPECT_EQ(templates[3].rule().destinationPath, AppPaths::downloads() + u"/Archive"_s);

    // The lookup and the resource root hold for the whole process, so they are taken back here;
    // later tests would otherwise keep reading the scratch pack.
    Localizer::setLookup(nullptr);
    Localization::resetForTesting();
    Localization::setResourceRoot({});
}

} // namespace
