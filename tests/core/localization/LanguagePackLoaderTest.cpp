/*
 * Builds language pack folders on disk and checks what LanguagePackLoader::load() makes of them:
 * the manifest, the kept translations, the rejected and unknown keys, or one error. The fixture's
 * pack() writes a folder below root_, the test hands that folder to load() together with the set
 * of English texts, and then looks at the result. Further tests cover code validation on its own,
 * the order in which faults are reported, and the round trip of a manifest through toJson() and
 * fromJson().
 */
#include "core/localization/LanguagePackLoader.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Kind = LanguagePackError::Kind;

namespace {

// The texts that count as known to the loader. They are both the keys looked up in a pack and the
// source of the specifiers that a translation has to match.
const QSet<QString> english{
    u"Cancel"_s, u"%ld of %ld texts translated"_s, u"The item “%@” couldn’t be moved."_s, u"%f MB"_s, u"100%% done"_s, u"Copy"_s,
};

// The assertions leave only this function when they fail, so a caller carries on with a missing or
// short file. They also force the return type to be void.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A valid strings file of exactly `size` bytes (padded with a comment).
QByteArray stringsOfSize(qint64 size)
{
    // The entry ends with an opened comment, and two bytes are held back for the closing mark. It
    // is 26 bytes long, so a size of 2'000'000 gets 1'999'972 filler bytes. The size must be at
    // least 28, or the filler length turns negative.
    const QByteArray entry = "\"Cancel\" = \"Abbrechen\";\n/*";
    QByteArray bytes = entry + QByteArray(size - entry.size() - 2, 'x') + "*/";
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// A valid manifest of exactly `size` bytes (padded with blanks).
QByteArray manifestOfSize(qint64 size)
{
    // Blanks after the closing brace are legal JSON, so the padding changes the size and nothing
    // else. The object takes 33 bytes, which leaves 19'967 blanks for a size of 20'000.
    const QByteArray json = R"({"code": "de", "name": "Deutsch"})";
    return json + QByteArray(size - json.size(), ' ');
}

class LanguagePackLoaderTest : public ::testing::Test {
protected:
    // An absent optional leaves its file out, while an empty byte array creates an empty file; the
    // tests rely on that difference. Nothing is deleted first, so reusing a name within one test
    // would keep an earlier pack.json.
    QString pack(const QString& name, const std::optional<QByteArray>& strings, const std::optional<QByteArray>& manifest = {})
    {
        const QString folder = QDir(root_).filePath(name);
        QDir().mkpath(folder);
        if (strings)
            write(folder + u"/Localizable.strings"_s, *strings);
        if (manifest)
            write(folder + u"/pack.json"_s, *manifest);
        return folder;
    }

    // GoogleTest constructs a new fixture object for each test, so this initializer runs again
    // every time.
    QString root_ = TestHome::makeScratchFolder(u"packs"_s);
};


TEST_F(LanguagePackLoaderTest, ValidCodes)
{
    // Plain English is refused in either case, yet "en-GB" passes. Up to three further parts are
    // accepted: "sr-Latn-RS-x1" passes and one more part fails. A further part of one or of nine
    // characters fails. The "ja\n" row matters because "$" in a regular expression also matches
    // before a final line feed.
    const std::pair<QString, bool> cases[] = {
        {u"ja"_s, true},        {u"zh-Hant"_s, true},  {u"pt-BR"_s, true},     {u"ast"_s, true},
        {u"en-GB"_s, true},     {u"sr-Latn-RS-x1"_s, true},                    {u"es-419"_s, true},
        {u"en"_s, false},       {u"EN"_s, false},      {u"zh_Hant"_s, false},  {u" ja"_s, false},
        {u"ja "_s, false},      {u"ja\n"_s, false},    {u"j"_s, false},        {u"japa"_s, false},
        {u"sr-Latn-RS-x1-y2"_s, false},                {u"de-a"_s, false},     {u"de-abcdefghi"_s, false},
        {u"Japanese"_s, false}, {u"../ja"_s, false},   {u"ja/x"_s, false},     {QString(), false},
    };
    for (const auto& [code, valid] : cases)
        EXPECT_EQ(LanguagePackLoader::isValidCode(code), valid) << code.toStdString();
}

TEST_F(LanguagePackLoaderTest, SizeLimitsHoldExactlyAtTheEdge)
{
    // The limit is inclusive: 2'000'000 bytes load and one more byte is refused. Looking up
    // "Cancel" shows that the large file was really parsed and not just let through.
    const auto atLimit = LanguagePackLoader::load(pack(u"de"_s, stringsOfSize(2'000'000)), english);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->strings.value(u"Cancel"_s), u"Abbrechen"_s);

    EXPECT_EQ(LanguagePackLoader::load(pack(u"fr"_s, stringsOfSize(2'000'001)), english).error(),
              LanguagePackError::of(Kind::TooLarge));

    // "a" is too short to be a language code, so this load can succeed only with the code from the
    // manifest.
    const auto manifestAtLimit = LanguagePackLoader::load(pack(u"a"_s, "\"Cancel\" = \"Abbrechen\";", manifestOfSize(20'000)), english);
    ASSERT_TRUE(manifestAtLimit.has_value());
    EXPECT_EQ(manifestAtLimit->manifest.name, u"Deutsch"_s);

    // One more blank keeps the JSON valid, so only the size can cause the refusal. A manifest that
    // is too big counts as invalid; TooLarge is the answer for the strings file.
    EXPECT_EQ(LanguagePackLoader::load(pack(u"b"_s, "\"Cancel\" = \"Abbrechen\";", manifestOfSize(20'001)), english).error(),
              LanguagePackError::of(Kind::InvalidManifest));
}

TEST_F(LanguagePackLoaderTest, ManifestAndFallbackCode)
{
    const QByteArray strings = "\"Cancel\" = \"Abbrechen\";";
    struct Case {
        const char* name;
        QString folder;
        std::optional<QByteArray> manifest;
        // Holds either the manifest or the error that the row should produce; the loop below
        // branches on which of the two it is.
        std::expected<LanguagePackManifest, LanguagePackError> expected;
    };
    // Without a manifest the folder name, less ".lproj", serves as both code and name. With one,
    // the manifest's code is used even if the folder name is a code too. A name of blanks and tabs
    // is replaced by the code, but "\n" stays, and so do blanks around real text. Null for version
    // or author means absent, whereas a number there makes the whole manifest invalid.
    const Case cases[] = {
        {"folder name without extension", u"ja.lproj"_s, std::nullopt, LanguagePackManifest{u"ja"_s, u"ja"_s, {}, {}}},
        {"folder name that is no code", u"Japanese"_s, std::nullopt, std::unexpected(LanguagePackError::invalidCode(u"Japanese"_s))},
        {"full manifest", u"m1"_s, R"({"code":"pt-BR","name":"Português","version":"1.2","author":"Ana","extra":[1]})",
         LanguagePackManifest{u"pt-BR"_s, u"Português"_s, u"1.2"_s, u"Ana"_s}},
        {"null version and author", u"m2"_s, R"({"code":"ja","name":"日本語","version":null,"author":null})",
         LanguagePackManifest{u"ja"_s, u"日本語"_s, {}, {}}},
        {"manifest with a UTF-8 mark", u"m3"_s, "\xEF\xBB\xBF{\"code\":\"ja\",\"name\":\"x\"}", LanguagePackManifest{u"ja"_s, u"x"_s, {}, {}}},
        {"blank name becomes the code", u"m4"_s, "{\"code\":\"ja\",\"name\":\" \\t \"}", LanguagePackManifest{u"ja"_s, u"ja"_s, {}, {}}},
        {"line breaks are not trimmed", u"m5"_s, R"({"code":"ja","name":"\n"})", LanguagePackManifest{u"ja"_s, u"\n"_s, {}, {}}},
        {"untrimmed name stays", u"m6"_s, R"({"code":"ja","name":" 日本語 "})", LanguagePackManifest{u"ja"_s, u" 日本語 "_s, {}, {}}},
        {"English code", u"m7"_s, R"({"code":"en","name":"E"})", std::unexpected(LanguagePackError::invalidCode(u"en"_s))},
        {"English in capitals", u"m8"_s, R"({"code":"EN","name":"E"})", std::unexpected(LanguagePackError::invalidCode(u"EN"_s))},
        {"British English", u"m9"_s, R"({"code":"en-GB","name":"E"})", LanguagePackManifest{u"en-GB"_s, u"E"_s, {}, {}}},
        {"underscore", u"m10"_s, R"({"code":"zh_Hant","name":"Z"})", std::unexpected(LanguagePackError::invalidCode(u"zh_Hant"_s))},
        {"manifest code beats the folder name", u"ja.lproj2"_s, R"({"code":"de","name":"D"})", LanguagePackManifest{u"de"_s, u"D"_s, {}, {}}},
        {"no name", u"m11"_s, R"({"code":"ja"})", std::unexpected(LanguagePackError::of(Kind::InvalidManifest))},
        {"name is a number", u"m12"_s, R"({"code":"ja","name":5})", std::unexpected(LanguagePackError::of(Kind::InvalidManifest))},
        {"version is a number", u"m13"_s, R"({"code":"ja","name":"J","version":1})", std::unexpected(LanguagePackError::of(Kind::InvalidManifest))},
        {"not an object", u"m14"_s, R"(["ja"])", std::unexpected(LanguagePackError::of(Kind::InvalidManifest))},
        {"invalid JSON", u"m15"_s, R"({"code":"ja",)", std::unexpected(LanguagePackError::of(Kind::InvalidManifest))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = LanguagePackLoader::load(pack(c.folder, strings, c.manifest), english);
        if (c.expected) {
            // Reading the value of a failed result is undefined, so the test has to stop here
            // instead of going on to the manifest.
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->manifest, *c.expected);
        } else {
            ASSERT_FALSE(loaded.has_value());
            EXPECT_EQ(loaded.error(), c.expected.error());
        }
    }
}

TEST_F(LanguagePackLoaderTest, KeepsOnlyTranslationsWithTheSameSpecifiers)
{
    // Eight entries cover each outcome: four are kept, one is rejected because "%ld" replaces
    // "%@", two have unknown keys, and "Copy" has an empty value.
    const QByteArray strings = R"(
"Cancel" = "Abbrechen";
"%ld of %ld texts translated" = "%2$ld von %1$ld Texten übersetzt";
"The item “%@” couldn’t be moved." = "Das Objekt „%ld“ konnte nicht bewegt werden.";
"%f MB" = "%5.2f MB";
"100%% done" = "fertig";
"Copy" = "";
"Unknown one" = "Unbekannt";
"Unknown two" = "";
)";
    const auto loaded = LanguagePackLoader::load(pack(u"de"_s, strings), english);
    ASSERT_TRUE(loaded.has_value());
    const QHash<QString, QString> expected{
        {u"Cancel"_s, u"Abbrechen"_s},
        {u"%ld of %ld texts translated"_s, u"%2$ld von %1$ld Texten übersetzt"_s},
        {u"%f MB"_s, u"%5.2f MB"_s},
        {u"100%% done"_s, u"fertig"_s},
    };
    EXPECT_EQ(loaded->strings, expected);
    EXPECT_EQ(loaded->rejectedForFormat, QStringList{u"The item “%@” couldn’t be moved."_s});
    // "Unknown two" counts although its value is empty. The equally empty "Copy" is a known key
    // and shows up neither here nor among the rejected ones, so an empty translation is simply
    // left out.
    EXPECT_EQ(loaded->unknownKeys, 2);

    // With no English texts each of the eight entries is unknown, the empty ones included. That is
    // still a successful load, so callers cannot take success to mean that there are translations.
    const auto withoutEnglish = LanguagePackLoader::load(pack(u"fr"_s, strings), {});
    ASSERT_TRUE(withoutEnglish.has_value());
    EXPECT_TRUE(withoutEnglish->strings.isEmpty());
    EXPECT_EQ(withoutEnglish->unknownKeys, 8);
}

TEST_F(LanguagePackLoaderTest, PluralVariantsOfKnownTextsAreKnownInEveryCategory)
{
    // None of these keys is in the English set; the text before the "#" ending is what gets looked
    // up and compared. "%ld z %ld" has the same two specifiers as its base text and is kept, while
    // "%@ z %ld" has "@" and "ld" and is rejected under its full key, ending included.
    const QByteArray strings = R"(
"%ld of %ld texts translated#one" = "%ld z %ld tekstu";
"%ld of %ld texts translated#2:few" = "%ld z %ld tekstów";
"%ld of %ld texts translated#many" = "%ld z %ld";
"%ld of %ld texts translated#few" = "%@ z %ld tekstów";
"%ld of %ld texts translated#several" = "%ld z %ld";
"Unknown#one" = "Nieznany";
)";
    const auto loaded = LanguagePackLoader::load(pack(u"pl"_s, strings), english);
    ASSERT_TRUE(loaded.has_value());
    const QHash<QString, QString> expected{
        {u"%ld of %ld texts translated#one"_s, u"%ld z %ld tekstu"_s},
        {u"%ld of %ld texts translated#2:few"_s, u"%ld z %ld tekstów"_s},
        {u"%ld of %ld texts translated#many"_s, u"%ld z %ld"_s},
    };
    EXPECT_EQ(loaded->strings, expected);
    EXPECT_EQ(loaded->rejectedForFormat, QStringList{u"%ld of %ld texts translated#few"_s});
    EXPECT_EQ(loaded->unknownKeys, 2); // an unknown category, a variant of an unknown text
}

TEST_F(LanguagePackLoaderTest, RefusalsAndTheirOrder)
{
    const QString file = QDir(root_).filePath(u"plain.strings"_s);
    write(file, "\"Cancel\" = \"Abbrechen\";");
    // Unfinished JSON, whereas the next constant is valid JSON with a seven-letter code. The two
    // separate a manifest that cannot be read from one that can but names a bad code.
    const QByteArray badManifest = "{";
    const QByteArray badCode = R"({"code":"english","name":"E"})";
    struct Case {
        const char* name;
        QString folder;
        LanguagePackError expected;
    };
    // Several rows carry more than one fault to fix the order of the checks: size of the strings
    // file, its content, the manifest, then the code. The pack named "Japanese" shows that a
    // broken manifest is an error and does not lead back to the folder name. An empty strings file
    // passes the content check, which lets the last two rows reach the later ones. The packs are
    // all written while this array is initialized, before the loop starts.
    const Case cases[] = {
        {"a file", file, LanguagePackError::of(Kind::NotAFolder)},
        {"nothing there", QDir(root_).filePath(u"missing"_s), LanguagePackError::of(Kind::NotAFolder)},
        {"only a manifest", pack(u"m"_s, std::nullopt, R"({"code":"ja","name":"J"})"), LanguagePackError::of(Kind::MissingStrings)},
        {"not a strings file", pack(u"ja"_s, "\"Cancel\" = \"Abbrechen\""), LanguagePackError::of(Kind::UnreadableStrings)},
        {"not UTF-8", pack(u"ko"_s, "\"Cancel\" = \"\xFF\";"), LanguagePackError::of(Kind::UnreadableStrings)},
        {"size before content and manifest", pack(u"de"_s, stringsOfSize(2'000'001) + "\xFF", badManifest), LanguagePackError::of(Kind::TooLarge)},
        {"content before manifest", pack(u"fr"_s, "(", badManifest), LanguagePackError::of(Kind::UnreadableStrings)},
        {"manifest before code", pack(u"Japanese"_s, "", badManifest), LanguagePackError::of(Kind::InvalidManifest)},
        {"then the code", pack(u"it"_s, "", badCode), LanguagePackError::invalidCode(u"english"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = LanguagePackLoader::load(c.folder, english);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), c.expected);
    }
}

TEST_F(LanguagePackLoaderTest, BlankAndUtf16StringsFilesLoad)
{
    // A strings file without entries is valid and gives an empty table, not an error.
    const auto blank = LanguagePackLoader::load(pack(u"ja"_s, " \n\t\n"), english);
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->strings.isEmpty());
    EXPECT_EQ(blank->unknownKeys, 0);

    QByteArray utf16("\xFF\xFE", 2);
    // Copies the two bytes of each character in the machine's own order, which agrees with the FF
    // FE mark on a little-endian machine.
    for (QChar c : u"\"Cancel\" = \"キャンセル\";"_s)
        utf16 += QByteArray(reinterpret_cast<const char*>(&c), 2);
    const auto wide = LanguagePackLoader::load(pack(u"ja2"_s, utf16, R"({"code":"ja","name":"日本語"})"), english);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->strings.value(u"Cancel"_s), u"キャンセル"_s);
}

TEST_F(LanguagePackLoaderTest, ItemsThatAreNotPlainFilesAreRefusedWithoutHanging)
{
    // A FIFO would block a plain open; a link to a device would never end.
    const QString fifoPack = pack(u"ja"_s, std::nullopt);
    // pack() has created the folder even though it wrote no file, so the FIFO can take the place
    // of the strings file. encodeName() turns the path into the bytes that the C function expects.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPack + u"/Localizable.strings"_s).constData(), 0600), 0);
    EXPECT_EQ(LanguagePackLoader::load(fifoPack, english).error(), LanguagePackError::of(Kind::UnreadableStrings));

    const QString devicePack = pack(u"de"_s, std::nullopt);
    // The result is UnreadableStrings and not MissingStrings, since something does exist under
    // that name.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, devicePack + u"/Localizable.strings"_s));
    EXPECT_EQ(LanguagePackLoader::load(devicePack, english).error(), LanguagePackError::of(Kind::UnreadableStrings));

    // The strings file has to be valid here, or the load would fail before it got to the manifest.
    // The FIFO must then count as a broken manifest and not as an absent one, which would have let
    // "fr" be taken from the folder name.
    const QString fifoManifest = pack(u"fr"_s, "\"Cancel\" = \"Annuler\";");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoManifest + u"/pack.json"_s).constData(), 0600), 0);
    EXPECT_EQ(LanguagePackLoader::load(fifoManifest, english).error(), LanguagePackError::of(Kind::InvalidManifest));
}

