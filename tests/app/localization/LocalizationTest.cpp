/*
 * Checks how a language is chosen and how its texts reach the caller, from files on disk through
 * the preference to localized and localizedFormat. The LocalizationTest cases run on the fixture's
 * scratch resources and combine resource localizations with packs, while the LocalizationResources
 * cases read the application's own English reference. Since the table is built once and stays,
 * files, environment and preference have to be in place before the first lookup; a test that wants
 * another language later must reset first.
 */
#include "LocalizationFixture.h"
#include "QtPrinters.h"

#include "core/localization/FormatSpecifiers.h"
#include "core/localization/Localizer.h"
#include "core/localization/PluralForms.h"
#include "core/localization/TextFormat.h"
#include "core/platform/PlatformError.h"

#include <cerrno>

using namespace Qt::StringLiterals;
using Entry = Localization::Entry;

namespace {
// Of the four English keys this translates two: "Cancel" and the count text. "Copy" equals its key
// and does not count, the "moved" text is left out, and the last line is a key English does not
// have. The numbered specifiers swap the two arguments.
const QByteArray germanStrings = R"(
"Cancel" = "Abbrechen";
"Copy" = "Copy";
"%ld of %ld texts translated" = "%2$ld Texte, davon %1$ld übersetzt";
"Not an English key" = "x";
)";
const QByteArray germanManifest = R"({"code": "de", "name": "Deutsch", "version": "2.1"})";
} // namespace

using LocalizationTest = LocalizationFixture;

// An installed pack must not leak into English: the current table is empty and the key itself is
// the answer.
TEST_F(LocalizationTest, EnglishReturnsEveryKeyUnchanged)
{
    installPack(u"de"_s, germanStrings, germanManifest);
    Localization::setPreference(u"en"_s);
    EXPECT_EQ(Localization::currentCode(), u"en"_s);
    EXPECT_TRUE(Localization::currentTable().isEmpty());
    EXPECT_EQ(localized(u"Cancel"_s), u"Cancel"_s);
    // A key nobody knows comes back as it is. Its percent signs survive, even %%, because
    // localized looks up and does not format.
    EXPECT_EQ(localized(u"Unknown “%@” %1$@ %%"_s), u"Unknown “%@” %1$@ %%"_s);
}

TEST_F(LocalizationTest, ChosenPackTranslatesAndStaysForTheProcess)
{
    installPack(u"de"_s, germanStrings, germanManifest);
    Localization::setPreference(u"de"_s);
    EXPECT_EQ(localized(u"Cancel"_s), u"Abbrechen"_s);
    // The pack has no line for this key, so the English text stands in for it.
    EXPECT_EQ(localized(u"The item “%@” couldn’t be moved."_s), u"The item “%@” couldn’t be moved."_s);
    EXPECT_EQ(Localization::currentCode(), u"de"_s);

    // A new choice and a removed pack change nothing until the next start.
    Localization::setPreference(u"en"_s);
    QDir(Localization::packsFolder()).removeRecursively();
    EXPECT_EQ(localized(u"Cancel"_s), u"Abbrechen"_s);
    EXPECT_EQ(Localization::currentCode(), u"de"_s);
}

TEST_F(LocalizationTest, SystemPreferenceFollowsTheLocaleEnvironment)
{
    installPack(u"de"_s, germanStrings, germanManifest);
    // Replaces the "C" locale from SetUp and must come before the first lookup. No de_AT
    // localization exists, so the region is dropped and de answers.
    qputenv("LC_ALL", "de_AT.UTF-8");
    EXPECT_EQ(Localization::preference(), u"system"_s);
    EXPECT_EQ(Localization::resolvedLanguage(u"system"_s), u"de"_s);
    EXPECT_EQ(localized(u"Cancel"_s), u"Abbrechen"_s);
}

// A regional code falls back to its base language, as de-CH does to de. A code with no
// localization, or one shaped like a path, ends at English.
TEST_F(LocalizationTest, PreferenceFallsBackToEnglish)
{
    installPack(u"de"_s, germanStrings, germanManifest);
    EXPECT_EQ(Localization::resolvedLanguage(u"de-CH"_s), u"de"_s);
    EXPECT_EQ(Localization::resolvedLanguage(u"fr"_s), u"en"_s);
    EXPECT_EQ(Localization::resolvedLanguage(u"../../etc"_s), u"en"_s);
    // The stored choice may name a language that is not installed; the lookup then behaves as for
    // English.
    Localization::setPreference(u"ja"_s);
    EXPECT_EQ(localized(u"Cancel"_s), u"Cancel"_s);
    EXPECT_EQ(Localization::currentCode(), u"en"_s);
}

