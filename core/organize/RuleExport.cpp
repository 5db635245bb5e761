/*
 * Turns organize rules into JSON bytes and back, moving their paths between one home folder and
 * another on the way. Export shortens the two paths of each rule before writing it. Import checks
 * the outer object first, then reads the rules in order and resets each one before it joins the
 * result. Both work on bytes in memory and take the home folder from the caller.
 */
#include "RuleExport.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

PlatformError exportError(const QString& detail)
{
    return PlatformError::format(u"Rules file: "_s + detail);
}

} // namespace

namespace RuleExport {

QString abbreviated(const QString& path, const QString& home)
{
    if (path.isEmpty() || home.isEmpty())
        return path;
    if (path == home)
        return u"~"_s;
    // The slash keeps sibling folders out: with home "/home/ann", "/home/ann/x" becomes "~/x" but
    // "/home/anna/x" stays whole. The home path must therefore come without a trailing slash.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString expanded(const QString& path, const QString& home)
{
    if (path == u"~"_s)
        return home;
    // Only the reader's own home is expanded; a path such as "~bob/x" passes through as it is.
    if (path.startsWith(u"~/"_s))
        return home + path.mid(1);
    return path;
}

QByteArray exportRules(const QList<OrganizeRule>& rules, const QString& home)
{
    QJsonArray array;
    // Each rule is taken by value, so the caller's list keeps its full paths.
    for (OrganizeRule rule : rules) {
        rule.sourcePath = abbreviated(rule.sourcePath, home);
        rule.destinationPath = abbreviated(rule.destinationPath, home);
        array.append(rule.toJson());
    }
    const QJsonObject file{{u"app"_s, QString::fromLatin1(appName)}, {u"format"_s, formatNumber}, {u"rules"_s, array}};
    return JsonText::serialize(QJsonDocument(file), QJsonDocument::Indented);
}

std::expected<QList<OrganizeRule>, PlatformError> importRules(const QByteArray& bytes, const QString& home)
{
    QJsonParseError parseError;
    const QJsonDocument document = JsonText::parse(bytes, &parseError);
    // A null document means the parse failed and the parser's message applies; a top-level array
    // parses but is still refused here.
    if (!document.isObject())
        return std::unexpected(exportError(document.isNull() ? parseError.errorString() : u"not a JSON object"_s));
    const QJsonObject file = document.object();
    if (!file.value(u"app"_s).isString())
        return std::unexpected(exportError(u"the key \"app\" is missing or not a string"_s));
    if (!JsonStore::wholeNumber(file.value(u"format"_s)))
        return std::unexpected(exportError(u"the key \"format\" is missing or not a whole number"_s));
    if (!file.value(u"rules"_s).isArray())
        return std::unexpected(exportError(u"the key \"rules\" is missing or not a list"_s));

    QList<OrganizeRule> rules;
    for (const QJsonValue& element : file.value(u"rules"_s).toArray()) {
        std::expected<OrganizeRule, PlatformError> read = OrganizeRule::fromJson(element);
        // The rule's own error is passed on without the "Rules file: " prefix, and the rules read
        // so far are dropped with it.
        if (!read)
            return std::unexpected(read.error());
        OrganizeRule rule = std::move(*read);
        rule.id = QUuid::createUuid();
        rule.isEnabled = false;
        rule.runsAutomatically = false;
        rule.automaticSince.reset();
        rule.schedule.reset();
        rule.sourcePath = expanded(rule.sourcePath, home);
        rule.destinationPath = expanded(rule.destinationPath, home);
        for (RuleCondition& condition : rule.conditions)
            condition.id = QUuid::createUuid();
        rules.append(std::move(rule));
    }
    return rules;
}

QString uniqueName(const QString& name, const QSet<QString>& taken, const QString& suffix)
{
    if (!taken.contains(name))
        return name;
    const QString suffixed = name + suffix;
    if (!taken.contains(suffixed))
        return suffixed;
    // Ends because the set is finite. With "Sort" and "Sort copy" taken and the suffix " copy",
    // the first try is "Sort copy 2".
    for (qint64 number = 2;; ++number) {
        const QString candidate = suffixed + u' ' + QString::number(number);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace RuleExport
