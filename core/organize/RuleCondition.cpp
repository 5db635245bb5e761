/*
 * Tests one file against one condition, such as an extension list, a size limit or a download
 * host. Prepared does once the work that depends on the condition alone, such as splitting the
 * list, folding the text or compiling the pattern, and its matches() then runs for each file.
 * isValid() goes through the same parsing helpers, so both agree on what a text means. matches()
 * is const but changes the compiled pattern's text and the kind cache, so one Prepared must not be
 * used by two threads at once.
 */
#include "RuleCondition.h"

#include "RuleFacts.h"
#include "RuleSubject.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/JsonStore.h"

#include <QRegularExpression>

#include <unicode/uregex.h>
#include <unicode/ustring.h>

using namespace Qt::StringLiterals;

namespace {

// Strips spaces and tabs at both ends only; line breaks and other blank characters stay part of
// the text.
QString conditionTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Full Unicode case folding (ICU), the same for every locale.
QString conditionFolded(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Folding can lengthen a text: "ß" becomes "ss", and a few characters become three units.
    // Three times the length therefore always has room, and the real length is cut to size below.
    QString out(text.size() * 3 + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                         reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    out.truncate(length);
    return out;
}

// Gives nothing when the product does not fit in 64 bits. isValid() then rejects the condition,
// and matches() takes no file for it.
std::optional<qint64> conditionBytes(qint64 megabytes)
{
    qint64 bytes = 0;
    if (__builtin_mul_overflow(megabytes, RuleCondition::bytesPerMegabyte, &bytes))
        return std::nullopt;
    return bytes;
}

// Measures elapsed time, not calendar days, and an age exactly at the limit counts as old enough.
// A date later than `now` gives a negative age and so fails any limit of a day or more.
bool conditionOldEnough(const std::optional<QDateTime>& date, const QDateTime& now, qint64 days)
{
    const double needed = double(days) * RuleCondition::secondsPerDay;
    if (!date || !date->isValid())
        return true; // the distant past
    return double(date->msecsTo(now)) / 1000.0 >= needed;
}

// The text ".JPG, tar.gz;png" gives jpg, tar.gz and png: dots are stripped at the ends of a piece
// but kept inside it. A piece made only of dots is dropped, so the list can be empty for a text
// that is not.
QStringList conditionExtensionList(const QString& text)
{
    QStringList out;
    const QStringList pieces = text.split(QRegularExpression(u"[, ;]"_s), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && piece.at(start) == u'.')
            ++start;
        while (end > start && piece.at(end - 1) == u'.')
            --end;
        if (end > start)
            out.append(piece.mid(start, end - start).toLower());
    }
    return out;
}

// A text that parses as a full URL gives its host. Otherwise the part before the first slash is
// taken, and it must contain a dot: "files.example/new" gives "files.example", while "localhost"
// gives nothing.
std::optional<QString> conditionDomain(const QString& text)
{
    const QString candidate = conditionTrimmed(text).toLower();
    if (candidate.isEmpty())
        return std::nullopt;
    const QUrl url(candidate, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    const QStringList pieces = candidate.split(u'/', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? candidate : pieces.first();
    if (!first.contains(u'.'))
        return std::nullopt;
    return first;
}

// The added dot keeps the match on a label boundary: for "files.example", the host
// "cdn.files.example" matches and "myfiles.example" does not. `domain` must already be lower case,
// as conditionDomain() returns it.
bool conditionHostInDomain(const QString& origin, const QString& domain)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    return host == domain || host.endsWith(u'.' + domain);
}

// The caller owns the result and must close it with uregex_close(). Null stands for both an empty
// pattern and one that ICU rejects.
URegularExpression* conditionCompile(const QString& pattern)
{
    if (pattern.isEmpty())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()),
                                            UREGEX_CASE_INSENSITIVE, nullptr, &status);
    if (U_FAILURE(status)) {
        if (regex)
            uregex_close(regex);
        return nullptr;
    }
    return regex;
}

bool conditionFinds(URegularExpression* regex, const QString& name)
{
    if (!regex)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(name.utf16()), int32_t(name.size()), &status);
    // Searches from the start for a match anywhere in the name, so a pattern that must cover the
    // whole name needs its own anchors. An error during the search counts as no match.
    const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status) && U_SUCCESS(status);
    // ICU keeps a pointer to the text instead of a copy, so the pattern is detached from `name`
    // before that string can go away. It takes a fresh status because ICU calls do nothing when
    // handed one that already failed.
    UErrorCode ignored = U_ZERO_ERROR;
    uregex_setText(regex, u"", 0, &ignored);
    return found;
}

} // namespace

