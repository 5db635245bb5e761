/*
 * Checks how language codes are normalized, widened into fallback chains, matched against the
 * available languages, read from locale variables and turned into display names. The steps build
 * on one spelling: "_" and odd letter case are accepted on input, and chains and system languages
 * come out in canonical form. resolve() compares canonical forms but returns the available entry
 * as it was written. systemLanguages() takes the environment as an argument, so no test has to
 * change the real one.
 */
#include "core/localization/LanguageResolver.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(LanguageResolver, CanonicalCodes)
{
    // Letter case depends on a part's place and length: the language is lowered, four letters are
    // written like "Hant", and two letters are raised, so "zh-hant-tw" becomes "zh-Hant-TW". Parts
    // such as "ABC" and "valencia" stay as they are. Empty parts vanish, but "-" has no other part
    // and is returned unchanged.
    const std::pair<QString, QString> cases[] = {
        {u"EN"_s, u"en"_s},           {u"pt_br"_s, u"pt-BR"_s},       {u"zh-hant-tw"_s, u"zh-Hant-TW"_s},
        {u"es-419"_s, u"es-419"_s},   {u"SR_LATN"_s, u"sr-Latn"_s},   {u"de--ch"_s, u"de-CH"_s},
        {u"ca-valencia"_s, u"ca-valencia"_s}, {u"-fr-"_s, u"fr"_s},   {u"-"_s, u"-"_s},
        {QString(), QString()},       {u"ast-ABC"_s, u"ast-ABC"_s},   {u"x-abc"_s, u"x-abc"_s},
    };
    for (const auto& [input, canonical] : cases)
        EXPECT_EQ(LanguageResolver::canonicalCode(input), canonical) << input.toStdString();
}

TEST(LanguageResolver, FallbackChains)
{
    // Parts are dropped from the right until the bare language is left. For Chinese with only a
    // region, the script is put in between: TW and MO give "zh-Hant", CN and SG give "zh-Hans".
    // Bare "zh" gets no script. A code without any part gives an empty chain.
    const std::pair<QString, QStringList> cases[] = {
        {u"en-US"_s, {u"en-US"_s, u"en"_s}},
        {u"fr"_s, {u"fr"_s}},
        {u"zh_TW"_s, {u"zh-TW"_s, u"zh-Hant"_s, u"zh"_s}},
        {u"zh-CN"_s, {u"zh-CN"_s, u"zh-Hans"_s, u"zh"_s}},
        {u"zh-SG"_s, {u"zh-SG"_s, u"zh-Hans"_s, u"zh"_s}},
        {u"zh-MO"_s, {u"zh-MO"_s, u"zh-Hant"_s, u"zh"_s}},
        {u"zh-Hant-HK"_s, {u"zh-Hant-HK"_s, u"zh-Hant"_s, u"zh"_s}},
        {u"zh"_s, {u"zh"_s}},
        {u"sr-Latn-RS"_s, {u"sr-Latn-RS"_s, u"sr-Latn"_s, u"sr"_s}},
        {u"pt-BR"_s, {u"pt-BR"_s, u"pt"_s}},
        {u"es-419"_s, {u"es-419"_s, u"es"_s}},
        {u"-"_s, {}},
        {QString(), {}},
    };
    for (const auto& [code, chain] : cases)
        EXPECT_EQ(LanguageResolver::fallbackChain(code), chain) << code.toStdString();
}

TEST(LanguageResolver, ResolvesPreferredAgainstAvailable)
{
    struct Case {
        const char* name;
        QStringList preferred;
        QStringList available;
        std::optional<QString> expected;
    };
    // The whole chain of one preference is tried before the next preference, so "en-US" settles
    // for "en" even though "ja" would match exactly. Fallback only shortens the wanted code: "pt"
    // does not find "pt-BR". No default is chosen when nothing matches; the caller gets an empty
    // optional and has to decide.
    const Case cases[] = {
        {"a fallback of an earlier preference beats a later exact match", {u"en-US"_s, u"ja"_s}, {u"en"_s, u"ja"_s}, u"en"_s},
        {"a bare language never matches a longer code", {u"pt"_s}, {u"en"_s, u"pt-BR"_s}, std::nullopt},
        {"another region does not match", {u"pt-PT"_s}, {u"en"_s, u"pt-BR"_s}, std::nullopt},
        {"bare zh finds no script", {u"zh"_s}, {u"en"_s, u"zh-Hans"_s}, std::nullopt},
        {"zh-CN finds zh-Hans", {u"zh-CN"_s}, {u"en"_s, u"zh-Hans"_s}, u"zh-Hans"_s},
        {"zh-TW finds zh-Hant", {u"zh-TW"_s}, {u"zh-Hant"_s}, u"zh-Hant"_s},
        {"zh-MO finds zh-Hant", {u"zh-MO"_s}, {u"zh-Hant"_s}, u"zh-Hant"_s},
        {"first spelling of a canonical code wins, as written", {u"pt-BR"_s}, {u"pt_BR"_s, u"pt-br"_s}, u"pt_BR"_s},
        {"later preference used when the first finds nothing", {u"ko"_s, u"de-CH"_s}, {u"en"_s, u"de"_s}, u"de"_s},
        {"empty preferred list", {}, {u"en"_s}, std::nullopt},
        {"empty available list", {u"en"_s}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguageResolver::resolve(c.preferred, c.available), c.expected);
    }
}

