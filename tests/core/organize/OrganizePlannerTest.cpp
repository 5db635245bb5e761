/*
 * Checks how OrganizePlanner picks files for rules and plans where they go, without carrying out a
 * move or deletion. Most tests fill a scratch folder, build rules with ruleOn and compare the
 * result of matchingItems or plan. In plan, rules on one folder work through its files in list
 * order, and the first match claims a file; later rules only report it as claimed. Time is passed
 * in as a value: files are either aged back from plannerNow or made now and looked at an hour
 * later. Destinations and transfer plans are checked at the end.
 */
#include "core/organize/OrganizePlanner.h"
#include "core/organize/RuleFacts.h"

#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FileItem.h"
#include "core/filemodel/FinderTags.h"

#include "tests/support/TestFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;
using Field = RuleCondition::Field;
using Action = OrganizeRule::Action;

namespace {

// Counts origin questions, to show which conditions ran.
class CountingFacts : public RuleFacts {
public:
    // Mutable because the overridden question is const but has to count its calls.
    mutable int originQuestions = 0;
    QSet<QString> screenshots;
    // Each file gets the same origin, so a condition on example.com holds for all of them and only
    // the count shows which were asked.
    QStringList downloadOrigins(const QUrl&) const override
    {
        ++originQuestions;
        return {u"https://example.com/x"_s};
    }
    bool isScreenshot(const QUrl& file) const override { return screenshots.contains(file.fileName()); }
};

// A fixed time makes file ages exact, which the test at the ten second limit needs.
const QDateTime plannerNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// A file whose modification time is `age` seconds before plannerNow.
void makeAged(const QByteArray& path, double age)
{
    writeFile(path, "x");
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(plannerNow.addMSecs(qint64(-age * 1000)), QFileDevice::FileModificationTime));
}

// The random id is what tells rules apart, as they all share one name. Trash is the default
// because it needs no destination, and planning does not carry it out.
OrganizeRule ruleOn(const QByteArray& folder, const QList<RuleCondition>& conditions, Action action = Action::trash)
{
    OrganizeRule rule;
    rule.id = QUuid::createUuid();
    rule.name = u"rule"_s;
    rule.sourcePath = QString::fromLocal8Bit(folder);
    rule.conditions = conditions;
    rule.action = action;
    return rule;
}

// Sorted, so comparisons do not depend on the order of the listing. A test about order has to
// compare the records themselves.
QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& item : items)
        out.append(item.name);
    out.sort();
    return out;
}

RuleCondition pdfs()
{
    return RuleCondition::make(Field::extensions, u"pdf"_s, 0);
}