TEST_F(LocalizationTest, CoreTextsComeBackTranslatedWithTheirArgumentsInTheTranslatedOrder)
{
    const QString key = u"The item “%@” couldn’t be moved to “%@” because that is on another volume."_s;
    const PlatformError error = PlatformError::posix(EXDEV, QByteArray("/home/ana/Report.txt"), QByteArray("/media/usb/Report.txt"));
    // With no lookup set, the core formats its English key directly, which the next assertion
    // confirms.
    const QString english = error.localizedDescription();
    ASSERT_EQ(english, TextFormat::format(key, {u"/home/ana/Report.txt"_s, u"/media/usb/Report.txt"_s}));

    // The key has to be in the English reference before the pack is read, because pack lines whose
    // key English lacks are dropped as unknown.
    writeResource(u"en"_s, englishReference(englishKeys + QStringList{key}));
    installPack(u"de"_s, germanStrings + "\"" + key.toUtf8() + "\" = \"„%2$@“ liegt auf einem anderen Volume als „%1$@“.\";\n",
                germanManifest);
    Localization::setPreference(u"de"_s);
    EXPECT_EQ(error.localizedDescription(), english); // the hook is not installed yet
    Localization::installAsCoreLookup();

    // The error object is the same one as before, so its text is made at the time of the call and
    // not stored at creation. The pack names %2$@ first, which puts the target path ahead of the
    // source path.
    EXPECT_EQ(error.localizedDescription(), u"„/media/usb/Report.txt“ liegt auf einem anderen Volume als „/home/ana/Report.txt“."_s);
    // With the arguments 3 and 10, %2$ld takes the 10 and %1$ld the 3.
    EXPECT_EQ(localizedFormat(u"%ld of %ld texts translated"_s, {3, 10}), u"10 Texte, davon 3 übersetzt"_s);
    // A key without a translation still has its arguments filled in.
    EXPECT_EQ(localizedFormat(u"Unknown %@ and %@"_s, {u"a"_s, u"b"_s}), u"Unknown a and b"_s);
}

TEST_F(LocalizationTest, EntriesListEnglishResourcesAndPacksWithTheirCounts)
{
    // Two of these four lines count for French: "Annuler", and the empty text, which differs from
    // its key. "Copy" equals its key and "Other" is not an English key.
    writeResource(u"fr"_s, R"("Cancel" = "Annuler"; "Copy" = "Copy"; "Other" = "Autre"; "%ld of %ld texts translated" = "";)");
    // Base is a resource folder but not a language, so it must not show up in the lists below.
    writeResource(u"Base"_s, R"("Cancel" = "Cancel";)");
    installPack(u"de"_s, germanStrings, germanManifest);
    // The folder's .lproj ending is dropped to get the code. Without a manifest that code also
    // serves as the name, and there is no version.
    installPack(u"ja.lproj"_s, R"("Cancel" = "キャンセル"; "Copy" = "コピー";)");

    // English comes first, then the bundled localizations, then the packs. English has no
    // translated count of its own, which its summary shows as 0.
    const QList<Entry> expected{
        {u"en"_s, u"English"_s, Entry::Source::english(), std::nullopt, 4},
        {u"fr"_s, u"Français"_s, Entry::Source::bundled(), 2, 4}, // "" differs from its key too
        {u"de"_s, u"Deutsch"_s, Entry::Source::pack(u"2.1"_s), 2, 4},
        {u"ja"_s, u"ja"_s, Entry::Source::pack(std::nullopt), 2, 4},
    };
    EXPECT_EQ(Localization::entries(), expected);
    EXPECT_EQ(Localization::availableLanguages(), (QStringList{u"en"_s, u"fr"_s, u"de"_s, u"ja"_s}));
    EXPECT_EQ(Localization::resourceLocalizations(), QStringList{u"fr"_s});

    EXPECT_EQ(expected[2].summary(), u"2 of 4 texts translated  ·  v2.1"_s);
    EXPECT_EQ(expected[3].summary(), u"2 of 4 texts translated"_s);
    EXPECT_EQ(expected[0].summary(), u"0 of 4 texts translated"_s);
}