TEST(LanguageResolver, ReadsTheSystemLanguagesFromTheLocaleEnvironment)
{
    struct Case {
        const char* name;
        QHash<QString, QString> environment;
        QStringList expected;
    };
    // The entries of LANGUAGE come first, with empty ones skipped, followed by the one locale that
    // wins among LC_ALL, LC_MESSAGES and LANG. If that locale is C or POSIX, the result is just
    // "en" and LANGUAGE is ignored. Codeset and "@euro" are cut off, but "@latin" becomes a
    // script: "sr_RS.UTF-8@latin" gives "sr-Latn-RS".
    const Case cases[] = {
        {"LANG with codeset", {{u"LANG"_s, u"de_DE.UTF-8"_s}}, {u"de-DE"_s}},
        {"LANGUAGE list comes first", {{u"LANGUAGE"_s, u"fr_CA:fr::de"_s}, {u"LANG"_s, u"de_DE.UTF-8"_s}},
         {u"fr-CA"_s, u"fr"_s, u"de"_s, u"de-DE"_s}},
        {"LC_ALL beats LC_MESSAGES beats LANG",
         {{u"LC_ALL"_s, u"ja_JP.UTF-8"_s}, {u"LC_MESSAGES"_s, u"fr_FR"_s}, {u"LANG"_s, u"de_DE"_s}}, {u"ja-JP"_s}},
        {"LC_MESSAGES beats LANG", {{u"LC_MESSAGES"_s, u"fr_FR"_s}, {u"LANG"_s, u"de_DE"_s}}, {u"fr-FR"_s}},
        {"an empty LC_ALL counts as unset", {{u"LC_ALL"_s, QString()}, {u"LANG"_s, u"it_IT"_s}}, {u"it-IT"_s}},
        {"C means English and silences LANGUAGE", {{u"LANGUAGE"_s, u"fr"_s}, {u"LC_ALL"_s, u"C"_s}}, {u"en"_s}},
        {"POSIX means English", {{u"LANG"_s, u"POSIX"_s}}, {u"en"_s}},
        {"C.UTF-8 means English", {{u"LANG"_s, u"C.UTF-8"_s}}, {u"en"_s}},
        {"modifiers", {{u"LANG"_s, u"sr_RS.UTF-8@latin"_s}, {u"LANGUAGE"_s, u"de_DE@euro"_s}}, {u"de-DE"_s, u"sr-Latn-RS"_s}},
        {"nothing set", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguageResolver::systemLanguages(c.environment), c.expected);
    }
}

TEST(LanguageResolver, NamesLanguagesInTheirOwnLanguage)
{
    EXPECT_EQ(LanguageResolver::displayName(u"ja"_s), u"日本語"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"fr"_s), u"Français"_s);
    // The code is normalized before the name is looked up. An unknown code such as "xx" comes back
    // with a capital letter, and text that is no code comes back as given.
    EXPECT_EQ(LanguageResolver::displayName(u"de_ch"_s), u"Schweizer Hochdeutsch"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"xx"_s), u"Xx"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"Japanese"_s), u"Japanese"_s);
}

TEST(LanguageResolver, NamesRegionsAndScripts)
{
    // A region follows in parentheses, in the same language, unless the combination has a name of
    // its own, as "en-GB" does.
    EXPECT_EQ(LanguageResolver::displayName(u"pt-BR"_s), u"Português (Brasil)"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"zh-Hant"_s), u"繁體中文"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"de-DE"_s), u"Deutsch (Deutschland)"_s);
    EXPECT_EQ(LanguageResolver::displayName(u"en-GB"_s), u"British English"_s);
}