TEST(OrganizePlannerTest, settledFiles)
{
    const QByteArray folder = scratch("settled");
    struct Case {
        const char* name;
        double age;
        bool taken;
    };
    // The limit itself counts as quiet: 10.0 seconds is taken and 9.9 is not. The endings of
    // unfinished downloads keep a file back at any age and in any case, as .CRDOWNLOAD shows,
    // while a double ending such as .tar.gz does no harm.
    const Case cases[] = {
        {"young.txt", 9.9, false},
        {"quiet.txt", 10.0, true},
        {"movie.CRDOWNLOAD", 100, false},
        {"a.part", 100, false},
        {"b.tmp", 100, false},
        {"archive.tar.gz", 100, true},
        {"README", 100, true},
    };
    for (const Case& c : cases)
        makeAged(folder + "/" + c.name, c.age);
    // The folder and the link are not in the expected names, so both must be left out, although
    // the link points to README, which is taken itself.
    ASSERT_EQ(::mkdir(QByteArray(folder + "/Folder").constData(), 0755), 0);
    ASSERT_EQ(::symlink("README", QByteArray(folder + "/link").constData()), 0);

    // With no conditions the rule accepts everything, so whatever is missing was held back for not
    // being settled.
    const OrganizeRule everything = ruleOn(folder, {});
    QStringList expected;
    for (const Case& c : cases)
        if (c.taken)
            expected.append(QString::fromLatin1(c.name));
    expected.sort();
    EXPECT_EQ(names(OrganizePlanner::matchingItems(everything, plannerNow, nullptr)), expected);

    // Kinds and states the listing cannot easily produce.
    FileItem item;
    // One item serves all rows. The address stays the same while the name changes, so the rows
    // with another name are decided by the name field.
    item.url = QUrl::fromLocalFile(u"/x/a.rtfd"_s);
    item.name = u"a.rtfd"_s;
    struct KindCase {
        ItemKind kind;
        CloudState cloud;
        QString name;
        bool settled;
    };
    // The prefix of the temporary rename names is compared with its case: .vorel-rename-A is held
    // back and .Vorel-x is not. Of the two cloud states, the file that is only in the cloud waits
    // and the downloaded one is taken.
    const KindCase kinds[] = {
        {ItemKind::package, CloudState::none, u"a.rtfd"_s, true},
        {ItemKind::application, CloudState::none, u"a.rtfd"_s, false},
        {ItemKind::file, CloudState::cloudOnly, u"a.rtfd"_s, false},
        {ItemKind::file, CloudState::downloaded, u"a.rtfd"_s, true},
        {ItemKind::file, CloudState::none, u".vorel-rename-A"_s, false},
        {ItemKind::file, CloudState::none, u".Vorel-x"_s, true},
    };
    for (const KindCase& k : kinds) {
        item.kind = k.kind;
        item.cloudState = k.cloud;
        item.name = k.name;
        EXPECT_EQ(OrganizePlanner::isSettled(item, plannerNow, OrganizePlanner::quietPeriod), k.settled)
            << k.name.toStdString();
    }
}

