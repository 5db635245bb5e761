/*
 * Computes new file names from a rule, and turns rules into JSON and back. Prepared compiles the
 * pattern when the rule is a regular expression replacement; its newName splits the item's name
 * into stem and extension, changes the stem as the variant's active case says, and puts the
 * extension back. A stem that cannot be made means no name at all. The compiled pattern holds the
 * text being searched, so newName changes shared state although it is const. In fromJson the first
 * error met ends the reading and is handed to the caller.
 */
#include "RenameRule.h"

#include "RenamePreview.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/JsonStore.h"

#include <QJsonDocument>

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// No file name can be longer than this many bytes, so padding beyond it
// could only make a name no volume takes.
constexpr int64_t renameRuleMostDigits = NAME_MAX;

// The two halves of a name. Without an extension the stem is the whole name, so joining them again
// loses nothing.
struct RenameRuleNameParts {
    QString stem;
    QString extension; // without its dot; empty when there is none
};

RenameRuleNameParts renameRuleSplit(const QUrl& item)
{
    // A throwaway preview is built just for currentName, so the rule starts from the same name
    // that a preview shows.
    const QString name = RenamePreview{item, {}, RenamePreview::Problem::none}.currentName();
    // A dot in a folder's name starts no extension: a plain folder "v1.2" is all stem.
    if (FileMetadata::isPlainFolder(item))
        return {name, {}};
    const QString extension = FileMetadata::pathExtension(name).toString();
    if (extension.isEmpty())
        return {name, {}};
    // The 1 is for the dot: "photo.jpg" keeps 9 - 3 - 1 = 5 characters, "photo".
    return {name.left(name.size() - extension.size() - 1), extension};
}

// Removes spaces and tabs at both ends; other white space and blanks inside the text stay. Text of
// blanks alone gives an empty string, since both loops stop where first meets end.
QString renameRuleTrimmedBlanks(const QString& text)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlank(text[first]))
        ++first;
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}

enum class RenameRuleCaseMap { lower, upper, title };

// ICU's full case mapping in the root locale (so never Turkish dotless i).
std::optional<QString> renameRuleMapCase(const QString& text, RenameRuleCaseMap map)
{
    // One ICU call into the given buffer. When the buffer is too small, the returned length is
    // still the one needed, which the second try relies on.
    auto run = [&](UChar* dest, int32_t capacity, UErrorCode* status) -> int32_t {
        const auto* source = reinterpret_cast<const UChar*>(text.utf16());
        const auto length = int32_t(text.size());
        switch (map) {
        case RenameRuleCaseMap::lower:
            return u_strToLower(dest, capacity, source, length, "", status);
        case RenameRuleCaseMap::upper:
            return u_strToUpper(dest, capacity, source, length, "", status);
        case RenameRuleCaseMap::title:
            // Without a break iterator of its own, ICU uses its standard one for words: each word
            // gets a title-case start and the rest becomes lower case.
            return u_strToTitle(dest, capacity, source, length, nullptr, "", status);
        }
        return 0;
    };
    // Mapping can lengthen text, as "ß" becomes "SS" in upper case. Twenty of them need 40 units
    // but get 36 here, so the first call overflows and the second runs with exactly 40.
    QString result(text.size() + 16, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = run(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        // ICU functions do nothing when handed a status that already holds a failure, so it must
        // be cleared before the second call.
        status = U_ZERO_ERROR;
        length = run(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), &status);
    }
    // A result that fills the buffer exactly leaves only a warning about the lacking terminator,
    // which U_FAILURE does not count.
    if (U_FAILURE(status))
        return std::nullopt;
    result.resize(length);
    return result;
}

PlatformError renameRuleError(const QString& detail)
{
    return PlatformError::format(detail);
}

// Tells a missing key from a mistyped one: a missing key reads as undefined, while a JSON null is
// present and so counts as the wrong type.
std::expected<QString, PlatformError> renameRuleString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::unexpected(renameRuleError(u"No value associated with key \"%1\"."_s.arg(key)));
    if (!value.isString())
        return std::unexpected(renameRuleError(u"Expected to decode String for key \"%1\"."_s.arg(key)));
    return value.toString();
}