// Owns the compiled expression, which stays null for other fields and for a pattern that does not
// compile. It must not be copied, as both copies would close the same expression.
struct RuleCondition::Prepared::Pattern {
    URegularExpression* regex = nullptr;
    ~Pattern()
    {
        if (regex)
            uregex_close(regex);
    }
};

// Each call draws a new id, so two conditions made from the same values still compare as different
// ids.
RuleCondition RuleCondition::make(Field field, const QString& text, qint64 number)
{
    return RuleCondition{QUuid::createUuid(), field, text, number};
}

// The words stored in the rules file. fieldFromRawValue() finds a field by comparing against them,
// so changing one makes saved conditions with it unreadable.
QString RuleCondition::rawValue(Field field)
{
    switch (field) {
    case Field::extensions: return u"extensions"_s;
    case Field::nameContains: return u"nameContains"_s;
    case Field::nameMatches: return u"nameMatches"_s;
    case Field::kind: return u"kind"_s;
    case Field::largerThan: return u"largerThan"_s;
    case Field::smallerThan: return u"smallerThan"_s;
    case Field::modifiedOlderThan: return u"modifiedOlderThan"_s;
    case Field::addedOlderThan: return u"addedOlderThan"_s;
    case Field::hasTag: return u"hasTag"_s;
    case Field::downloadedFrom: return u"downloadedFrom"_s;
    }
    return {};
}

std::optional<RuleCondition::Field> RuleCondition::fieldFromRawValue(const QString& raw)
{
    for (Field field : allFields)
        if (rawValue(field) == raw)
            return field;
    return std::nullopt;
}

bool RuleCondition::isNumberField(Field field)
{
    return field == Field::largerThan || field == Field::smallerThan || field == Field::modifiedOlderThan ||
           field == Field::addedOlderThan;
}

// Only the order of the numbers matters: lower ones are tested first, so a cheap name test can
// settle a file before its kind or download origin has to be looked up.
int RuleCondition::evaluationCost(Field field)
{
    switch (field) {
    case Field::extensions:
    case Field::nameContains:
        return 0;
    case Field::nameMatches:
        return 1;
    case Field::largerThan:
    case Field::smallerThan:
    case Field::modifiedOlderThan:
    case Field::addedOlderThan:
    case Field::hasTag: // its attribute is read only for files that get this far
        return 2;
    case Field::kind:
        return 3;
    case Field::downloadedFrom:
        return 4;
    }
    return 4;
}

bool RuleCondition::isValid() const
{
    switch (field) {
    case Field::extensions:
        return !extensionList().isEmpty();
    case Field::nameContains:
    case Field::hasTag:
        return !conditionTrimmed(text).isEmpty();
    case Field::nameMatches: {
        // Compiled only to learn whether ICU accepts the pattern; Prepared compiles its own copy
        // for matching.
        URegularExpression* regex = conditionCompile(text);
        if (!regex)
            return false;
        uregex_close(regex);
        return true;
    }
    case Field::kind:
        return KindGroup::fromRawValue(text).has_value();
    case Field::largerThan:
    case Field::smallerThan:
        // Zero is allowed: larger than 0 takes each file that is not empty. The second test
        // refuses a number of megabytes whose byte count would overflow.
        return number >= 0 && conditionBytes(number).has_value();
    case Field::modifiedOlderThan:
    case Field::addedOlderThan:
        return number >= 1;
    case Field::downloadedFrom:
        return domain().has_value();
    }
    return false;
}

QStringList RuleCondition::extensionList() const
{
    return conditionExtensionList(text);
}

std::optional<QString> RuleCondition::domain() const
{
    return conditionDomain(text);
}

// Prepares the condition afresh for this one call, including compiling a pattern. For many files,
// keep one Prepared and call its matches().
bool RuleCondition::matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts) const
{
    return Prepared(*this).matches(file, now, facts);
}

QJsonObject RuleCondition::toJson() const
{
    return QJsonObject{{u"id"_s, JsonStore::uuidText(id)},
                       {u"field"_s, rawValue(field)},
                       {u"text"_s, text},
                       {u"number"_s, number}};
}