TEST(LanguagePackManifest, WritesSortedKeysAndLeavesOutAbsentOnes)
{
    // The author is present but empty, which differs from absent: it is written as an empty string
    // and has to come back as one.
    const LanguagePackManifest full{u"xx"_s, u"Language name in its own language"_s, u"1.0"_s, QString()};
    const QByteArray json = full.toJson();
    // indexOf() gives -1 for a key it does not find, so this line would pass without any author.
    // The contains() check below closes that gap.
    EXPECT_LT(json.indexOf("\"author\""), json.indexOf("\"code\""));
    EXPECT_LT(json.indexOf("\"code\""), json.indexOf("\"name\""));
    EXPECT_LT(json.indexOf("\"name\""), json.indexOf("\"version\""));
    EXPECT_TRUE(json.contains("\"author\": \"\""));
    EXPECT_EQ(LanguagePackManifest::fromJson(json), full);

    // Both optional fields are absent, so their keys must not appear in the JSON at all. The slash
    // in the code also survives the way back, so fromJson() does not judge whether a code is
    // valid.
    const LanguagePackManifest bare{u"zh-Hant/x"_s, u"繁體中文"_s, std::nullopt, std::nullopt};
    const QByteArray bareJson = bare.toJson();
    EXPECT_FALSE(bareJson.contains("version"));
    EXPECT_FALSE(bareJson.contains("author"));
    EXPECT_TRUE(bareJson.contains("zh-Hant/x")); // "/" is not escaped
    EXPECT_EQ(LanguagePackManifest::fromJson(bareJson), bare);
}

} // namespace
