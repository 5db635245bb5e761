/*
 * Checks one condition at a time: whether it is usable, what its text is parsed into, which files
 * it matches and how it is stored. Files exist here only as items built in memory, with size,
 * dates and tags set by hand, and the current time and the facts are passed in, so neither the
 * disk nor the clock affects a result. Matching goes through the plain condition and through its
 * prepared form, and both must agree. Kind groups have their own table, because a file can belong
 * to more than one.
 */
#include "core/organize/KindGroup.h"
#include "core/organize/RuleCondition.h"
#include "core/organize/RuleFacts.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;
using Field = RuleCondition::Field;
using Group = KindGroup::Group;

namespace {

// Facts told per file name.
class TableFacts : public RuleFacts {
public:
    // Keyed by the bare file name, so the folder plays no part. A name that is not listed has no
    // origins and is no screenshot.
    QMap<QString, QStringList> origins;
    QSet<QString> screenshots;

    QStringList downloadOrigins(const QUrl& file) const override { return origins.value(file.fileName()); }
    bool isScreenshot(const QUrl& file) const override { return screenshots.contains(file.fileName()); }
};

// Dates in the cases are offsets from this fixed moment, which lets them sit exactly on a limit or
// one second beside it.
const QDateTime conditionNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// Size, dates and tags are left unset, which is what the "unknown size" and "no modification date"
// cases rely on. The path does not have to exist.
FileItem fileNamed(const QString& name)
{
    FileItem item;
    item.url = QUrl::fromLocalFile(u"/data/"_s + name);
    item.name = name;
    return item;
}

TEST(RuleConditionTest, usableConditions)
{
    // A valid condition is one that can be evaluated, not one that can succeed: "smaller than 0"
    // is usable although no file is smaller than that.
    struct Case {
        const char* what;
        Field field;
        QString text;
        qint64 number;
        bool valid;
    };
    // Sizes may be 0 but ages start at 1 day. The size limit comes from converting megabytes to
    // bytes: INT64_MAX / 1,000,000 is 9223372036854, which times 1,000,000 still fits into 64
    // bits, while one megabyte more does not. Kind words have to match exactly, whereas the
    // fragment and the domain may carry capitals.
    const Case cases[] = {
        {"extensions", Field::extensions, u"png, JPG"_s, 0, true},
        {"only separators", Field::extensions, u" ,.;. ,"_s, 0, false},
        {"blank fragment", Field::nameContains, u"  "_s, 0, false},
        {"fragment", Field::nameContains, u" Invoice "_s, 0, true},
        {"pattern", Field::nameMatches, uR"(^IMG_\d+)"_s, 0, true},
        {"unclosed bracket", Field::nameMatches, u"[abc"_s, 0, false},
        {"empty pattern", Field::nameMatches, u""_s, 0, false},
        {"kind", Field::kind, u"image"_s, 0, true},
        {"kind in capitals", Field::kind, u"Image"_s, 0, false},
        {"kind padded", Field::kind, u"image "_s, 0, false},
        {"larger than 0", Field::largerThan, {}, 0, true},
        {"smaller than 0", Field::smallerThan, {}, 0, true},
        {"negative size", Field::smallerThan, {}, -1, false},
        {"megabytes past 64 bits", Field::largerThan, {}, INT64_MAX / 1'000'000 + 1, false},
        {"megabytes at the 64-bit edge", Field::largerThan, {}, INT64_MAX / 1'000'000, true},
        {"0 days", Field::modifiedOlderThan, {}, 0, false},
        {"1 day added", Field::addedOlderThan, {}, 1, true},
        {"blank tag", Field::hasTag, u"\t"_s, 0, false},
        {"single word domain", Field::downloadedFrom, u"localhost"_s, 0, false},
        {"domain", Field::downloadedFrom, u"Example.COM"_s, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleCondition::make(c.field, c.text, c.number).isValid(), c.valid) << c.what;
}

// The order in which a rule tries its conditions: what the name decides
// first, then the file's status and tags, then its kind, then what a
// metadata query has to tell.
TEST(RuleConditionTest, evaluationCosts)
{
    const std::pair<Field, int> costs[] = {
        {Field::extensions, 0},        {Field::nameContains, 0},   {Field::nameMatches, 1},
        {Field::kind, 3},              {Field::largerThan, 2},     {Field::smallerThan, 2},
        {Field::modifiedOlderThan, 2}, {Field::addedOlderThan, 2}, {Field::hasTag, 2},
        {Field::downloadedFrom, 4},
    };
    // A field added to allFields without a row here stops the test, so a new field cannot go
    // without a cost.
    ASSERT_EQ(std::size(costs), std::size(RuleCondition::allFields));
    for (const auto& [field, cost] : costs)
        EXPECT_EQ(RuleCondition::evaluationCost(field), cost) << RuleCondition::rawValue(field).toStdString();
}

TEST(RuleConditionTest, extensionListsAndDomains)
{
    // Entries are lower-cased, empty ones are dropped and dots are stripped at the ends only. The
    // dot behind the star is not at an end, so "*.jpg" stays as it is, just as "tar.gz" keeps its
    // inner dot.
    EXPECT_EQ(RuleCondition::make(Field::extensions, u"*.JPG, png;;  .tar.gz"_s, 0).extensionList(),
              (QStringList{u"*.jpg"_s, u"png"_s, u"tar.gz"_s}));
    EXPECT_EQ(RuleCondition::make(Field::extensions, u".JPG, png;;  .tar.gz."_s, 0).extensionList(),
              (QStringList{u"jpg"_s, u"png"_s, u"tar.gz"_s}));
    // Separator, case and leading dot make no difference to the list, so both spellings describe
    // the same condition.
    EXPECT_EQ(RuleCondition::make(Field::extensions, u"png, JPG"_s, 0).extensionList(),
              RuleCondition::make(Field::extensions, u".png;.jpg"_s, 0).extensionList());

    struct Case {
        QString text;
        std::optional<QString> domain;
    };
    // The host is taken from a full address or from the text before the first slash, then trimmed
    // and lower-cased. A name without a dot, such as "localhost", gives no domain.
    const Case cases[] = {
        {u"https://Downloads.Example.com/a/b?x=1"_s, u"downloads.example.com"_s},
        {u" example.org/path/file "_s, u"example.org"_s},
        {u"\tEXAMPLE.net"_s, u"example.net"_s},
        {u"localhost"_s, std::nullopt},
        {u"   "_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleCondition::make(Field::downloadedFrom, c.text, 0).domain(), c.domain) << c.text.toStdString();
}

TEST(RuleConditionTest, evaluation)
{
    TableFacts facts;
    // The first origin is no address at all and must not keep the second one from matching.
    facts.origins[u"setup.zip"_s] = {u"not a url at all"_s, u"https://cdn.Example.com/setup.zip"_s};
    // Both hosts contain "example.com" without belonging to it: one has other letters directly in
    // front, the other continues after it. A plain search for the text would accept them.
    facts.origins[u"fake.zip"_s] = {u"https://notexample.com/x"_s, u"https://example.com.evil.org/x"_s};
    facts.screenshots.insert(u"capture.png"_s);

    FileItem photo = fileNamed(u"photo.JPG"_s);
    FileItem bare = fileNamed(u"README"_s);
    FileItem archive = fileNamed(u"a.tar.gz"_s);
    FileItem invoice = fileNamed(u"2024 invoice.pdf"_s);
    FileItem heic = fileNamed(u"img_0042.heic"_s);
    FileItem big = fileNamed(u"big.bin"_s);
    // A megabyte is 1,000,000 bytes here. This file is one byte above 2 MB and the next one is
    // exactly 2 MB, which is neither larger nor smaller.
    big.byteSize = 2'000'001;
    FileItem exact = fileNamed(u"exact.bin"_s);
    exact.byteSize = 2'000'000;
    exact.modifiedAt = conditionNow.addSecs(-7 * 86'400);
    FileItem fresh = fileNamed(u"fresh.txt"_s);
    fresh.byteSize = 0;
    // One second short of 7 days, while the added date is 30 days back. "Added date first" can
    // therefore succeed only if the added date is used and not the modification date.
    fresh.modifiedAt = conditionNow.addSecs(-7 * 86'400 + 1);
    fresh.addedAt = conditionNow.addSecs(-30 * 86'400);
    FileItem oldAddedUnknown = fileNamed(u"old.txt"_s);
    // Without an added date the modification date counts: 8 days pass a limit of 7 and fail a
    // limit of 9.
    oldAddedUnknown.modifiedAt = conditionNow.addSecs(-8 * 86'400);
    FileItem tagged = fileNamed(u"tagged.txt"_s);
    tagged.tags = {FinderTag{u"Red"_s, FinderTag::Color::red}};
    // Folding turns "ß" into "ss", so "straße" is found in this name. Lower-casing both sides
    // would leave them different.
    FileItem umlaut = fileNamed(u"STRASSE.txt"_s);
    FileItem capture = fileNamed(u"capture.png"_s);
    FileItem setup = fileNamed(u"setup.zip"_s);
    FileItem fake = fileNamed(u"fake.zip"_s);

    // "file" points at the items above, which must outlive the table. "withFacts" decides between
    // the table of facts and a null pointer.
    struct Case {
        const char* what;
        Field field;
        QString text;
        qint64 number;
        const FileItem* file;
        bool withFacts;
        bool matches;
    };
    // Unusable conditions are in the table on purpose: a broken pattern, a negative size or an
    // overflowing one matches nothing and does not fail. A file of unknown size behaves like an
    // empty one, and a file without any date counts as old. Only the last extension is compared,
    // so "tar.gz" cannot match "a.tar.gz" while "gz" does.
    const Case cases[] = {
        {"extension in any case", Field::extensions, u"png, JPG"_s, 0, &photo, false, true},
        {"dotted list", Field::extensions, u".png;.jpg"_s, 0, &photo, false, true},
        {"no extension", Field::extensions, u"png, jpg"_s, 0, &bare, false, false},
        {"double extension never matches", Field::extensions, u"tar.gz"_s, 0, &archive, false, false},
        {"last extension", Field::extensions, u"gz"_s, 0, &archive, false, true},
        {"empty list", Field::extensions, u",;"_s, 0, &photo, false, false},
        {"fragment without case", Field::nameContains, u"  Invoice "_s, 0, &invoice, false, true},
        {"fragment by case folding", Field::nameContains, u"straße"_s, 0, &umlaut, false, true},
        {"blank fragment", Field::nameContains, u"  "_s, 0, &invoice, false, false},
        {"pattern without case, unanchored", Field::nameMatches, uR"(^IMG_\d+)"_s, 0, &heic, false, true},
        {"pattern inside the name", Field::nameMatches, u"voice"_s, 0, &invoice, false, true},
        {"broken pattern", Field::nameMatches, u"[abc"_s, 0, &heic, false, false},
        {"kind image", Field::kind, u"image"_s, 0, &photo, false, true},
        {"screen capture is also an image", Field::kind, u"image"_s, 0, &capture, true, true},
        {"screenshot kind", Field::kind, u"screenshot"_s, 0, &capture, true, true},
        {"screenshot kind without facts", Field::kind, u"screenshot"_s, 0, &capture, false, false},
        {"unknown kind", Field::kind, u"Image"_s, 0, &photo, false, false},
        {"larger, strictly", Field::largerThan, {}, 2, &exact, false, false},
        {"larger", Field::largerThan, {}, 2, &big, false, true},
        {"larger than 0, unknown size", Field::largerThan, {}, 0, &photo, false, false},
        {"larger than 0, empty file", Field::largerThan, {}, 0, &fresh, false, false},
        {"smaller, strictly", Field::smallerThan, {}, 2, &exact, false, false},
        {"smaller than 0", Field::smallerThan, {}, 0, &fresh, false, false},
        {"smaller than 1, unknown size", Field::smallerThan, {}, 1, &photo, false, true},
        {"negative smaller", Field::smallerThan, {}, -1, &photo, false, false},
        {"megabytes overflow", Field::smallerThan, {}, INT64_MAX, &photo, false, false},
        {"modified exactly 7 days", Field::modifiedOlderThan, {}, 7, &exact, false, true},
        {"modified a second short", Field::modifiedOlderThan, {}, 7, &fresh, false, false},
        {"no modification date", Field::modifiedOlderThan, {}, 7, &photo, false, true},
        {"added date first", Field::addedOlderThan, {}, 7, &fresh, false, true},
        {"added falls back to modified", Field::addedOlderThan, {}, 7, &oldAddedUnknown, false, true},
        {"added falls back, too new", Field::addedOlderThan, {}, 9, &oldAddedUnknown, false, false},
        {"tag without case", Field::hasTag, u"red"_s, 0, &tagged, false, true},
        {"tag trimmed", Field::hasTag, u"Red "_s, 0, &tagged, false, true},
        {"no tags", Field::hasTag, u"red"_s, 0, &photo, false, false},
        {"subdomain origin", Field::downloadedFrom, u"EXAMPLE.com"_s, 0, &setup, true, true},
        {"the host itself", Field::downloadedFrom, u"https://cdn.example.com/x"_s, 0, &setup, true, true},
        {"only the same letters", Field::downloadedFrom, u"example.com"_s, 0, &fake, true, false},
        {"no facts", Field::downloadedFrom, u"example.com"_s, 0, &setup, false, false},
        {"unusable domain", Field::downloadedFrom, u"example"_s, 0, &setup, true, false},
    };
    for (const Case& c : cases) {
        const RuleCondition condition = RuleCondition::make(c.field, c.text, c.number);
        const RuleFacts* given = c.withFacts ? &facts : nullptr;
        EXPECT_EQ(condition.matches(*c.file, conditionNow, given), c.matches) << c.what;
        // The prepared form must give the same answer as the condition it was made from, for
        // unusable conditions as well.
        EXPECT_EQ(RuleCondition::Prepared(condition).matches(*c.file, conditionNow, given), c.matches) << c.what;
    }
}

TEST(RuleConditionTest, kindGroups)
{
    TableFacts facts;
    // An installer's name marked as a screenshot: the fact is taken as given, whatever the
    // extension says.
    facts.screenshots.insert(u"Screen.dmg"_s);
    struct Case {
        QString name;
        // "group" is the single group a file is filed under, "members" are all groups it matches.
        // They differ in the last row, where the screenshot takes precedence but the installer
        // still matches.
        std::optional<Group> group;
        QList<Group> members;
    };
    // Capitals in an extension do not matter, as "setup.PKG" shows. Source code and names without
    // an extension belong to no group, even though "main.c" is text like "notes.txt".
    const Case cases[] = {
        {u"disk.dmg"_s, Group::installer, {Group::installer}},
        {u"setup.PKG"_s, Group::installer, {Group::installer}},
        {u"backup.tar.gz"_s, Group::archive, {Group::archive}},
        {u"notes.zip"_s, Group::archive, {Group::archive}},
        {u"clip.mov"_s, Group::video, {Group::video}},
        {u"song.mp3"_s, Group::audio, {Group::audio}},
        {u"a.png"_s, Group::image, {Group::image}},
        {u"letter.docx"_s, Group::document, {Group::document}},
        {u"letter.odt"_s, Group::document, {Group::document}},
        {u"sheet.xlsx"_s, Group::document, {Group::document}},
        {u"talk.key"_s, Group::document, {Group::document}},
        {u"report.pdf"_s, Group::document, {Group::document}},
        {u"notes.txt"_s, Group::document, {Group::document}},
        {u"main.c"_s, std::nullopt, {}},
        {u"README"_s, std::nullopt, {}},
        {u"Screen.dmg"_s, Group::screenshot, {Group::screenshot, Group::installer}},
    };
    for (const Case& c : cases) {
        const QUrl url = QUrl::fromLocalFile(u"/data/"_s + c.name);
        EXPECT_EQ(KindGroup::of(url, &facts), c.group) << c.name.toStdString();
        QList<Group> members;
        for (Group group : KindGroup::all)
            if (KindGroup::matches(group, url, &facts))
                members.append(group);
        // Both lists are sorted, so the order of KindGroup::all has no influence on the
        // comparison.
        std::sort(members.begin(), members.end());
        QList<Group> expected = c.members;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members, expected) << c.name.toStdString();
    }
    // Without facts the group follows from the file name alone.
    EXPECT_EQ(KindGroup::of(QUrl::fromLocalFile(u"/data/a.png"_s), nullptr), Group::image);
    // Stored conditions hold the raw word, so each one has to lead back to its own group.
    for (Group group : KindGroup::all)
        EXPECT_EQ(KindGroup::fromRawValue(KindGroup::rawValue(group)), group);
}

TEST(RuleConditionTest, json)
{
    // A size condition has no use for its text, but the text is kept through writing and reading.
    // The number is the largest usable size and must come back exact, not rounded or in exponent
    // form.
    const RuleCondition condition{QUuid(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s), Field::largerThan, u"x"_s,
                                  INT64_MAX / 1'000'000};
    const QByteArray golden =
        R"({"field":"largerThan","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","number":9223372036854,"text":"x"})";
    EXPECT_EQ(QJsonDocument(condition.toJson()).toJson(QJsonDocument::Compact), golden);
    EXPECT_EQ(RuleCondition::fromJson(QJsonDocument::fromJson(golden).object()), condition);

    struct Case {
        const char* what;
        const char* json;
    };
    // Each row spoils one key of an otherwise readable condition. "number" is required even for a
    // kind, which does not use it, and 1.5 is refused instead of being cut to 1. A rule that holds
    // such a condition is still read, without it.
    const Case unreadable[] = {
        {"missing number", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"kind","text":""})"},
        {"unknown field", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"colour","text":"","number":0})"},
        {"number as text", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"kind","text":"","number":"1"})"},
        {"fraction", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"kind","text":"","number":1.5})"},
        {"bad id", R"({"id":"nope","field":"kind","text":"","number":0})"},
        {"text as number", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","field":"kind","text":1,"number":0})"},
    };
    for (const Case& c : unreadable)
        EXPECT_FALSE(RuleCondition::fromJson(QJsonDocument::fromJson(c.json).object())) << c.what;
}

} // namespace
