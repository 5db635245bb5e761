/*
 * Checks how plural variants are named, how a count maps to a category, and how localizedFormat()
 * puts the two together. A variant is stored in the lookup table under its base text plus an
 * ending such as "#one" or "#2:few". The last test installs a lookup and a language in Localizer,
 * which are shared by the whole process, and has to remove them again.
 */
#include "core/localization/PluralForms.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

#include "QtPrinters.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PluralForms, VariantKeysAndCategories)
{
    using Key = PluralForms::VariantKey;
    // The last "#" splits the key, so "#1 of %ld#other" keeps its first one as text. Position 0
    // stands for an ending without a number, which is why a written "0:" is refused. "+1" is
    // refused too; each accepted key must be rebuilt exactly by variantKey().
    const std::pair<QString, std::optional<Key>> keys[] = {
        {u"%ld items#one"_s, Key{u"%ld items"_s, 0, u"one"_s}},
        {u"%ld of %ld items#2:few"_s, Key{u"%ld of %ld items"_s, 2, u"few"_s}},
        {u"#1 of %ld#other"_s, Key{u"#1 of %ld"_s, 0, u"other"_s}},
        {u"%ld items"_s, std::nullopt},
        {u"%ld items#several"_s, std::nullopt},
        {u"%ld items#0:one"_s, std::nullopt},
        {u"%ld items#+1:one"_s, std::nullopt},
        {u"%ld items#x:one"_s, std::nullopt},
        {u"#one"_s, std::nullopt},
    };
    for (const auto& [key, parsed] : keys) {
        EXPECT_EQ(PluralForms::parseVariantKey(key), parsed) << key.toStdString();
        if (parsed) {
            EXPECT_EQ(PluralForms::variantKey(*parsed), key);
        }
    }

    // The rules differ by language: 0 is "one" in French but "other" in English, and Polish takes
    // "few" for 22 and "many" for 25. An invalid code falls back to "other".
    const std::tuple<QString, qint64, QString> categories[] = {
        {u"en"_s, 1, u"one"_s},   {u"en"_s, 0, u"other"_s},  {u"en"_s, 2, u"other"_s}, {u"en"_s, 21, u"other"_s},
        {u"fr"_s, 0, u"one"_s},   {u"pl"_s, 22, u"few"_s},   {u"pl"_s, 25, u"many"_s}, {u"ja"_s, 1, u"other"_s},
        {u"pt-BR"_s, 1, u"one"_s}, {u"not a code"_s, 1, u"other"_s},
    };
    for (const auto& [code, count, category] : categories)
        EXPECT_EQ(PluralForms::category(code, count), category) << code.toStdString() << ' ' << count;
}

// Counts choose the variant of their text: English's while a text is not
// translated, the pack's own with the pack's language's rules when it is.
TEST(PluralForms, LocalizedFormatChoosesTheVariantOfTheCount)
{
    // "#2:one" ties the form to the second number of the text. There is no entry for plain "%ld
    // items", which is what makes that text count as untranslated.
    QHash<QString, QString> table{
        // English variants, as the English reference gives them.
        {u"%ld items#one"_s, u"%ld item"_s},
        {u"%ld of %ld items#2:one"_s, u"%ld of %ld item"_s},
        {u"Delete %ld items permanently?#one"_s, u"Delete %ld item permanently?"_s},
        {u"“%@” would act on %ld items#one"_s, u"“%@” would act on %ld item"_s},
        // A pack's text with forms of its own, and one without.
        {u"%ld files"_s, u"%ld plików"_s},
        {u"%ld files#one"_s, u"%ld plik"_s},
        {u"%ld files#few"_s, u"%ld pliki"_s},
        {u"%ld folders"_s, u"%ld folderów"_s},
    };
    // The lambda refers to the local table, so it must be uninstalled before the test ends. The
    // loop uses EXPECT and not ASSERT, so a failing row still reaches the two resets.
    Localizer::setLookup([&table](const QString& key) { return table.value(key, key); });
    Localizer::setLanguage([] { return u"pl"_s; });
    struct Row {
        QString key;
        QVariantList arguments;
        QString expected;
    };
    // For "%ld of %ld items" with 0 and 1 the second number is 1, so "#2:one" gives "0 of 1 item";
    // with 1 and 2 the base text stays. A string argument "1" is not taken for a count, so the 3
    // after it decides. For "%ld files", 22 picks "few", and 25 needs "many", which the table
    // lacks, so the plain translation is used.
    const Row rows[] = {
        {u"%ld items"_s, {qint64(1)}, u"1 item"_s},
        {u"%ld items"_s, {qint64(2)}, u"2 items"_s},
        {u"%ld items"_s, {qint64(0)}, u"0 items"_s},
        {u"%ld items"_s, {22}, u"22 items"_s}, // English rules for an English text
        {u"%ld of %ld items"_s, {qint64(0), qint64(1)}, u"0 of 1 item"_s},
        {u"%ld of %ld items"_s, {qint64(1), qint64(2)}, u"1 of 2 items"_s},
        {u"Delete %ld items permanently?"_s, {qint64(1)}, u"Delete 1 item permanently?"_s},
        {u"“%@” would act on %ld items"_s, {u"Tidy"_s, qint64(1)}, u"“Tidy” would act on 1 item"_s},
        {u"“%@” would act on %ld items"_s, {u"1"_s, qint64(3)}, u"“1” would act on 3 items"_s},
        {u"%ld files"_s, {qint64(1)}, u"1 plik"_s},
        {u"%ld files"_s, {qint64(22)}, u"22 pliki"_s},
        {u"%ld files"_s, {qint64(25)}, u"25 plików"_s},
        {u"%ld folders"_s, {qint64(1)}, u"1 folderów"_s}, // no forms of its own: the translation as it is
    };
    for (const Row& row : rows)
        EXPECT_EQ(localizedFormat(row.key, row.arguments), row.expected) << row.key.toStdString();
    Localizer::setLookup(nullptr);
    Localizer::setLanguage(nullptr);
}

} // namespace
