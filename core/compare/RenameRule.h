#pragma once
// How one file name turns into a new one: replace text, number the items,
// add text before and after, or change the letter case. A plain value; the
// extension (the text after the last dot, none for a plain folder) is never
// changed.
//
// JSON: one object with exactly one key, the case name, whose value holds the
// payload: {"replace": {"find", "with", "caseSensitive", "regex"}},
// {"number": {"base", "start", "digits"}}, {"affix": {"prefix", "suffix"}},
// {"changeCase": {"_0": "lower" | "upper" | "title"}}. Every inner key is
// written and required; keys beside them are ignored.
//
// Regular expressions are ICU's (case-insensitive unless caseSensitive;
// templates with "$0", "$1" … and backslash escapes). Case mapping is
// locale-independent; title case is ICU's in the root locale.

#include "core/platform/PlatformError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>

struct RenameRule {
    enum class CaseStyle { lower, upper, title };

    struct Replace {
        QString find;
        QString with;
        bool caseSensitive = false;
        bool regex = false;
        bool operator==(const Replace&) const = default;
    };
    struct Number {
        QString base;
        int64_t start = 1;
        int64_t digits = 1;
        bool operator==(const Number&) const = default;
    };
    struct Affix {
        QString prefix;
        QString suffix;
        bool operator==(const Affix&) const = default;
    };

    std::variant<Replace, Number, Affix, CaseStyle> value;

    bool operator==(const RenameRule&) const = default;

    // A rule made ready for many items (below).
    class Prepared;

    // One-off form of Prepared(rule).newName(item, index).
    std::optional<QString> newName(const QUrl& item, int64_t index) const;

    QJsonObject toJson() const;
    // Fails with "Invalid number of keys found, expected one." unless exactly
    // one case key is present; then on a missing or mistyped inner key, or an
    // unknown case style.
    static std::expected<RenameRule, PlatformError> fromJson(const QJsonValue& json);

    static QString toString(CaseStyle style);
    static std::optional<CaseStyle> caseStyleFromString(const QString& raw);
};

// A rule made ready for many items: a regular expression is compiled
// once here, not per item. Use on one thread at a time.
class RenameRule::Prepared {
public:
    explicit Prepared(const RenameRule& rule);
    ~Prepared();
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;

    // The item's new last path component; nothing when the rule cannot
    // be applied (a pattern that does not compile, a template naming a
    // group the pattern lacks, a number past the 64-bit range or padded
    // beyond any file name). The result is not judged.
    std::optional<QString> newName(const QUrl& item, int64_t index) const;

private:
    struct Compiled;
    RenameRule rule_;
    std::unique_ptr<Compiled> compiled_;
};