// The spellings pt_BR, pt-BR and pt-br meet in one canonical code, so they form one language and
// not three. The pack supplies the texts and the entry, with the code as its manifest spells it,
// while the language list keeps the resource folder's spelling.
TEST_F(LocalizationTest, PackReplacesAResourceLocalizationOfTheSameCanonicalCode)
{
    writeResource(u"pt_BR"_s, R"x("Cancel" = "Cancelar (recurso)";)x");
    installPack(u"pt-BR"_s, R"x("Cancel" = "Cancelar (pacote)";)x", R"({"code": "pt-br", "name": "Português"})");
    Localization::setPreference(u"pt-BR"_s);

    EXPECT_EQ(localized(u"Cancel"_s), u"Cancelar (pacote)"_s);
    EXPECT_EQ(Localization::currentCode(), u"pt_BR"_s); // the resource name was listed first
    EXPECT_EQ(Localization::availableLanguages(), (QStringList{u"en"_s, u"pt_BR"_s}));
    const QList<Entry> entries = Localization::entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].code, u"pt-br"_s);
    EXPECT_EQ(entries[1].source, Entry::Source::pack(std::nullopt));
}

TEST_F(LocalizationTest, ResourceLocalizationAnswersEvenWithEmptyTexts)
{
    writeResource(u"fr"_s, R"("Cancel" = ""; "Copy" = "Copier";)");
    Localization::setPreference(u"fr"_s);
    // An empty translation is an answer and does not fall back to "Cancel". Qt compares null and
    // empty strings as equal, so either would pass here.
    EXPECT_EQ(localized(u"Cancel"_s), QString());
    EXPECT_EQ(localized(u"Copy"_s), u"Copier"_s);
    // Names that would step out of the resource root give no strings at all.
    EXPECT_EQ(Localization::resourceStrings(u".."_s), std::nullopt);
    EXPECT_EQ(Localization::resourceStrings(u"../fr"_s), std::nullopt);
}

TEST_F(LocalizationTest, BrokenResourceGivesNoTable)
{
    // A parenthesised list stands where a plain text is expected, so the file as a whole yields no
    // table.
    writeResource(u"fr"_s, R"x("Cancel" = ("Annuler");)x");
    EXPECT_EQ(Localization::table(u"fr"_s), std::nullopt);
    EXPECT_EQ(Localization::table(u"it"_s), std::nullopt);
    // English gives a table that is present but empty, which differs from the nullopt of a broken
    // or missing language.
    EXPECT_EQ(Localization::table(u"en"_s), Localization::Table{});
    Localization::setPreference(u"fr"_s);
    EXPECT_EQ(localized(u"Cancel"_s), u"Cancel"_s);
}

TEST_F(LocalizationTest, TwoPacksWithOneCanonicalCode)
{
    // The two codes differ only in case. The hidden folder, the pack whose strings do not parse
    // and the loose file must all be passed over, which leaves two packs.
    installPack(u"a"_s, R"("Cancel" = "zweiter";)", R"({"code": "de-de", "name": "Zweiter"})");
    installPack(u"b"_s, R"("Cancel" = "erster";)", R"({"code": "de-DE", "name": "Erster"})");
    installPack(u".hidden"_s, R"("Cancel" = "versteckt";)", R"({"code": "de-DE", "name": "Versteckt"})");
    installPack(u"broken"_s, R"("Cancel" = )", R"({"code": "de-DE", "name": "Kaputt"})");
    write(QDir(Localization::packsFolder()).filePath(u"stray.strings"_s), R"("Cancel" = "Datei";)");

    const QList<LanguagePack> packs = Localization::installedPacks();
    ASSERT_EQ(packs.size(), 2);
    // The pack from folder b comes first although a was written first, so the order does not
    // follow folder names. Plain character order of the codes would give the same result, as "D"
    // sorts before "d".
    EXPECT_EQ(packs[0].manifest.code, u"de-DE"_s);
    // The first pack in the list answers for the shared code, even when asked with an underscore
    // and in lower case.
    EXPECT_EQ(Localization::table(u"de_de"_s)->value(u"Cancel"_s), u"erster"_s);
    // English and both packs: the pack that loses the lookup is still listed.
    EXPECT_EQ(Localization::entries().size(), 3);
}