TEST(OrganizePlannerTest, rulesOfOneFolderClaimInListOrder)
{
    const QByteArray folder = scratch("claims");
    for (const char* name : {"a.pdf", "b.txt", "c.pdf"})
        makeAged(folder + "/" + name, 100);
    const QByteArray other = scratch("claims-other");
    makeAged(other + "/d.pdf", 100);

    // The same folder is spelled with and without a trailing slash. Both rules must still land in
    // one group, or the lower one would take a.pdf a second time.
    OrganizeRule upper = ruleOn(folder, {pdfs()});
    OrganizeRule lower = ruleOn(folder + "/", {RuleCondition::make(Field::nameContains, u"a"_s, 0)});
    OrganizeRule elsewhere = ruleOn(other, {pdfs()});
    // The next three rules must leave no entry in the plan: one for a folder that does not exist,
    // one switched off and one whose condition value is not valid.
    OrganizeRule gone = ruleOn(other + "/missing", {});
    OrganizeRule off = ruleOn(folder + "/.", {});
    off.isEnabled = false;
    OrganizeRule invalid = ruleOn(folder, {RuleCondition::make(Field::kind, u"Image"_s, 0)});

    const QList<RuleMatch> all =
        OrganizePlanner::plan({off, upper, invalid, lower, gone, elsewhere}, std::nullopt, false, plannerNow, nullptr);
    // Six rules go in and three come out. A rule whose files were all claimed still gets its
    // entry, so the result can say why it takes nothing.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].rule.id, upper.id);
    EXPECT_EQ(names(all[0].items), (QStringList{u"a.pdf"_s, u"c.pdf"_s}));
    EXPECT_EQ(all[1].rule.id, lower.id);
    // Of the three names only a.pdf contains an a, and the upper rule has it already.
    EXPECT_TRUE(all[1].items.isEmpty());
    EXPECT_EQ(names(all[1].claimedByEarlier), QStringList{u"a.pdf"_s});
    EXPECT_EQ(all[2].rule.id, elsewhere.id);
    EXPECT_EQ(names(all[2].items), QStringList{u"d.pdf"_s});

    // Swapped order swaps the roles; a rule switched off claims nothing.
    const QList<RuleMatch> swapped = OrganizePlanner::plan({lower, upper}, std::nullopt, false, plannerNow, nullptr);
    ASSERT_EQ(swapped.size(), 2);
    // Now the name rule comes first and takes a.pdf, which leaves c.pdf for the rule on PDFs.
    EXPECT_EQ(names(swapped[0].items), QStringList{u"a.pdf"_s});
    EXPECT_EQ(names(swapped[1].items), QStringList{u"c.pdf"_s});
    EXPECT_EQ(names(swapped[1].claimedByEarlier), QStringList{u"a.pdf"_s});
    OrganizeRule upperOff = upper;
    upperOff.isEnabled = false;
    const QList<RuleMatch> lowerAlone = OrganizePlanner::plan({upperOff, lower}, std::nullopt, false, plannerNow, nullptr);
    ASSERT_EQ(lowerAlone.size(), 1);
    EXPECT_EQ(names(lowerAlone[0].items), QStringList{u"a.pdf"_s});

    // `only` reports the wanted rule, with the files the rule above claims.
    const QList<RuleMatch> onlyLower =
        OrganizePlanner::plan({upper, lower, elsewhere}, QSet<QUuid>{lower.id}, false, plannerNow, nullptr);
    // The rule above is left out of the result but still has to be worked out, since the claim on
    // a.pdf comes from it.
    ASSERT_EQ(onlyLower.size(), 1);
    EXPECT_EQ(onlyLower[0].rule.id, lower.id);
    EXPECT_EQ(names(onlyLower[0].claimedByEarlier), QStringList{u"a.pdf"_s});
    // An empty set asks for no rule at all, unlike the missing set in the calls above, which asks
    // for every rule.
    EXPECT_TRUE(OrganizePlanner::plan({upper, lower}, QSet<QUuid>{}, false, plannerNow, nullptr).isEmpty());

    // A rule without conditions takes everything, under both match modes.
    OrganizeRule anyEverything = ruleOn(folder, {});
    // Matching any of no conditions would be false if taken literally, so the empty list needs its
    // own answer.
    anyEverything.match = OrganizeRule::MatchMode::any;
    const QList<RuleMatch> greedy =
        OrganizePlanner::plan({anyEverything, upper}, std::nullopt, false, plannerNow, nullptr);
    ASSERT_EQ(greedy.size(), 2);
    // All three files go to the first rule, and the second still has an entry with nothing in it.
    EXPECT_EQ(greedy[0].items.size(), 3);
    EXPECT_TRUE(greedy[1].items.isEmpty());
}

