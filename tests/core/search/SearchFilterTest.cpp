/*
 * Checks SearchFilter from all sides: the query tokens it produces, its own matching of items, the
 * parsing of typed extensions and sizes, and reading from link queries and stored JSON. Most tests
 * are tables whose rows pair an input with the expected result and are run by one loop at the end.
 * Tests that depend on dates first pin the local time zone and pass in a fixed `now`, so the day
 * they run on does not matter. Tokens and matching differ on purpose: kind and tag produce no
 * token and are only matched locally, while content is only a token.
 */
#include "core/search/SearchFilter.h"

#include "tests/support/LocalTimeZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The result depends on the zone in force at the call, so a LocalTimeZone must be set up first.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// The text needs its trailing "Z"; without it Qt reads the time as local.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Only plain files keep a size. Folders, links, packages and applications get none whatever is
// passed, which is why size bounds reject them in the match table.
FileItem item(const QString& name, ItemKind kind = ItemKind::file, std::optional<qint64> byteSize = 100,
              std::optional<QDateTime> modifiedAt = std::nullopt, QList<FinderTag> tags = {})
{
    FileItem file;
    file.url = QUrl::fromLocalFile(u"/data/"_s + name);
    file.name = name;
    file.kind = kind;
    file.byteSize = kind == ItemKind::file ? byteSize : std::nullopt;
    file.modifiedAt = modifiedAt;
    file.tags = std::move(tags);
    return file;
}

// Starts from an empty filter and lets the callable change it in place, so each table row shows
// only the conditions it sets.
SearchFilter filterWith(auto&& change)
{
    SearchFilter filter;
    change(filter);
    return filter;
}

} // namespace

