/*
 * Checks how version texts are split into numbers and compared, and which feed bytes are accepted
 * as a release. Three tests walk a table and print the failing row's text or name; EXPECT_EQ does
 * not stop the loop, so one run reports later bad rows too. The number lists in the second table
 * help explain the results in the first. The tests share no state.
 */
#include "core/release/ReleaseInfo.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ReleaseInfoTest, VersionOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Versions compare number by number: 1.10 beats 1.9 because 10 is more than 9, and missing
    // numbers count as 0, so 1.2 equals 1.2.0. That pair stands in both orders, since false alone
    // could also mean that the first is older. The row ending in 5807 against 5806 holds the
    // largest qint64 and its neighbour, which a comparison through double would take for equal.
    const Case cases[] = {
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2", "1.9.9", true},
        {"1.4", "1.4", false},
        {"2.0b3", "2", false},
        {"2", "2.0b3", false},
        {"2.1", "2.0b3", true},
        {"1..2", "1.2", false},
        {"1.2", "1..2", false},
        {"a1.5", "0.5", false},
        {"1.99999999999999999999", "1", false}, // twenty digits read as 0
        {"1.00000000000000000002", "1.1", true}, // leading zeros count for nothing
        {"1.9223372036854775807", "1.9223372036854775806", true},
        {"", "", false},
        {"0.1", "", true},
        {"1.\u0663", "1", false}, // a non-ASCII digit reads as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseInfo::isVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer)
            << c.a << " vs " << c.b;
}

TEST(ReleaseInfoTest, VersionComponents)
{
    struct Case {
        const char* text;
        QList<qint64> numbers;
    };
    // Empty parts between dots are skipped, so dots alone give an empty list, not {0}. A part
    // counts by its leading ASCII digits: 0b3 gives 0, and x, having none, still holds its place
    // as 0. A number too large for qint64 gives 0 as well.
    const Case cases[] = {
        {"1.2.3", {1, 2, 3}},
        {".1..2.", {1, 2}},
        {"2.0b3", {2, 0}},
        {"x.7", {0, 7}},
        {"12345678901234567890", {0}},
        {"", {}},
        {"...", {}},
        {"1.\u0663\u0664", {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseInfo::versionComponents(QString::fromUtf8(c.text)), c.numbers) << c.text;
}

TEST(ReleaseInfoTest, FeedReading)
{
    const QUrl download(u"https://vorel-ruduzova.org/download/VorelRuduzova.tar.xz"_s);
    struct Case {
        const char* name;
        const char* json;
        // nullopt here means the whole feed is refused; a release whose notes are nullopt was
        // accepted without them.
        std::optional<ReleaseInfo> expected;
    };
    // A version needs one to four plain numbers; spaces and tabs around it are removed, but a line
    // break refuses the feed. Blank notes become an empty text, distinct from no notes. The host
    // may be in any case, yet HTTPS in capitals is refused, although QUrl itself would lower-case
    // the scheme.
    const Case cases[] = {
        {"plain", R"({"version":"1.4","url":"https://vorel-ruduzova.org/download/VorelRuduzova.tar.xz","notes":"Fixes."})",
         ReleaseInfo{u"1.4"_s, download, u"Fixes."_s}},
        {"blanks around the version, extra keys",
         R"({"version":" \t1.2.3.4\t ","url":"https://www.vorel-ruduzova.org/d","other":1})",
         ReleaseInfo{u"1.2.3.4"_s, QUrl(u"https://www.vorel-ruduzova.org/d"_s), std::nullopt}},
        {"notes that are not text", R"({"version":"1","url":"https://vorel-ruduzova.org/download/VorelRuduzova.tar.xz","notes":5})",
         ReleaseInfo{u"1"_s, download, std::nullopt}},
        {"blank notes", R"({"version":"1","url":"https://vorel-ruduzova.org/download/VorelRuduzova.tar.xz","notes":" \n\t "})",
         ReleaseInfo{u"1"_s, download, u""_s}},
        {"upper-case host", R"({"version":"1","url":"https://WWW.Vorel-Ruduzova.org/d"})",
         ReleaseInfo{u"1"_s, QUrl(u"https://WWW.Vorel-Ruduzova.org/d"_s), std::nullopt}},
        {"five numbers", R"({"version":"1.2.3.4.5","url":"https://vorel-ruduzova.org/d"})", std::nullopt},
        {"suffix", R"({"version":"1.2-beta","url":"https://vorel-ruduzova.org/d"})", std::nullopt},
        {"letter in front", R"({"version":"v1.2","url":"https://vorel-ruduzova.org/d"})", std::nullopt},
        {"line break after the version", "{\"version\":\"1.2\\n\",\"url\":\"https://vorel-ruduzova.org/d\"}",
         std::nullopt},
        {"empty version", R"({"version":"","url":"https://vorel-ruduzova.org/d"})", std::nullopt},
        {"number version", R"({"version":1.2,"url":"https://vorel-ruduzova.org/d"})", std::nullopt},
        {"no url", R"({"version":"1.2"})", std::nullopt},
        {"http", R"({"version":"1.2","url":"http://vorel-ruduzova.org/d"})", std::nullopt},
        {"upper-case scheme", R"({"version":"1.2","url":"HTTPS://vorel-ruduzova.org/d"})", std::nullopt},
        {"foreign host", R"({"version":"1.2","url":"https://vorel-ruduzova.org.example.net/d"})", std::nullopt},
        {"sub-domain", R"({"version":"1.2","url":"https://dl.vorel-ruduzova.org/d"})", std::nullopt},
        {"no host", R"({"version":"1.2","url":"https:/d"})", std::nullopt},
        {"array", R"([{"version":"1.2","url":"https://vorel-ruduzova.org/d"}])", std::nullopt},
        {"malformed", R"({"version":"1.2",)", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"bare string", R"("1.2")", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseInfo::parse(QByteArray(c.json)), c.expected) << c.name;
}

// Compares the whole set, so adding a host fails here as surely as losing one.
TEST(ReleaseInfoTest, AllowedHostsAreOursAlone)
{
    EXPECT_EQ(ReleaseInfo::allowedDownloadHosts(),
              (QSet<QString>{u"vorel-ruduzova.org"_s, u"www.vorel-ruduzova.org"_s}));
}

} // namespace
