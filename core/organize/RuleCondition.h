#pragma once
// One test an organize rule applies to a listed file: what is tested (the
// field), a text or a number operand, and an id that tells the conditions of
// a rule apart. A plain value; nothing here reports an error: a condition
// that cannot be used simply matches nothing its field's rule lets through,
// and isValid says so beforehand.
//
// JSON: {"id": UUID text, "field": raw value, "text": string, "number":
// integer}, every key written and required.

#include "KindGroup.h"

#include "core/filemodel/FileItem.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

class RuleFacts;
class RuleSubject;

struct RuleCondition {
    enum class Field {
        extensions,
        nameContains,
        nameMatches,
        kind,
        largerThan,
        smallerThan,
        modifiedOlderThan,
        addedOlderThan,
        hasTag,
        downloadedFrom,
    };
    static constexpr std::array<Field, 10> allFields{
        Field::extensions, Field::nameContains,      Field::nameMatches,    Field::kind,   Field::largerThan,
        Field::smallerThan, Field::modifiedOlderThan, Field::addedOlderThan, Field::hasTag, Field::downloadedFrom};

    static constexpr qint64 bytesPerMegabyte = 1'000'000;
    static constexpr double secondsPerDay = 86'400.0;

    QUuid id{};
    Field field = Field::extensions;
    QString text{};
    qint64 number = 0;

    bool operator==(const RuleCondition&) const = default;

    // A condition with a new random id.
    static RuleCondition make(Field field, const QString& text, qint64 number);

    static QString rawValue(Field field);
    static std::optional<Field> fieldFromRawValue(const QString& raw);
    static bool isNumberField(Field field);
    // 0 (name tests) to 4 (download origins): cheaper conditions go first.
    static int evaluationCost(Field field);

    // Whether the condition can be used. A number whose megabytes overflow
    // 64 bits is not usable.
    bool isValid() const;
    // The text split at commas, spaces and semicolons, stripped of outer
    // dots, lower-cased; empty pieces dropped, order and repeats kept.
    QStringList extensionList() const;
    // The web domain of the text, lower-cased, or none.
    std::optional<QString> domain() const;

    // Whether the file meets the condition. Compiles a pattern on every call;
    // many files against one rule go through Prepared.
    bool matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts) const;

    QJsonObject toJson() const;
    static std::optional<RuleCondition> fromJson(const QJsonValue& json);

    class Prepared;
};

// A condition made ready for many files: a name pattern is compiled once.
// Use on one thread at a time.
class RuleCondition::Prepared {
public:
    explicit Prepared(const RuleCondition& condition);
    ~Prepared();
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;

    const RuleCondition& condition() const { return condition_; }
    bool matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts) const;
    // The same for a file as the planner sees it; a tag condition reads the
    // file's tags when it has none yet.
    bool matches(const RuleSubject& file, const QDateTime& now, const RuleFacts* facts) const;

private:
    struct Pattern;
    RuleCondition condition_;
    QStringList extensions_;
    QString trimmed_;
    std::optional<QString> domain_;
    std::unique_ptr<Pattern> pattern_;
    // A kind other than screen captures follows from the extension alone:
    // the answer for each extension met so far.
    mutable QHash<QString, bool> kindByExtension_;
};