// Gives nothing instead of an error, which lets the rule's reader drop this condition and keep the
// others. It checks types and the field word, not sense: an empty text loads and is left for
// isValid() to report.
std::optional<RuleCondition> RuleCondition::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue id = object.value(u"id"_s);
    const QJsonValue field = object.value(u"field"_s);
    const QJsonValue text = object.value(u"text"_s);
    if (!id.isString() || !field.isString() || !text.isString())
        return std::nullopt;
    const std::optional<QUuid> uuid = JsonStore::parseUuid(id.toString());
    const std::optional<Field> parsedField = fieldFromRawValue(field.toString());
    const std::optional<qint64> number = JsonStore::wholeNumber(object.value(u"number"_s));
    if (!uuid || !parsedField || !number)
        return std::nullopt;
    return RuleCondition{*uuid, *parsedField, text.toString(), *number};
}

RuleCondition::Prepared::Prepared(const RuleCondition& condition)
    : condition_(condition)
    , pattern_(std::make_unique<Pattern>())
{
    // Name fragments are folded here and names are folded the same way in matches(), so the two
    // can be compared directly. Tag text is only trimmed, because its comparison ignores case
    // itself. pattern_ is allocated for each field, so matches() can reach through it without a
    // null check.
    switch (condition_.field) {
    case Field::extensions:
        extensions_ = condition_.extensionList();
        break;
    case Field::nameContains:
        trimmed_ = conditionFolded(conditionTrimmed(condition_.text));
        break;
    case Field::hasTag:
        trimmed_ = conditionTrimmed(condition_.text);
        break;
    case Field::nameMatches:
        pattern_->regex = conditionCompile(condition_.text);
        break;
    case Field::downloadedFrom:
        domain_ = condition_.domain();
        break;
    default:
        break;
    }
}

// Defaulted here and not in the class, because destroying or moving the unique_ptr needs the full
// Pattern type, which is defined above.
RuleCondition::Prepared::~Prepared() = default;
RuleCondition::Prepared::Prepared(Prepared&&) noexcept = default;
RuleCondition::Prepared& RuleCondition::Prepared::operator=(Prepared&&) noexcept = default;

bool RuleCondition::Prepared::matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts) const
{
    return matches(RuleSubject(file, true), now, facts);
}

bool RuleCondition::Prepared::matches(const RuleSubject& file, const QDateTime& now, const RuleFacts* facts) const
{
    // A file whose size is not known counts as zero bytes.
    const qint64 size = file.byteSize().value_or(0);
    switch (condition_.field) {
    case Field::extensions:
        return extensions_.contains(file.extension());
    case Field::nameContains:
        return !trimmed_.isEmpty() && conditionFolded(file.name()).contains(trimmed_);
    case Field::nameMatches:
        return conditionFinds(pattern_->regex, file.name());
    case Field::kind: {
        const std::optional<KindGroup::Group> group = KindGroup::fromRawValue(condition_.text);
        if (!group)
            return false;
        // Asked anew for each file: two files with the same extension need not both be
        // screenshots, so this answer must not go into the cache below.
        if (*group == KindGroup::Group::screenshot)
            return KindGroup::matches(*group, file.url(), facts);
        const QString& extension = file.extension();
        // For the other groups the first file with an extension decides, and its answer is reused
        // for later files with that extension as long as this Prepared lives.
        auto known = kindByExtension_.constFind(extension);
        if (known == kindByExtension_.cend())
            known = kindByExtension_.insert(extension, KindGroup::matches(*group, file.url(), facts));
        return known.value();
    }
    case Field::largerThan: {
        const std::optional<qint64> bytes = conditionBytes(condition_.number);
        // Strict, as is smallerThan below: a file of exactly the limit matches neither.
        return bytes && size > *bytes;
    }
    case Field::smallerThan: {
        const std::optional<qint64> bytes = conditionBytes(condition_.number);
        return bytes && size < *bytes;
    }
    case Field::modifiedOlderThan:
        return conditionOldEnough(file.modifiedAt(), now, condition_.number);
    case Field::addedOlderThan:
        // Falls back to the modification date when no added date is known.
        return conditionOldEnough(file.addedAt() ? file.addedAt() : file.modifiedAt(), now, condition_.number);
    case Field::hasTag:
        if (trimmed_.isEmpty())
            return false;
        // The whole tag name has to be equal, ignoring case: "work" matches "Work" but not
        // "Homework".
        for (const FinderTag& tag : file.tags())
            if (tag.name.compare(trimmed_, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    case Field::downloadedFrom:
        // Without facts the origins cannot be looked up, so the file is not taken. Otherwise one
        // origin within the domain is enough.
        if (!domain_ || !facts)
            return false;
        for (const QString& origin : file.downloadOrigins(facts))
            if (conditionHostInDomain(origin, *domain_))
                return true;
        return false;
    }
    return false;
}