// The English reference decides which keys exist. Without it all four lines of the German pack are
// unknown, its strings are empty and the total falls to 0.
TEST_F(LocalizationTest, WithoutTheEnglishReferenceNothingIsTranslatable)
{
    QFile::remove(QDir(resources_).filePath(u"en/Localizable.strings"_s));
    installPack(u"de"_s, germanStrings, germanManifest);
    EXPECT_TRUE(Localization::englishEntries().isEmpty());
    const QList<LanguagePack> packs = Localization::installedPacks();
    ASSERT_EQ(packs.size(), 1);
    EXPECT_TRUE(packs[0].strings.isEmpty());
    EXPECT_EQ(packs[0].unknownKeys, 4);
    EXPECT_EQ(Localization::entries().last().total, 0);
}

TEST_F(LocalizationTest, PreferenceIsStoredAsAString)
{
    EXPECT_EQ(Localization::preference(), u"system"_s);
    Localization::setPreference(u"ja"_s);
    // The literal key pins the name under which the choice is stored, so renaming it would lose
    // the users' setting.
    EXPECT_EQ(UserDefaults::standard().stringValue(u"appearance.language"_s), u"ja"_s);
    Localization::setPreference(u"system"_s);
    EXPECT_EQ(Localization::preference(), u"system"_s);
}

// The threads start with no table built, so their first lookups compete to build it. Each of the 8
// threads asks 200 times, and only a full 1600 shows that no lookup saw a missing or half-built
// table.
TEST_F(LocalizationTest, LookupIsSafeFromManyThreadsWhileTheTableIsBuilt)
{
    installPack(u"de"_s, germanStrings, germanManifest);
    Localization::setPreference(u"de"_s);
    // The threads share this counter by reference, so it must be atomic and must outlive the joins
    // below.
    std::atomic<int> translated = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&translated] {
            for (int n = 0; n < 200; ++n)
                if (localized(u"Cancel"_s) == u"Abbrechen"_s)
                    ++translated;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(translated.load(), 1600);
}

