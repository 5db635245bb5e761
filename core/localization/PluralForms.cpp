/*
 * Splits and builds the keys of plural variants and asks ICU for the plural category of a count.
 * variantKey writes the form that parseVariantKey reads, and neither needs the lock. category goes
 * through rulesFor, whose cache is filled and used under rulesMutex.
 */
#include "PluralForms.h"

#include <QHash>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const QStringList& categories()
{
    static const QStringList known{u"zero"_s, u"one"_s, u"two"_s, u"few"_s, u"many"_s, u"other"_s};
    return known;
}

// One set of rules per language code, made on first use and kept; they are
// asked under the same lock.
std::mutex rulesMutex;

// Call with rulesMutex held. The pointer stays valid after the call because entries are not
// removed. Null means that ICU gave no rules for the code.
const icu::PluralRules* rulesFor(const QString& code)
{
    static QHash<QString, std::shared_ptr<const icu::PluralRules>> rules;
    if (const auto found = rules.constFind(code); found != rules.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString(), status);
    std::shared_ptr<const icu::PluralRules> made;
    if (U_SUCCESS(status)) {
        std::unique_ptr<icu::PluralRules> forLocale(icu::PluralRules::forLocale(locale, status));
        if (U_SUCCESS(status))
            made = std::move(forLocale);
    }
    // A failure is stored as null too, so a bad code is not tried again.
    rules.insert(code, made);
    return made.get();
}

} // namespace

namespace PluralForms {

std::optional<VariantKey> parseVariantKey(const QString& key)
{
    const qsizetype mark = key.lastIndexOf(u'#');
    // There is no "#", or nothing before it. The last "#" is the mark, so a base may contain
    // others.
    if (mark <= 0)
        return std::nullopt;
    VariantKey variant{key.left(mark), 0, key.mid(mark + 1)};
    if (const qsizetype colon = variant.category.indexOf(u':'); colon >= 0) {
        bool number = false;
        const QStringView digits = QStringView(variant.category).left(colon);
        variant.argument = digits.toInt(&number);
        // toInt also takes a sign, as in "+2", so the characters are checked as well. "%ld of %ld
        // items#2:few" gives argument 2 and category "few"; "#0:few" and "#:few" after a base are
        // refused.
        if (!number || variant.argument < 1 || !std::ranges::all_of(digits, [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        variant.category = variant.category.mid(colon + 1);
    }
    if (!categories().contains(variant.category))
        return std::nullopt;
    return variant;
}

QString variantKey(const VariantKey& variant)
{
    return variant.base + u'#' + (variant.argument > 0 ? QString::number(variant.argument) + u':' : QString())
           + variant.category;
}

QString category(const QString& languageCode, qint64 count)
{
    std::lock_guard lock(rulesMutex);
    const icu::PluralRules* rules = rulesFor(languageCode);
    if (!rules)
        return u"other"_s;
    const icu::UnicodeString chosen = rules->select(double(count));
    // Both sides hold UTF-16 units; the text is copied before ICU's string is gone.
    return QString(reinterpret_cast<const QChar*>(chosen.getBuffer()), chosen.length());
}

bool isWholeNumber(const QVariant& argument)
{
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace PluralForms