TEST(OrganizePlannerTest, automaticModeLeavesOldAndRecentFiles)
{
    const QByteArray folder = scratch("automatic");
    makeAged(folder + "/x.jpg", 100);
    makeAged(folder + "/y.jpg", 100);
    // Each file is dated by when it was added (its birth), which differs
    // between the two by however long the second took to make.
    const auto datedOf = [&](const char* name) {
        // Uses the birth time where the file system gives one and the modification time otherwise,
        // so the dates below fit either kind.
        const FileItem item = FileItem::fromURL(url(folder + "/" + name), false);
        return item.addedAt ? *item.addedAt : *item.modifiedAt;
    };
    // The earlier and the later date are the limits for the rows: one millisecond after the later
    // one both files are too old, and at the earlier one neither is.
    const QDateTime first = std::min(datedOf("x.jpg"), datedOf("y.jpg"));
    const QDateTime last = std::max(datedOf("x.jpg"), datedOf("y.jpg"));

    // The second rule accepts everything. Whatever the first one passes over without claiming
    // would show up in its items.
    OrganizeRule upper = ruleOn(folder, {RuleCondition::make(Field::extensions, u"jpg"_s, 0)});
    const OrganizeRule lower = ruleOn(folder, {});
    struct Case {
        const char* what;
        bool automatic;
        QDateTime since;
        QSet<QString> recent;
        QStringList upperTakes;
        QStringList lowerClaimed;
    };
    const QString xPath = QString::fromLocal8Bit(folder + "/x.jpg");
    // A file the upper rule leaves alone, whether too old or too recent, is still claimed by it.
    // In the first row it takes nothing, yet the lower rule finds both files claimed. The start
    // date counts in automatic mode only, so the row by hand takes both although the date lies an
    // hour ahead.
    const Case cases[] = {
        {"added before the start", true, last.addMSecs(1), {}, {}, {u"x.jpg"_s, u"y.jpg"_s}},
        {"added at the start", true, first, {}, {u"x.jpg"_s, u"y.jpg"_s}, {u"x.jpg"_s, u"y.jpg"_s}},
        {"by hand", false, last.addSecs(3600), {}, {u"x.jpg"_s, u"y.jpg"_s}, {u"x.jpg"_s, u"y.jpg"_s}},
        {"a recent arrival", true, {}, {xPath}, {u"y.jpg"_s}, {u"x.jpg"_s, u"y.jpg"_s}},
    };
    for (const Case& c : cases) {
        // An empty date in the table is an invalid QDateTime and stands for a rule without a
        // start.
        upper.automaticSince = c.since.isValid() ? std::optional<QDateTime>(c.since) : std::nullopt;
        const QSet<QString> recent = c.recent;
        // Recent arrivals are asked for per rule. The lower rule gets an empty set, so only the
        // claim of the upper one keeps x.jpg from it.
        const auto recentFor = [&](const OrganizeRule& rule) { return rule.id == upper.id ? recent : QSet<QString>(); };
        // Files made now are settled an hour later.
        const QList<RuleMatch> matches = OrganizePlanner::plan({upper, lower}, std::nullopt, c.automatic,
                                                               QDateTime::currentDateTimeUtc().addSecs(3600), nullptr, recentFor);
        ASSERT_EQ(matches.size(), 2) << c.what;
        EXPECT_EQ(names(matches[0].items), c.upperTakes) << c.what;
        EXPECT_TRUE(matches[1].items.isEmpty()) << c.what;
        EXPECT_EQ(names(matches[1].claimedByEarlier), c.lowerClaimed) << c.what;
    }
}

TEST(OrganizePlannerTest, cheapConditionsDecideFirst)
{
    const QByteArray folder = scratch("costs");
    makeAged(folder + "/a.txt", 100);
    makeAged(folder + "/b.pdf", 100);
    CountingFacts facts;
    // The costly condition is put first on purpose. One question for two files shows that a.txt
    // had already failed on its extension before the origin was asked.
    OrganizeRule rule = ruleOn(folder, {RuleCondition::make(Field::downloadedFrom, u"example.com"_s, 0), pdfs()});
    EXPECT_EQ(names(OrganizePlanner::matchingItems(rule, plannerNow, &facts)), QStringList{u"b.pdf"_s});
    EXPECT_EQ(facts.originQuestions, 1);
    // Under "any" a name that fails still leaves the other conditions to ask.
    rule.match = OrganizeRule::MatchMode::any;
    // a.txt now gets in by its origin alone, which proves that the failed extension did not end
    // the check.
    EXPECT_EQ(names(OrganizePlanner::matchingItems(rule, plannerNow, &facts)), (QStringList{u"a.txt"_s, u"b.pdf"_s}));
}