// Counts choose among a text's forms: English's own variants from the English
// reference, a pack's forms for its language, and English's again for a text
// the pack leaves in English.
TEST_F(LocalizationTest, CountTextsTakeTheFormsOfTheirLanguage)
{
    // A "#one" ending marks the singular variant of the key before it.
    writeResource(u"en"_s, englishReference(englishKeys + QStringList{u"%ld files"_s, u"%ld folders"_s})
                               + "\"%ld files#one\" = \"%ld file\";\n\"%ld folders#one\" = \"%ld folder\";\n");
    installPack(u"pl"_s, R"("%ld files" = "%ld plików"; "%ld files#one" = "%ld plik"; "%ld files#few" = "%ld pliki";)");
    Localization::installAsCoreLookup();
    struct Row {
        QString language;
        QString key;
        qint64 count;
        QString expected;
    };
    // Polish takes "one" for 1 and "few" for 22, which ends in 2 and is not 12; 25 fits neither
    // and reads the key's own form. For folders the English rule applies even under Polish, so 22
    // gives the plain plural.
    const Row rows[] = {
        {u"en"_s, u"%ld files"_s, 1, u"1 file"_s},
        {u"en"_s, u"%ld files"_s, 2, u"2 files"_s},
        {u"en"_s, u"%ld files"_s, 0, u"0 files"_s},
        {u"pl"_s, u"%ld files"_s, 1, u"1 plik"_s},
        {u"pl"_s, u"%ld files"_s, 22, u"22 pliki"_s},
        {u"pl"_s, u"%ld files"_s, 25, u"25 plików"_s},
        {u"pl"_s, u"%ld folders"_s, 1, u"1 folder"_s}, // left in English by the pack
        {u"pl"_s, u"%ld folders"_s, 22, u"22 folders"_s},
    };
    for (const Row& row : rows) {
        // Without this the table of the first row would answer for the later ones too.
        Localization::resetForTesting();
        Localization::setPreference(row.language);
        EXPECT_EQ(localizedFormat(row.key, {row.count}), row.expected) << row.language.toStdString() << ' ' << row.count;
    }
    const QList<Entry> entries = Localization::entries();
    ASSERT_EQ(entries.size(), 2);
    // "%ld files" and its "#one" variant exist in the English reference and count; "#few" exists
    // only in the pack.
    EXPECT_EQ(entries[1].translated, 2) << "the pack's forms of its own count for nothing";
}

// Runs without the fixture on the application's own resources, so a singular missing from the
// shipped reference fails here.
TEST(LocalizationResources, TheCountTextsUsersMeetReadRightForOne)
{
    Localization::setResourceRoot({});
    Localization::resetForTesting();
    Localization::installAsCoreLookup();
    struct Row {
        QString key;
        QVariantList one; // the count at 1; the same with 2 reads the key's own form
        QString expected;
    };
    // The count that picks the form is the last argument in each row. In "%ld of %ld items" with 0
    // and 1 that is the 1, hence "0 of 1 item".
    const Row rows[] = {
        {u"%ld items"_s, {1}, u"1 item"_s},
        {u"%ld results"_s, {1}, u"1 result"_s},
        {u"%ld changes"_s, {1}, u"1 change"_s},
        {u"%@ (%ld files)"_s, {u"2 KB"_s, 1}, u"2 KB (1 file)"_s},
        {u"Folder size: %@ (%ld files)"_s, {u"2 KB"_s, 1}, u"Folder size: 2 KB (1 file)"_s},
        {u"Delete %ld items permanently?"_s, {1}, u"Delete 1 item permanently?"_s},
        {u"%ld items will be deleted permanently. This cannot be undone."_s, {1},
         u"1 item will be deleted permanently. This cannot be undone."_s},
        {u"%ld items selected"_s, {1}, u"1 item selected"_s},
        {u"Search “%@” — %ld results"_s, {u"a"_s, 1}, u"Search “a” — 1 result"_s},
        {u"%ld of %ld items"_s, {0, 1}, u"0 of 1 item"_s},
        {u"Copying %ld items"_s, {1}, u"Copying 1 item"_s},
        {u"“%@” would act on %ld items"_s, {u"Tidy"_s, 1}, u"“Tidy” would act on 1 item"_s},
        {u"%ld tabs"_s, {1}, u"1 tab"_s},
        {u"%ld names too long"_s, {1}, u"1 name too long"_s},
        {u"Copied %ld items"_s, {1}, u"Copied 1 item"_s},
        {u"Moved %ld items"_s, {1}, u"Moved 1 item"_s},
        {u"Copy failed for %ld items"_s, {1}, u"Copy failed for 1 item"_s},
        {u"Move failed for %ld items"_s, {1}, u"Move failed for 1 item"_s},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(localizedFormat(row.key, row.one), row.expected) << row.key.toStdString();
        QVariantList two = row.one;
        // Changes only the deciding count, so the result must equal the key formatted as it
        // stands.
        two.last() = 2;
        EXPECT_EQ(localizedFormat(row.key, two), TextFormat::format(row.key, two)) << row.key.toStdString();
    }
    // Every English variant is a variant of a text the reference lists, with its specifiers.
    for (const auto& [key, value] : Localization::englishEntries())
        if (const std::optional<PluralForms::VariantKey> variant = PluralForms::parseVariantKey(key)) {
            // A variant such as "%ld files#one" has the base "%ld files". If the base were not
            // listed, no lookup of a text would lead to the variant.
            EXPECT_TRUE(Localization::englishKeys().contains(variant->base)) << key.toStdString();
            EXPECT_TRUE(FormatSpecifiers::matches(variant->base, value)) << key.toStdString();
        }
    // There is no TearDown here, so the shared state is put back by hand.
    Localizer::setLookup(nullptr);
    Localizer::setLanguage(nullptr);
    Localization::resetForTesting();
}

TEST(LocalizationResources, TheApplicationCarriesItsEnglishReference)
{
    Localization::setResourceRoot({});
    Localization::resetForTesting();
    EXPECT_TRUE(Localization::englishKeys().contains(u"%ld of %ld texts translated"_s));
    EXPECT_TRUE(Localization::englishKeys().contains(u"Restart Now"_s));
    EXPECT_TRUE(Localization::englishKeys().contains(u"The file “%@” doesn’t exist."_s)); // core texts too
    // The reference is written with each text as its own value; the first entry stands as a
    // sample.
    EXPECT_EQ(Localization::englishEntries().first().first, Localization::englishEntries().first().second);
    Localization::resetForTesting();
}