std::expected<bool, PlatformError> renameRuleBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::unexpected(renameRuleError(u"No value associated with key \"%1\"."_s.arg(key)));
    if (!value.isBool())
        return std::unexpected(renameRuleError(u"Expected to decode Bool for key \"%1\"."_s.arg(key)));
    return value.toBool();
}

std::expected<int64_t, PlatformError> renameRuleInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::unexpected(renameRuleError(u"No value associated with key \"%1\"."_s.arg(key)));
    // A number that wholeNumber turns down gets the same error as a value of another type.
    const std::optional<qint64> number = JsonStore::wholeNumber(value);
    if (!number)
        return std::unexpected(renameRuleError(u"Expected to decode Int64 for key \"%1\"."_s.arg(key)));
    return *number;
}

} // namespace

// Owns the ICU pattern. A null regex with unusable false means that none was needed: the rule is
// no regular expression, or its find text is empty.
struct RenameRule::Prepared::Compiled {
    URegularExpression* regex = nullptr;
    bool unusable = false; // the pattern did not compile

    ~Compiled()
    {
        if (regex)
            uregex_close(regex);
    }
};

// Keeps a copy of the rule, so the caller's may change or go away. A pattern that does not compile
// is no error here; it is remembered, and newName then returns nothing for each item.
RenameRule::Prepared::Prepared(const RenameRule& rule)
    : rule_(rule)
    , compiled_(std::make_unique<Compiled>())
{
    const auto* replace = std::get_if<Replace>(&rule_.value);
    if (!replace || !replace->regex || replace->find.isEmpty())
        return;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    compiled_->regex = uregex_open(reinterpret_cast<const UChar*>(replace->find.utf16()), int32_t(replace->find.size()),
                                   replace->caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, &parseError, &status);
    if (U_FAILURE(status)) {
        if (compiled_->regex)
            uregex_close(compiled_->regex);
        compiled_->regex = nullptr;
        compiled_->unusable = true;
    }
}

// Defaulted here because deleting or moving the unique_ptr needs the complete Compiled. A
// moved-from object has a null compiled_, so newName must not be called on it with a regular
// expression rule.
RenameRule::Prepared::~Prepared() = default;
RenameRule::Prepared::Prepared(Prepared&&) noexcept = default;
RenameRule::Prepared& RenameRule::Prepared::operator=(Prepared&&) noexcept = default;