TEST(OrganizePlannerTest, tagConditionsReadTheFilesTags)
{
    // Tags are read only for files that get as far as the tag condition;
    // each file still answers with its own tags, in any rule of the folder.
    const QByteArray folder = scratch("tags");
    for (const char* name : {"red.pdf", "plain.pdf", "red.txt", "blue.pdf"})
        makeAged(folder + "/" + name, 100);
    // The names on disk carry the tags, so this has to run after the files are made.
    const auto tag = [&](const char* name, const QString& tagName) {
        ASSERT_TRUE(FinderTags::write({FinderTag{tagName, FinderTag::Color::none}}, url(folder + "/" + name)));
    };
    tag("red.pdf", u"Red"_s);
    tag("red.txt", u"Red"_s);
    tag("blue.pdf", u"Blue"_s);
    // The condition says red and the file says Red, so tag names are compared without case.
    const OrganizeRule redPdfs = ruleOn(folder, {RuleCondition::make(Field::hasTag, u"red"_s, 0), pdfs()});
    const OrganizeRule blue = ruleOn(folder, {RuleCondition::make(Field::hasTag, u"Blue"_s, 0)});
    const QList<RuleMatch> matches = OrganizePlanner::plan({redPdfs, blue}, std::nullopt, false, plannerNow, nullptr);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(names(matches[0].items), QStringList{u"red.pdf"_s});
    // blue.pdf has its tags read under the first rule already, and its own tag must still be there
    // for the second. red.txt reaches a tag condition only here and must not be taken for blue.
    EXPECT_EQ(names(matches[1].items), QStringList{u"blue.pdf"_s});
}

TEST(OrganizePlannerTest, largeFoldersGiveTheListingsRecordsInItsOrder)
{
    // More entries than one planning task takes, names whose order is not
    // their byte order, and entries the listing leaves out or never settles.
    const QByteArray folder = scratch("records");
    // Raw bytes, because one of the names below is not valid UTF-8. This local list hides the
    // helper of the same name.
    QList<QByteArray> names;
    for (int i = 0; i < 2600; ++i) {
        // The ending follows from i modulo 4 and the capital from i modulo 2: 0 gives "file
        // 0.pdf", 1 gives "File 1.txt", 2 gives "file 2.PDF" and 3 gives "File 3".
        const char* const kinds[] = {".pdf", ".txt", ".PDF", ""};
        names.append((i % 2 ? "File " : "file ") + QByteArray::number(i) + kinds[i % 4]);
    }
    names.append({"Ärger.pdf", "raw-\xff.pdf", "both.pdf", "listed.pdf", ".dot.pdf", "x.pdf.part"});
    for (const QByteArray& name : names)
        writeFile(folder + "/" + name, "x");
    // One placeholder has its real file beside it and the other stands alone, so the listing meets
    // both cases.
    for (const char* placeholder : {".both.pdf.icloud", ".ghost.pdf.icloud"})
        writeFile(folder + "/" + placeholder, "");
    // Desktop file managers read this file as a list of names to hide, which makes listed.pdf a
    // special case for the listing.
    writeFile(folder + "/.hidden", "listed.pdf\n");
    ASSERT_EQ(::mkdir(QByteArray(folder + "/Tool.app").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder + "/Folder.pdf").constData(), 0755), 0);
    ASSERT_EQ(::symlink("both.pdf", QByteArray(folder + "/link.pdf").constData()), 0);
    // Steps of five against endings that repeat every four give tags to files of each ending. So
    // there are tagged files that are no PDFs, whose tags the plan has no need to read.
    for (qsizetype i = 0; i < names.size(); i += 5)
        ASSERT_TRUE(FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}}, url(folder + "/" + names[i])));

    // The tag condition comes after a name condition: only PDFs have their
    // tags read, and from then on their records carry them, in every rule.
    const QList<OrganizeRule> rules{
        ruleOn(folder, {RuleCondition::make(Field::hasTag, u"red"_s, 0), pdfs()}),
        ruleOn(folder, {RuleCondition::make(Field::nameContains, u"file 1"_s, 0)}),
        ruleOn(folder, {}),
    };
    // The files were made just now; an hour later they are past the quiet period.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The expected result is worked out by a plain loop over the listing, in its order, and the
    // plan must give the same however it divides the work.
    QList<RuleMatch> expected;
    for (const OrganizeRule& rule : rules)
        expected.append(RuleMatch{rule, {}, {}});
    const auto listing = DirectoryListing::contents(url(folder), false, false);
    ASSERT_TRUE(listing);
    // Taken by value, because the tags are added to the record before the rules see it.
    for (FileItem file : *listing) {
        // Does by hand what the plan does along the way: PDFs get their tags and other files keep
        // the record of the listing. Reading tags for all files would make the expected records
        // differ.
        if (file.name.endsWith(u".pdf"_s, Qt::CaseInsensitive))
            file.tags = FinderTags::tags(file.url);
        bool claimed = false;
        for (qsizetype i = 0; i < rules.size(); ++i) {
            if (!rules[i].matches(file, now, nullptr, OrganizePlanner::quietPeriod))
                continue;
            (claimed ? expected[i].claimedByEarlier : expected[i].items).append(file);
            claimed = true;
        }
    }
    // Without these two checks the comparison could pass on empty lists and prove nothing.
    ASSERT_FALSE(expected[0].items.isEmpty());
    ASSERT_FALSE(expected[1].claimedByEarlier.isEmpty());

    const QList<RuleMatch> matches = OrganizePlanner::plan(rules, std::nullopt, false, now, nullptr);
    ASSERT_EQ(matches.size(), expected.size());
    for (qsizetype i = 0; i < matches.size(); ++i) {
        // Whole lists are compared, so the order and the contents of the records count as well as
        // the names.
        EXPECT_EQ(matches[i].items, expected[i].items) << "rule " << i;
        EXPECT_EQ(matches[i].claimedByEarlier, expected[i].claimedByEarlier) << "rule " << i;
    }
}