TEST(SearchFilter, QueryTokens)
{
    // In UTC the local day equals the date written in `now`, which keeps the expected date tokens
    // easy to read.
    LocalTimeZone zone("UTC");
    const QDateTime now = utc("2026-12-04T15:00:00Z");
    struct Case {
        const char* what;
        SearchFilter filter;
        QString tokens;
    };
    // Sizes become whole KiB and are rounded outwards: 1536 bytes is 1.5 KiB, so a minimum gives 1
    // and a maximum gives 2, and the token cannot exclude a file the exact bound admits. The
    // largest maximum, 2^63 - 1, rounds up to 2^53 KiB; adding 1023 before dividing would
    // overflow. Days include today, so seven days from 4 December reach back six, to 28 November.
    // Content loses its double quotes and outer blanks, a no-break space included, and yields no
    // token when nothing is left.
    const Case cases[] = {
        {"empty filter", SearchFilter(), u""_s},
        {"extensions as stored", filterWith([](auto& f) { f.extensions = {u"jpg"_s, u"png"_s}; }), u"ext:jpg;png"_s},
        {"minimum rounds down", filterWith([](auto& f) { f.minimumBytes = 1536; }), u"size:>=1kb"_s},
        {"maximum rounds up", filterWith([](auto& f) { f.maximumBytes = 1536; }), u"size:<=2kb"_s},
        {"minimum below one KiB", filterWith([](auto& f) { f.minimumBytes = 1023; }), u"size:>=0kb"_s},
        {"maximum zero", filterWith([](auto& f) { f.maximumBytes = 0; }), u"size:<=0kb"_s},
        {"maximum of whole KiB", filterWith([](auto& f) { f.maximumBytes = 2048; }), u"size:<=2kb"_s},
        {"negative minimum counts as zero", filterWith([](auto& f) { f.minimumBytes = -5; }), u"size:>=0kb"_s},
        {"largest maximum", filterWith([](auto& f) { f.maximumBytes = std::numeric_limits<qint64>::max(); }),
         u"size:<=9007199254740992kb"_s},
        {"day count", filterWith([](auto& f) { f.modifiedWithinDays = 1; }), u"dm:>=2026/12/04"_s},
        {"seven days", filterWith([](auto& f) { f.modifiedWithinDays = 7; }), u"dm:>=2026/11/28"_s},
        {"content quoted", filterWith([](auto& f) { f.content = u"  annual report "_s; }),
         u"content:\"annual report\""_s},
        {"double quotes in content dropped",
         filterWith([](auto& f) { f.content = u"say \"hi\" to \"x"_s; }), u"content:\"say hi to x\""_s},
        {"content of blanks and quotes only", filterWith([](auto& f) { f.content = u" \" \t\"\u00A0"_s; }), u""_s},
        {"tag only", filterWith([](auto& f) { f.tag = u"Red"_s; }), u""_s},
        {"kind only", filterWith([](auto& f) { f.kind = SearchFilter::Kind::folders; }), u""_s},
        {"every token in order", filterWith([](auto& f) {
             // The tokens come out in a fixed order: extensions, minimum, maximum, date, content.
             // Kind and tag are set as well, to show that they add nothing. Two days counted from
             // 4 December start on the 3rd.
             f.kind = SearchFilter::Kind::files;
             f.content = u"x"_s;
             f.modifiedWithinDays = 2;
             f.maximumBytes = 1536;
             f.minimumBytes = 1536;
             f.extensions = {u"pdf"_s};
             f.tag = u"Red"_s;
         }),
         u"ext:pdf size:>=1kb size:<=2kb dm:>=2026/12/03 content:\"x\""_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.queryString(now), c.tokens) << c.what;
}

TEST(SearchFilter, DateTokenIsTheLocalDay)
{
    // 20:00 UTC is already 05:00 the next morning in Tokyo.
    LocalTimeZone zone("Asia/Tokyo");
    const SearchFilter filter = filterWith([](auto& f) { f.modifiedWithinDays = 1; });
    EXPECT_EQ(filter.queryString(utc("2026-12-04T20:00:00Z")), u"dm:>=2026/12/05"_s);
    // 10:00 in Tokyo is 01:00 UTC on the same date, so here both zones agree, unlike in the case
    // above.
    EXPECT_EQ(filter.queryString(local(2026, 12, 4, 10)), u"dm:>=2026/12/04"_s);
}

TEST(SearchFilter, CutoffCountsCalendarDays)
{
    // Summer time starts in Berlin on 2024-03-31: that day has 23 hours.
    LocalTimeZone zone("Europe/Berlin");
    // Local midnight on 1 April is 22:00 UTC on 31 March. Going back 24 hours from there gives
    // 23:00 local time on 30 March, an hour short of the midnight expected for two days. Only
    // stepping by calendar days gets it right.
    const QDateTime now = local(2024, 4, 1, 12);
    auto cutoff = [&](std::optional<qint64> days) {
        return filterWith([&](auto& f) { f.modifiedWithinDays = days; }).modifiedCutoff(now);
    };
    // No day count means no date condition and so no cutoff.
    EXPECT_EQ(cutoff(std::nullopt), std::nullopt);
    // The cutoff is local midnight of today minus (days - 1), and counts below 1 are treated as 1.
    // So 1, 0 and -3 all give today, and 3 gives 30 March.
    EXPECT_EQ(cutoff(1), local(2024, 4, 1));
    EXPECT_EQ(cutoff(0), local(2024, 4, 1));
    EXPECT_EQ(cutoff(-3), local(2024, 4, 1));
    EXPECT_EQ(cutoff(2), local(2024, 3, 31));
    EXPECT_EQ(cutoff(3), local(2024, 3, 30));
    // 30 March lies before the change, when Berlin is one hour ahead of UTC, so its midnight is
    // 23:00 UTC on the 29th.
    EXPECT_EQ(cutoff(3)->toUTC(), utc("2024-03-29T23:00:00Z"));
    // The count must be raised to 1 before 1 is subtracted; the smallest value minus 1 would
    // overflow.
    EXPECT_EQ(cutoff(std::numeric_limits<qint64>::min()), local(2024, 4, 1));
    // So many days back lies beyond any date that can be represented, and the result is no cutoff
    // rather than a wrapped date.
    EXPECT_EQ(cutoff(std::numeric_limits<qint64>::max()), std::nullopt);
}

TEST(SearchFilter, LocalMatches)
{
    LocalTimeZone zone("Europe/Berlin");
    const QDateTime now = local(2026, 6, 10, 15);
    const SearchFilter::Kind files = SearchFilter::Kind::files;
    const SearchFilter::Kind folders = SearchFilter::Kind::folders;
    // The item's tag is in lower case while a row below filters for "  Red ", so that row passes
    // only if case is ignored and the filter's blanks are trimmed.
    const FinderTag red{u"red"_s, FinderTag::Color::red};
    // An item must pass every condition that is set, and one that lacks the value asked for fails:
    // no size fails a size bound, even a minimum of 0, and no date fails a date condition.
    struct Case {
        const char* what;
        SearchFilter filter;
        FileItem item;
        bool matches;
    };
    // Kind "files" admits all but folders, so links, packages and applications pass; "folders"
    // admits real folders only. An extension is the part after the last dot, so "a.tar.gz" matches
    // "gz" but not "tar.gz". Both size bounds are inclusive. With `now` on 10 June, seven days
    // start at midnight on 4 June: that instant matches and 23:00 on the 3rd does not. Blanks are
    // trimmed from the filter's tag but not from the item's, so "red " does not match "red".
    const Case cases[] = {
        {"empty filter, file", SearchFilter(), item(u"a.txt"_s), true},
        {"empty filter, folder", SearchFilter(), item(u"docs"_s, ItemKind::folder), true},
        {"files admits a file", filterWith([&](auto& f) { f.kind = files; }), item(u"a"_s), true},
        {"files rejects a folder", filterWith([&](auto& f) { f.kind = files; }), item(u"a"_s, ItemKind::folder),
         false},
        {"files admits an application", filterWith([&](auto& f) { f.kind = files; }),
         item(u"editor.desktop"_s, ItemKind::application), true},
        {"files admits a symbolic link", filterWith([&](auto& f) { f.kind = files; }),
         item(u"link"_s, ItemKind::symlink), true},
        {"files admits a package", filterWith([&](auto& f) { f.kind = files; }),
         item(u"Tool.app"_s, ItemKind::package), true},
        {"folders admits a folder", filterWith([&](auto& f) { f.kind = folders; }),
         item(u"docs"_s, ItemKind::folder), true},
        {"folders rejects a package", filterWith([&](auto& f) { f.kind = folders; }),
         item(u"Tool.app"_s, ItemKind::package), false},
        {"folders rejects a file", filterWith([&](auto& f) { f.kind = folders; }), item(u"a.txt"_s), false},
        {"extension ignores case of the name", filterWith([](auto& f) { f.extensions = {u"pdf"_s}; }),
         item(u"Report.PDF"_s), true},
        {"one of several extensions", filterWith([](auto& f) { f.extensions = {u"jpg"_s, u"png"_s}; }),
         item(u"b.png"_s), true},
        {"only the last extension counts", filterWith([](auto& f) { f.extensions = {u"tar.gz"_s}; }),
         item(u"a.tar.gz"_s), false},
        {"last extension of a double one", filterWith([](auto& f) { f.extensions = {u"gz"_s}; }),
         item(u"a.tar.gz"_s), true},
        {"no extension never matches a list", filterWith([](auto& f) { f.extensions = {u"pdf"_s}; }),
         item(u"README"_s), false},
        {"other extension", filterWith([](auto& f) { f.extensions = {u"pdf"_s}; }), item(u"a.pdfx"_s), false},
        {"minimum is inclusive", filterWith([](auto& f) { f.minimumBytes = 100; }), item(u"a"_s, ItemKind::file, 100),
         true},
        {"below the minimum", filterWith([](auto& f) { f.minimumBytes = 101; }), item(u"a"_s, ItemKind::file, 100),
         false},
        {"maximum is inclusive", filterWith([](auto& f) { f.maximumBytes = 100; }), item(u"a"_s, ItemKind::file, 100),
         true},
        {"above the maximum", filterWith([](auto& f) { f.maximumBytes = 99; }), item(u"a"_s, ItemKind::file, 100),
         false},
        {"a size bound rejects a folder", filterWith([](auto& f) { f.minimumBytes = 0; }),
         item(u"docs"_s, ItemKind::folder), false},
        {"a size bound rejects an application", filterWith([](auto& f) { f.minimumBytes = 0; }),
         item(u"x.desktop"_s, ItemKind::application), false},
        {"a size bound rejects an unreadable file", filterWith([](auto& f) { f.maximumBytes = 1000; }),
         item(u"a"_s, ItemKind::file, std::nullopt), false},
        {"changed at midnight today", filterWith([](auto& f) { f.modifiedWithinDays = 1; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 10)), true},
        {"changed a second before midnight", filterWith([](auto& f) { f.modifiedWithinDays = 1; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 9, 23, 59, 59)), false},
        {"zero days behaves as one", filterWith([](auto& f) { f.modifiedWithinDays = 0; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 9, 23, 59, 59)), false},
        {"negative days behave as one", filterWith([](auto& f) { f.modifiedWithinDays = -4; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 10)), true},
        {"seven days back", filterWith([](auto& f) { f.modifiedWithinDays = 7; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 4)), true},
        {"eight days back", filterWith([](auto& f) { f.modifiedWithinDays = 7; }),
         item(u"a"_s, ItemKind::file, 1, local(2026, 6, 3, 23)), false},
        {"no date fails a date condition", filterWith([](auto& f) { f.modifiedWithinDays = 7; }),
         item(u"a"_s, ItemKind::file, 1, std::nullopt), false},
        {"tag trimmed, any case", filterWith([](auto& f) { f.tag = u"  Red "_s; }),
         item(u"a"_s, ItemKind::file, 1, std::nullopt, {red}), true},
        {"tag of blanks is no condition", filterWith([](auto& f) { f.tag = u" \t "_s; }), item(u"a"_s), true},
        {"tag missing", filterWith([](auto& f) { f.tag = u"Blue"_s; }),
         item(u"a"_s, ItemKind::file, 1, std::nullopt, {red}), false},
        {"item tag names are not trimmed", filterWith([](auto& f) { f.tag = u"red"_s; }),
         item(u"a"_s, ItemKind::file, 1, std::nullopt, {FinderTag{u"red "_s, FinderTag::Color::none}}), false},
        {"content plays no part", filterWith([](auto& f) { f.content = u"needle"_s; }), item(u"a.txt"_s), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.matches(c.item, now), c.matches) << c.what;
}

TEST(SearchFilter, EmptinessAndContent)
{
    EXPECT_TRUE(SearchFilter().isEmpty());
    // Emptiness looks at the stored text as it is, so blanks alone make a filter non-empty
    // although they set no effective condition. `hasContent` is the one that ignores them.
    EXPECT_FALSE(filterWith([](auto& f) { f.content = u"  "_s; }).isEmpty());
    EXPECT_FALSE(filterWith([](auto& f) { f.tag = u" "_s; }).isEmpty());
    EXPECT_FALSE(filterWith([](auto& f) { f.kind = SearchFilter::Kind::files; }).isEmpty());

    // Tab and the wide ideographic space U+3000 count as blanks too.
    EXPECT_FALSE(filterWith([](auto& f) { f.content = u" \t\u3000"_s; }).hasContent());
    EXPECT_TRUE(filterWith([](auto& f) { f.content = u" a "_s; }).hasContent());
    // Line breaks are not blanks.
    EXPECT_TRUE(filterWith([](auto& f) { f.content = u"\n"_s; }).hasContent());
}

TEST(SearchFilter, ParsesExtensions)
{
    struct Case {
        QString text;
        QStringList extensions;
    };
    // Commas, semicolons and spaces separate; outer dots are stripped, letters lowered and empty
    // pieces dropped. So " .JPG, png;;tar.gz ." leaves three entries, its last lone dot vanishing.
    // Inner dots and duplicates stay, and tabs or line breaks do not separate.
    const Case cases[] = {
        {u" .JPG, png;;tar.gz ."_s, {u"jpg"_s, u"png"_s, u"tar.gz"_s}},
        {u"pdf,pdf"_s, {u"pdf"_s, u"pdf"_s}},
        {u"a\tb\nc"_s, {u"a\tb\nc"_s}},
        {u"..., ;"_s, {}},
        {u""_s, {}},
        {u"..Md.."_s, {u"md"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchFilter::parseExtensions(c.text), c.extensions) << c.text.toStdString();
}

TEST(SearchFilter, ParsesSizes)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    struct Case {
        QString text;
        std::optional<qint64> bytes;
    };
    // Units are powers of 1024: "1.5 GB" is 1.5 × 1073741824 = 1610612736. Spaces are dropped
    // anywhere, tabs are not. With a unit the number may have a fraction or an exponent, is cut to
    // whole bytes ("0.5B" gives 0) and may not be negative. Without a unit it must be a whole
    // number, and a minus sign is accepted. "10K" fails because the unit needs its "B".
    // "8388608TB" is 2^23 × 2^40 = 2^63, one more than the largest value, and so yields nothing.
    const Case cases[] = {
        {u"1.5 GB"_s, 1610612736},
        {u"10kb"_s, 10240},
        {u"0.5B"_s, 0},
        {u"1TB"_s, 1099511627776},
        {u" 2 m b "_s, 2097152},
        {u".5KB"_s, 512},
        {u"5.KB"_s, 5120},
        {u"1e1kb"_s, 10240},
        {u"+1KB"_s, 1024},
        {u"-5"_s, -5},
        {u"+7"_s, 7},
        {u"1 2 3"_s, 123},
        {u"9223372036854775807"_s, largest},
        {u"-1KB"_s, std::nullopt},
        {u"10K"_s, std::nullopt},
        {u"10 kilobytes"_s, std::nullopt},
        {u"1,5MB"_s, std::nullopt},
        {u"KB"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"1e3"_s, std::nullopt},
        {u"nanB"_s, std::nullopt},
        {u"infKB"_s, std::nullopt},
        {u"0x10B"_s, std::nullopt},
        {u"9223372036854775808"_s, std::nullopt},
        {u"8388608TB"_s, std::nullopt},
        {u"1e400KB"_s, std::nullopt},
        {u"12\tKB"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchFilter::parseSize(c.text), c.bytes) << c.text.toStdString();
}

TEST(SearchFilter, ReadsALinkQuery)
{
    struct Case {
        const char* query;
        SearchFilter filter;
    };
    // A value that cannot be read leaves its condition unset instead of failing the whole query,
    // and unknown keys are ignored. Keys and kinds must match in case, but outer blanks are
    // trimmed. When a key is repeated the first one counts even if it is empty, so "tag=&tag=Red"
    // sets no tag. A plus sign is not decoded as a space: "a+b" stays as it is and "+2" reads as
    // the number 2. Trimming content removes the leading tab but keeps line breaks.
    const Case cases[] = {
        {"kind=files&ext=JPG,%20png&min=1KB&max=2%20MB&days=7&tag=%20Red%20&content=%20annual%20report&other=1",
         filterWith([](auto& f) {
             f.kind = SearchFilter::Kind::files;
             f.extensions = {u"jpg"_s, u"png"_s};
             // "1KB" is 1024 bytes, and "2%20MB" decodes to "2 MB", which is 2 × 1048576.
             f.minimumBytes = 1024;
             f.maximumBytes = 2097152;
             f.modifiedWithinDays = 7;
             f.tag = u"Red"_s;
             f.content = u"annual report"_s;
         })},
        {"kind=Files", SearchFilter()},
        {"kind", SearchFilter()},
        {"kind=%20folders%20", filterWith([](auto& f) { f.kind = SearchFilter::Kind::folders; })},
        {"ext", SearchFilter()},
        {"days=0", SearchFilter()},
        {"days=-3", SearchFilter()},
        {"days=abc", SearchFilter()},
        {"days=+2", filterWith([](auto& f) { f.modifiedWithinDays = 2; })},
        {"min=1,5MB", SearchFilter()},
        {"min=10MB&max=1MB", filterWith([](auto& f) {
             // A minimum above the maximum is kept as given, neither swapped nor dropped.
             f.minimumBytes = 10485760;
             f.maximumBytes = 1048576;
         })},
        {"tag=&tag=Red", SearchFilter()},
        {"tag&tag=Red", SearchFilter()},
        {"Tag=Red", SearchFilter()},
        {"tag=Red&tag=Blue", filterWith([](auto& f) { f.tag = u"Red"_s; })},
        {"content=a+b", filterWith([](auto& f) { f.content = u"a+b"_s; })},
        {"content=%09%0Aline%0A", filterWith([](auto& f) { f.content = u"\nline\n"_s; })},
        {"", SearchFilter()},
    };
    for (const Case& c : cases) {
        const SearchFilter read = SearchFilter::fromQueryItems(QUrlQuery(QString::fromUtf8(c.query)));
        EXPECT_EQ(read, c.filter) << c.query;
    }
    // A value of blanks only counts as absent; any other value comes back trimmed.
    EXPECT_EQ(SearchFilter::queryValue(u"tag"_s, QUrlQuery(u"x=1&tag=%20%20"_s)), std::nullopt);
    EXPECT_EQ(SearchFilter::queryValue(u"tag"_s, QUrlQuery(u"x=1&tag=%20b%20"_s)), u"b"_s);
}

TEST(SearchFilter, StoredFormRoundTrips)
{
    // The values are ones that tidying would change: extensions differing only in case, a negative
    // minimum, quotes and outer blanks in the content, a blank tag. The stored form must keep them
    // untouched.
    const SearchFilter full = filterWith([](auto& f) {
        f.kind = SearchFilter::Kind::folders;
        f.extensions = {u"jpg"_s, u"JPG"_s};
        f.minimumBytes = -1;
        f.maximumBytes = std::numeric_limits<qint64>::max();
        f.modifiedWithinDays = 30;
        f.content = u" \"quoted\" "_s;
        f.tag = u"  "_s;
    });
    // Going through text shows that the largest maximum is written and read as an integer; as a
    // double, 2^63 - 1 would become 2^63.
    const QByteArray text = QJsonDocument(full.toJson()).toJson();
    EXPECT_EQ(SearchFilter::fromJson(QJsonDocument::fromJson(text).object()), full);

    const QJsonObject empty = SearchFilter().toJson();
    // Sizes and days are left out when unset, while the four other keys are written even for an
    // empty filter.
    EXPECT_EQ(empty.keys(), (QStringList{u"content"_s, u"extensions"_s, u"kind"_s, u"tag"_s}));
    EXPECT_EQ(empty.value(u"kind"_s), u"any"_s);
    EXPECT_EQ(SearchFilter::fromJson(empty), SearchFilter());
}

TEST(SearchFilter, StoredFormReadRules)
{
    // Holds just the four required keys, so each row below differs from a readable form in one
    // key.
    const QJsonObject base{{u"kind"_s, u"files"_s},
                           {u"extensions"_s, QJsonArray{u"pdf"_s}},
                           {u"content"_s, u""_s},
                           {u"tag"_s, u""_s}};
    auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject json = base;
        // An undefined value stands for a missing key. JSON null is a value of its own and is
        // stored, which the null rows rely on.
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        return json;
    };
    const QJsonValue missing(QJsonValue::Undefined);
    struct Case {
        const char* what;
        QJsonObject json;
        bool reads;
    };
    // The four required keys must be present with the right type, and null does not do for them.
    // The optional numbers may be absent or null, both meaning unset, but text, a list or a
    // fraction such as 1.5 fails the whole read. A stored kind must match exactly, so "Files" is
    // refused, and one wrong element spoils the extension list.
    const Case cases[] = {
        {"complete", base, true},
        {"missing tag", with(u"tag"_s, missing), false},
        {"missing content", with(u"content"_s, missing), false},
        {"missing kind", with(u"kind"_s, missing), false},
        {"missing extensions", with(u"extensions"_s, missing), false},
        {"unknown kind", with(u"kind"_s, u"Files"_s), false},
        {"kind not a string", with(u"kind"_s, 1), false},
        {"extension not a string", with(u"extensions"_s, QJsonArray{u"pdf"_s, 3}), false},
        {"extensions not a list", with(u"extensions"_s, u"pdf"_s), false},
        {"tag null", with(u"tag"_s, QJsonValue::Null), false},
        {"minimum null", with(u"minimumBytes"_s, QJsonValue::Null), true},
        {"minimum as text", with(u"minimumBytes"_s, u"5"_s), false},
        {"minimum with a fraction", with(u"minimumBytes"_s, 1.5), false},
        {"days as a number", with(u"modifiedWithinDays"_s, 3), true},
        {"days as a list", with(u"modifiedWithinDays"_s, QJsonArray{3}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchFilter::fromJson(c.json).has_value(), c.reads) << c.what;

    // Only the maximum is added, to show that it is not mixed up with the minimum and that the
    // absent numbers stay unset.
    const auto read = SearchFilter::fromJson(with(u"maximumBytes"_s, 4096));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->minimumBytes, std::nullopt);
    EXPECT_EQ(read->maximumBytes, 4096);
    EXPECT_EQ(read->modifiedWithinDays, std::nullopt);
    EXPECT_EQ(read->extensions, QStringList{u"pdf"_s});

    // Anything but an object is refused, and the error is reported in the format domain.
    EXPECT_FALSE(SearchFilter::fromJson(QJsonValue(QJsonArray{})).has_value());
    EXPECT_EQ(SearchFilter::fromJson(QJsonValue(u"x"_s)).error().domain, ErrorDomain::Format);
}
