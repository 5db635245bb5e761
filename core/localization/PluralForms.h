#pragma once
// Texts with a count. The English text with its count ("%ld items") stays
// the lookup key and is the form used for counts in general; a language may
// give variants of it for the plural categories of its grammar ("zero",
// "one", "two", "few", "many", "other", as the Unicode plural rules name
// them), each under the key followed by "#" and the category:
//
//     "%ld items#one" = "%ld item";
//
// The category is that of the text's first whole-number argument; a variant
// written "#N:category" is chosen by argument N instead (1-based, as in
// "%2$ld"), for texts whose noun follows a later count:
//
//     "%ld of %ld items#2:one" = "%ld of %ld item";
//
// The English reference carries English's own variants; a language pack
// gives its own under the same keys, with any category its language has.
// Pure; safe on any thread.

#include <QString>
#include <QVariant>

#include <optional>

namespace PluralForms {

struct VariantKey {
    QString base;     // the text's own key
    int argument = 0; // 1-based; 0: the first whole-number argument
    QString category;
    bool operator==(const VariantKey&) const = default;
};

// The parts of a variant's key; none for a key that is no variant (no "#",
// an unknown category, an argument that is not a positive number).
std::optional<VariantKey> parseVariantKey(const QString& key);
QString variantKey(const VariantKey& variant);

// The plural category of `count` in the language of a code such as "en",
// "fr" or "pt-BR": "other" for a language without rules.
QString category(const QString& languageCode, qint64 count);

// Whether an argument is a whole number (and so may choose a variant).
bool isWholeNumber(const QVariant& argument);

} // namespace PluralForms