TEST(OrganizePlannerTest, destinations)
{
    CountingFacts facts;
    facts.screenshots.insert(u"shot.png"_s);
    // The source folder need not exist, since the destination is worked out from the record and
    // the rule alone.
    OrganizeRule rule = ruleOn("/src", {}, Action::move);
    rule.destinationPath = u"/dest"_s;
    auto item = [](const char* name, std::optional<QDateTime> added, std::optional<QDateTime> modified) {
        FileItem file;
        file.url = QUrl::fromLocalFile(u"/src/"_s + QLatin1StringView(name));
        file.name = QLatin1StringView(name);
        file.addedAt = added;
        file.modifiedAt = modified;
        return file;
    };
    // The prefix shows that the folder name comes from this callback and not straight from the
    // kind.
    const auto kindName = [](KindGroup::Group group) -> QString { return u"K-"_s + KindGroup::rawValue(group); };
    // In winter Berlin is one hour ahead of UTC, so 23:30 on 31 December 2023 is already 00:30 on
    // 1 January 2024 there, and the file goes to 2024/01.
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* what;
        OrganizeRule::SubfolderScheme scheme;
        FileItem file;
        bool withFacts;
        QString folder;
    };
    // The added date wins over the modified one: March 2024 is used although the file was changed
    // in January 2023. A screen capture is told from a picture by the facts, so without them
    // shot.png is an ordinary image. An ending with no known kind goes to the folder named by the
    // last argument.
    const Case cases[] = {
        {"no scheme", OrganizeRule::SubfolderScheme::none, item("a.pdf", {}, {}), false, u"/dest"_s},
        {"added date", OrganizeRule::SubfolderScheme::yearMonth,
         item("a.pdf", QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC), QDateTime(QDate(2023, 1, 1), QTime(), Qt::UTC)),
         false, u"/dest/2024/03"_s},
        {"modified date", OrganizeRule::SubfolderScheme::yearMonth,
         item("a.pdf", {}, QDateTime(QDate(2023, 12, 31), QTime(12, 0), Qt::UTC)), false, u"/dest/2023/12"_s},
        {"the calendar's zone", OrganizeRule::SubfolderScheme::yearMonth,
         item("a.pdf", {}, QDateTime(QDate(2023, 12, 31), QTime(23, 30), Qt::UTC)), false, u"/dest/2024/01"_s},
        {"screen capture", OrganizeRule::SubfolderScheme::kindGroup, item("shot.png", {}, {}), true, u"/dest/K-screenshot"_s},
        {"picture without facts", OrganizeRule::SubfolderScheme::kindGroup, item("shot.png", {}, {}), false, u"/dest/K-image"_s},
        {"no kind", OrganizeRule::SubfolderScheme::kindGroup, item("a.xyz123", {}, {}), false, u"/dest/Other"_s},
    };
    for (const Case& c : cases) {
        rule.subfolders = c.scheme;
        const QUrl folder = OrganizePlanner::destination(c.file, rule, c.withFacts ? &facts : nullptr, QCalendar(),
                                                         berlin, kindName, u"Other"_s);
        EXPECT_EQ(folder.path(), c.folder) << c.what;
    }
}

