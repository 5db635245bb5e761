/*
 * Checks the path of release notes from JSON bytes to what a launch shows: parsing sorts the
 * releases newest first, a language is chosen for each release, a version range selects releases,
 * and WhatsNew decides whether to show them. The launch check at the end joins these steps, taking
 * the last seen version, the running one and a loader for the file. Small helpers reduce releases
 * to their version texts, so expectations can be plain lists.
 */
#include "core/release/ReleaseNotes.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Release = ReleaseNotes::Release;
using Texts = ReleaseNotes::Texts;

// Keeps order and duplicates, so comparing its result also checks how the releases are sorted.
QStringList versionsOf(const QList<Release>& releases)
{
    QStringList versions;
    for (const Release& release : releases)
        versions.append(release.version);
    return versions;
}

// Keeps two outcomes apart: nullopt for a file refused as a whole, an empty list for one that was
// read but holds no usable release.
std::optional<QStringList> parsedVersions(const char* json)
{
    const std::optional<ReleaseNotes> notes = ReleaseNotes::parse(QByteArray(json));
    if (!notes)
        return std::nullopt;
    return versionsOf(notes->releases);
}

const Texts kAdded{{u"A"_s}, {}, {}};

TEST(ReleaseNotesTest, ReadingTheFile)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<QStringList> versions;
    };
    // Equal versions keep their file order, so 1.9 stays before 1.9.0 while 1.10 moves ahead of
    // both. A bad version costs only its own release, but an element that is not an object refuses
    // the file. In the blank-languages row, the 1 in the German list makes the whole list
    // unusable, its "x" included.
    const Case cases[] = {
        {"newest first, equal versions in file order",
         R"({"releases":[{"version":"1.9","en":{"added":["a"]}},{"version":"1.10","en":{"added":["b"]}},
                         {"version":"1.9.0","de":{"fixed":["c"]}},{"version":"2","en":{"changed":["d"]}}]})",
         QStringList{u"2"_s, u"1.10"_s, u"1.9"_s, u"1.9.0"_s}},
        {"blanks around the version are removed", R"({"releases":[{"version":" \t1.3 ","en":{"added":["a"]}}]})",
         QStringList{u"1.3"_s}},
        {"bad versions drop their release",
         R"({"releases":[{"version":"v1.3","en":{"added":["a"]}},{"version":"1.3-beta","en":{"added":["a"]}},
                         {"version":"1.2.3.4.5","en":{"added":["a"]}},{"version":"1.3\n","en":{"added":["a"]}},
                         {"version":13,"en":{"added":["a"]}},{"en":{"added":["a"]}},
                         {"version":"1.2.3.4","en":{"added":["a"]}}]})",
         QStringList{u"1.2.3.4"_s}},
        {"a release with only blank or unusable languages is dropped",
         R"({"releases":[{"version":"1","en":{"added":[" ","\n"]},"de":{"fixed":[1,"x"]},"fr":"text","it":["x"]}]})",
         QStringList{}},
        {"an element that is not an object spoils the file", R"({"releases":[{"version":"1","en":{"added":["a"]}},3]})",
         std::nullopt},
        {"releases not an array", R"({"releases":{}})", std::nullopt},
        {"no releases", R"({"other":[]})", std::nullopt},
        {"top-level array", R"([])", std::nullopt},
        {"malformed", R"({"releases":[)", std::nullopt},
        {"empty list", R"({"releases":[]})", QStringList{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsedVersions(c.json), c.versions) << c.name;
}