std::optional<QString> RenameRule::Prepared::newName(const QUrl& item, int64_t index) const
{
    const RenameRuleNameParts parts = renameRuleSplit(item);
    std::optional<QString> stem;

    if (const auto* replace = std::get_if<Replace>(&rule_.value)) {
        // Replacing an empty text would insert `with` around every character, so an empty find
        // keeps the stem as it is.
        if (replace->find.isEmpty()) {
            stem = parts.stem;
        } else if (replace->regex) {
            if (compiled_->unusable || !compiled_->regex)
                return std::nullopt;
            UErrorCode status = U_ZERO_ERROR;
            // ICU keeps a pointer to this text rather than a copy, so parts must outlive the
            // replacement. The status needs no check yet: after a failure the next call does
            // nothing.
            uregex_setText(compiled_->regex, reinterpret_cast<const UChar*>(parts.stem.utf16()), int32_t(parts.stem.size()),
                           &status);
            const auto* with = reinterpret_cast<const UChar*>(replace->with.utf16());
            const auto withLength = int32_t(replace->with.size());
            // A first guess at the room: a stem of 8 with a replacement of 3 gets 8 * 2 + 3 + 16 =
            // 35 units. On overflow ICU returns the length needed, and the second call starts over
            // from the beginning of the text.
            QString result(parts.stem.size() * 2 + replace->with.size() + 16, Qt::Uninitialized);
            int32_t length = uregex_replaceAll(compiled_->regex, with, withLength, reinterpret_cast<UChar*>(result.data()),
                                               int32_t(result.size()), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                result.resize(length);
                status = U_ZERO_ERROR;
                length = uregex_replaceAll(compiled_->regex, with, withLength, reinterpret_cast<UChar*>(result.data()),
                                           int32_t(result.size()), &status);
            }
            // Let go of the stem's text before it goes out of scope.
            UErrorCode ignored = U_ZERO_ERROR;
            uregex_setText(compiled_->regex, u"", 0, &ignored);
            // Checked only after the stem's text is let go, so a failed replacement leaves no
            // pointer to it in the pattern either.
            if (U_FAILURE(status))
                return std::nullopt;
            result.resize(length);
            stem = result;
        } else {
            QString result = parts.stem;
            result.replace(replace->find, replace->with, replace->caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
            stem = result;
        }
    } else if (const auto* number = std::get_if<Number>(&rule_.value)) {
        int64_t value = 0;
        // Both limits come before any text is built: a start at the largest 64-bit value with
        // index 1 gives nothing, and so does a width of 256, while 255 still passes.
        if (__builtin_add_overflow(number->start, index, &value) || number->digits > renameRuleMostDigits)
            return std::nullopt;
        QString text = QString::number(value);
        // Start 9 with index 3 and 3 digits gives 12, padded to "012". A width of zero or less
        // pads nothing, and a longer number is never cut.
        if (number->digits > text.size())
            text.prepend(QString(qsizetype(number->digits) - text.size(), u'0'));
        const QString base = renameRuleTrimmedBlanks(number->base);
        // The old stem is dropped entirely: base "Trip " gives "Trip 012", and a blank base the
        // number alone.
        stem = base.isEmpty() ? text : base + u' ' + text;
    } else if (const auto* affix = std::get_if<Affix>(&rule_.value)) {
        // Prefix and suffix go in exactly as typed; unlike the number's base they are not trimmed.
        stem = affix->prefix + parts.stem + affix->suffix;
    } else {
        // The three other alternatives were ruled out above, so the variant holds a CaseStyle
        // here.
        switch (std::get<CaseStyle>(rule_.value)) {
        case CaseStyle::lower:
            stem = renameRuleMapCase(parts.stem, RenameRuleCaseMap::lower);
            break;
        case CaseStyle::upper:
            stem = renameRuleMapCase(parts.stem, RenameRuleCaseMap::upper);
            break;
        case CaseStyle::title:
            stem = renameRuleMapCase(parts.stem, RenameRuleCaseMap::title);
            break;
        }
    }

    if (!stem)
        return std::nullopt;
    // Puts back the dot the split took off. An emptied stem is not refused: removing "a" from
    // "a.txt" gives ".txt".
    return parts.extension.isEmpty() ? *stem : *stem + u'.' + parts.extension;
}

std::optional<QString> RenameRule::newName(const QUrl& item, int64_t index) const
{
    // Compiles a regular expression on each call, so a loop over many items should keep one
    // Prepared instead.
    return Prepared(*this).newName(item, index);
}

// The keys must stay the ones fromJson requires, or a stored rule can no longer be read.
QJsonObject RenameRule::toJson() const
{
    if (const auto* replace = std::get_if<Replace>(&value))
        return {{u"replace"_s,
                 QJsonObject{{u"find"_s, replace->find},
                             {u"with"_s, replace->with},
                             {u"caseSensitive"_s, replace->caseSensitive},
                             {u"regex"_s, replace->regex}}}};
    if (const auto* number = std::get_if<Number>(&value))
        return {{u"number"_s,
                 QJsonObject{{u"base"_s, number->base},
                             {u"start"_s, qint64(number->start)},
                             {u"digits"_s, qint64(number->digits)}}}};
    if (const auto* affix = std::get_if<Affix>(&value))
        return {{u"affix"_s, QJsonObject{{u"prefix"_s, affix->prefix}, {u"suffix"_s, affix->suffix}}}};
    return {{u"changeCase"_s, QJsonObject{{u"_0"_s, toString(std::get<CaseStyle>(value))}}}};
}

std::expected<RenameRule, PlatformError> RenameRule::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::unexpected(renameRuleError(u"Expected to decode Dictionary for RenameRule."_s));
    const QJsonObject outer = json.toObject();
    static const QString caseNames[] = {u"replace"_s, u"number"_s, u"affix"_s, u"changeCase"_s};
    QString found;
    int count = 0;
    // Only known case names count: "replace" beside an unknown key gives 1 and is accepted,
    // "replace" beside "number" gives 2, and an empty object 0.
    for (const QString& name : caseNames) {
        if (outer.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        return std::unexpected(renameRuleError(u"Invalid number of keys found, expected one."_s));
    const QJsonValue innerValue = outer.value(found);
    if (!innerValue.isObject())
        return std::unexpected(renameRuleError(u"Expected to decode Dictionary for key \"%1\"."_s.arg(found)));
    const QJsonObject inner = innerValue.toObject();

    // Inner keys are read in a fixed order, so when several are wrong the error names the first in
    // that order.
    if (found == u"replace") {
        auto find = renameRuleString(inner, u"find"_s);
        if (!find)
            return std::unexpected(find.error());
        auto with = renameRuleString(inner, u"with"_s);
        if (!with)
            return std::unexpected(with.error());
        auto caseSensitive = renameRuleBool(inner, u"caseSensitive"_s);
        if (!caseSensitive)
            return std::unexpected(caseSensitive.error());
        auto regex = renameRuleBool(inner, u"regex"_s);
        if (!regex)
            return std::unexpected(regex.error());
        return RenameRule{Replace{*find, *with, *caseSensitive, *regex}};
    }
    if (found == u"number") {
        auto base = renameRuleString(inner, u"base"_s);
        if (!base)
            return std::unexpected(base.error());
        auto start = renameRuleInteger(inner, u"start"_s);
        if (!start)
            return std::unexpected(start.error());
        auto digits = renameRuleInteger(inner, u"digits"_s);
        if (!digits)
            return std::unexpected(digits.error());
        // Ranges are not checked here: a width of 1000 is read without complaint, and newName then
        // returns nothing.
        return RenameRule{Number{*base, *start, *digits}};
    }
    if (found == u"affix") {
        auto prefix = renameRuleString(inner, u"prefix"_s);
        if (!prefix)
            return std::unexpected(prefix.error());
        auto suffix = renameRuleString(inner, u"suffix"_s);
        if (!suffix)
            return std::unexpected(suffix.error());
        return RenameRule{Affix{*prefix, *suffix}};
    }
    // The count above leaves "changeCase" as the only name possible here.
    auto raw = renameRuleString(inner, u"_0"_s);
    if (!raw)
        return std::unexpected(raw.error());
    const std::optional<CaseStyle> style = caseStyleFromString(*raw);
    if (!style)
        return std::unexpected(renameRuleError(u"Cannot initialize CaseStyle from invalid String value %1."_s.arg(*raw)));
    return RenameRule{*style};
}

QString RenameRule::toString(CaseStyle style)
{
    switch (style) {
    case CaseStyle::lower:
        return u"lower"_s;
    case CaseStyle::upper:
        return u"upper"_s;
    case CaseStyle::title:
        return u"title"_s;
    }
    // Reached only by a value outside the enumeration.
    return u"lower"_s;
}

std::optional<RenameRule::CaseStyle> RenameRule::caseStyleFromString(const QString& raw)
{
    // Searches through toString, so the two directions cannot disagree. The match is exact, so
    // "Lower" is refused. A new style must be added to this list too, or it would be written but
    // not read back.
    for (CaseStyle style : {CaseStyle::lower, CaseStyle::upper, CaseStyle::title}) {
        if (toString(style) == raw)
            return style;
    }
    return std::nullopt;
}