TEST(OrganizePlannerTest, transferPlansPerFolder)
{
    const QByteArray source = scratch("plans-source");
    const QByteArray target = scratch("plans-target");
    ASSERT_EQ(::mkdir(QByteArray(target + "/b").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(target + "/a").constData(), 0755), 0);
    for (const char* name : {"1.pdf", "2.pdf", "3.txt"})
        makeAged(source + "/" + name, 100);
    // The name is already taken in folder a, which forces a conflict for 1.pdf when the plan is
    // made.
    writeFile(target + "/a/1.pdf", "taken");

    OrganizeRule rule = ruleOn(source, {}, Action::move);
    rule.destinationPath = QString::fromLocal8Bit(target);
    const QList<FileItem> items = OrganizePlanner::matchingItems(rule, plannerNow, nullptr);
    ASSERT_EQ(items.size(), 3);
    // One answer ends in a slash and the other does not; the plan must give both folders without
    // one.
    const auto byExtension = [&](const FileItem& file) {
        return url(target + (file.name.endsWith(u".pdf"_s) ? "/a/" : "/b"));
    };
    const QList<TransferPlan> plans = OrganizePlanner::transferPlans(rule, items, byExtension);
    // Three files in two folders make two plans, since each plan has a single destination folder.
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].kind, TransferKind::move);
    EXPECT_EQ(plans[0].items.size(), 2);
    EXPECT_TRUE(plans[0].destinationFolder.path().endsWith(u"/a"_s));
    EXPECT_TRUE(plans[1].destinationFolder.path().endsWith(u"/b"_s));
    for (const TransferItem& planned : plans[0].items)
        if (planned.source.fileName() == u"1.pdf"_s) {
            // A taken name must neither replace the file that is there nor hold up the plan, so
            // both are kept.
            EXPECT_EQ(planned.resolution, ConflictResolution::keepBoth);
        }

    OrganizeRule missing = rule;
    // The destination has to exist when the plan is made; a missing folder gives no plan.
    missing.destinationPath = QString::fromLocal8Bit(target + "/none");
    EXPECT_FALSE(OrganizePlanner::transferPlan(missing, items));
    rule.action = Action::copy;
    ASSERT_TRUE(OrganizePlanner::transferPlan(rule, items));
    EXPECT_EQ(OrganizePlanner::transferPlan(rule, items)->kind, TransferKind::copy);
    // These actions move nothing to another folder, so they give no plans even with files and a
    // destination at hand.
    for (Action action : {Action::trash, Action::rename, Action::tag}) {
        rule.action = action;
        EXPECT_TRUE(OrganizePlanner::transferPlans(rule, items, byExtension).isEmpty());
    }
    // The loop above has left a tag action behind. Going back to move makes sure that the empty
    // list of files is the reason for the empty result.
    rule.action = Action::move;
    EXPECT_TRUE(OrganizePlanner::transferPlans(rule, {}, byExtension).isEmpty());
}

} // namespace