TEST(ReleaseNotesTest, LinesAreTrimmedAndLanguagesKeptAsWritten)
{
    // The text under "changed" is no list and counts as empty, without harming its neighbours.
    // German has no lines left and so gets no entry.
    const auto notes = ReleaseNotes::parse(
        R"({"releases":[{"version":"1.2","pt_BR":{"added":["  Novo \n"," "],"changed":"x","fixed":["Um","Dois"]},
                         "de":{"added":[]},"en":{"changed":[" Changed"]}}]})");
    // Both checks must stop the test, since the lines below dereference the optional and take the
    // first release.
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->releases.size(), 1);
    // The three lists in Texts stand in the order added, changed, fixed.
    const QMap<QString, Texts> expected{
        {u"pt_BR"_s, Texts{{u"Novo"_s}, {}, {u"Um"_s, u"Dois"_s}}},
        {u"en"_s, Texts{{}, {u"Changed"_s}, {}}},
    };
    EXPECT_EQ(notes->releases.first().texts, expected);
}

TEST(ReleaseNotesTest, ChoosingALanguage)
{
    const Texts german{{u"Neu"_s}, {}, {}};
    const Texts english{{u"New"_s}, {}, {}};
    const Texts brazilian{{u"Novo"_s}, {}, {}};
    const Texts chinese{{u"新"_s}, {}, {}};
    const Release release{u"1"_s, {{u"de"_s, german}, {u"en"_s, english}, {u"pt_BR"_s, brazilian},
                                   {u"zh-hans"_s, chinese}}};
    struct Case {
        QStringList preferred;
        std::optional<Texts> expected;
    };
    // Preferences are tried in order, each shortened from its end before the next: de-CH falls
    // back to de, and zh-Hans-CN loses CN, then matches zh-hans whatever the case. Hyphen and
    // underscore count as the same. English is no silent fallback: with only fr and it wanted, the
    // result is nullopt although English texts exist.
    const Case cases[] = {
        {{u"de"_s, u"en"_s}, german},
        {{u"de-CH"_s, u"en"_s}, german},
        {{u"fr"_s, u"en"_s}, english},
        {{u"pt-BR"_s, u"en"_s}, brazilian},
        {{u"pt"_s, u"en"_s}, english}, // "pt" never reaches "pt_BR"
        {{u"zh-Hans-CN"_s}, chinese},
        {{u"fr"_s, u"it"_s}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(release.textsPreferring(c.preferred), c.expected) << c.preferred.join(u',').toStdString();
}

// Bypasses parsing, so nothing is sorted here: pass the versions newest first, as parsing would
// leave them.
ReleaseNotes notesOf(const QStringList& versions)
{
    ReleaseNotes notes;
    for (const QString& version : versions)
        notes.releases.append(Release{version, {{u"en"_s, kAdded}}});
    return notes;
}

TEST(ReleaseNotesTest, Selections)
{
    const ReleaseNotes notes = notesOf({u"2.0"_s, u"1.5"_s, u"1.4"_s, u"1.3"_s, u"1.2"_s});
    struct Case {
        const char* name;
        std::optional<QString> since;
        QString through;
        QStringList expected;
    };
    // The range leaves out since and includes through: from 1.2 to 1.4 gives 1.4 and 1.3. With
    // since, versions compare as numbers, so 1.2.0 also leaves out 1.2; without it, only a release
    // with exactly the same text is taken.
    const Case cases[] = {
        {"upgrade 1.2 to 1.4", u"1.2"_s, u"1.4"_s, {u"1.4"_s, u"1.3"_s}},
        {"since equal to through", u"1.4"_s, u"1.4"_s, {}},
        {"since counts numerically", u"1.2.0"_s, u"1.3"_s, {u"1.3"_s}},
        {"no since: the exact text only", std::nullopt, u"1.4"_s, {u"1.4"_s}},
        {"no since: 2.0 is not 2.0.0", std::nullopt, u"2.0.0"_s, {}},
        {"through below everything", u"0.1"_s, u"1.0"_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versionsOf(notes.releasesBetween(c.since, c.through)), c.expected) << c.name;

    // There is no lower bound here, and the comparison is numeric: 1.4.0 takes in 1.4 and
    // everything older.
    EXPECT_EQ(versionsOf(notes.releasesThrough(u"1.4.0"_s)), (QStringList{u"1.4"_s, u"1.3"_s, u"1.2"_s}));
    EXPECT_EQ(versionsOf(notes.releasesThrough(u"1.1"_s)), QStringList{});
}

TEST(WhatsNewTest, Decision)
{
    using WhatsNew::Decision;
    struct Case {
        const char* name;
        std::optional<QString> lastSeen;
        QString current;
        bool existed;
        Decision expected;
    };
    // Whether the program existed before matters only without a last seen version: it separates a
    // first installation from an earlier run that left no record. A version passed to show is the
    // lower bound of the upgrade; show without one means the running version alone.
    const Case cases[] = {
        {"first installation", std::nullopt, u"1.4"_s, false, Decision::nothing()},
        {"ran before without a record", std::nullopt, u"1.4"_s, true, Decision::show()},
        {"upgrade", u"1.2"_s, u"1.4"_s, true, Decision::show(u"1.2"_s)},
        {"upgrade, folder gone", u"1.2"_s, u"1.4"_s, false, Decision::show(u"1.2"_s)},
        {"same version", u"1.4"_s, u"1.4"_s, true, Decision::nothing()},
        {"same version with .0", u"1.4"_s, u"1.4.0"_s, true, Decision::nothing()},
        {"older version", u"1.5"_s, u"1.4"_s, true, Decision::nothing()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhatsNew::decide(c.lastSeen, c.current, c.existed), c.expected) << c.name;
}

TEST(WhatsNewTest, LaunchCheck)
{
    // Out of order on purpose: an upgrade from 1.2 to 1.4 must yield 1.4 before 1.3 and leave out
    // the newer 1.5.
    const QByteArray file = R"({"releases":[{"version":"1.3","en":{"added":["a"]}},
                                            {"version":"1.5","en":{"added":["c"]}},
                                            {"version":"1.4","de":{"fixed":["b"]}}]})";
    struct Case {
        const char* name;
        std::optional<QString> lastSeen;
        QString current;
        bool existed;
        std::optional<QByteArray> bytes;
        QStringList pending;
        std::optional<QString> recordNow;
        bool loads;
    };
    // Pending notes and recordNow exclude each other: while notes wait to be shown, the version is
    // not yet recorded. If loading yields nothing to show, as from 1.5 to 1.6, the running version
    // is recorded at once. The same or an older version neither loads nor records, so 1.5 is not
    // overwritten by 1.4.
    const Case cases[] = {
        {"first installation records the version", std::nullopt, u"1.4"_s, false, file, {}, u"1.4"_s, false},
        {"upgrade waits for the window", u"1.2"_s, u"1.4"_s, true, file, {u"1.4"_s, u"1.3"_s}, std::nullopt, true},
        {"ran before without a record: this version alone", std::nullopt, u"1.4"_s, true, file, {u"1.4"_s},
         std::nullopt, true},
        {"same version again", u"1.4"_s, u"1.4"_s, true, file, {}, std::nullopt, false},
        {"older after newer keeps the record", u"1.5"_s, u"1.4"_s, true, file, {}, std::nullopt, false},
        {"empty running version does nothing", std::nullopt, u""_s, false, file, {}, std::nullopt, false},
        {"upgrade without notes records now", u"1.5"_s, u"1.6"_s, true, file, {}, u"1.6"_s, true},
        {"missing file records now", u"1.2"_s, u"1.4"_s, true, std::nullopt, {}, u"1.4"_s, true},
        {"invalid file records now", u"1.2"_s, u"1.4"_s, true, QByteArray("{"), {}, u"1.4"_s, true},
    };
    for (const Case& c : cases) {
        // Reset for each case; the loader sets it, which shows whether the check asked for the
        // file at all.
        bool loaded = false;
        const WhatsNew::CheckResult result = WhatsNew::check(c.lastSeen, c.current, c.existed, [&] {
            loaded = true;
            return c.bytes;
        });
        EXPECT_EQ(versionsOf(result.pending), c.pending) << c.name;
        EXPECT_EQ(result.recordNow, c.recordNow) << c.name;
        EXPECT_EQ(loaded, c.loads) << c.name;
    }
}

} // namespace
