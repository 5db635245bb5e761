/*
 * Turns a rule or a single condition into one line of display text. The rule overload calls the
 * condition overload for each condition, joins the results with the word of the match mode, and
 * puts them into a format chosen by the action, with the folder paths abbreviated against the home
 * folder. Move and copy go on to the subfolder suffix; trash, rename and tag return before it.
 * Nothing is kept between calls.
 */
#include "RuleSummary.h"

#include "KindGroupTitle.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/organize/RuleExport.h"
#include "core/platform/AppPaths.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace RuleSummary {

QString summary(const RuleCondition& condition)
{
    using Field = RuleCondition::Field;
    switch (condition.field) {
    // The entries "jpg" and "png" give ".jpg .png"; an empty list gives an empty string.
    case Field::extensions: {
        QStringList dotted;
        for (const QString& extension : condition.extensionList())
            dotted.append(u'.' + extension);
        return dotted.join(u' ');
    }
    case Field::nameContains:
        return localizedFormat(u"name contains “%@”"_s, {condition.text});
    case Field::nameMatches:
        return localizedFormat(u"name matches /%@/"_s, {condition.text});
    case Field::kind:
        // The condition stores the raw value of a kind group. Text that names no group shows as
        // "?", so the line is still built.
        if (const auto group = KindGroup::fromRawValue(condition.text))
            return KindGroup::title(*group);
        return u"?"_s;
    case Field::largerThan:
        return localizedFormat(u"larger than %ld MB"_s, {condition.number});
    case Field::smallerThan:
        return localizedFormat(u"smaller than %ld MB"_s, {condition.number});
    case Field::modifiedOlderThan:
        return localizedFormat(u"older than %ld days"_s, {condition.number});
    case Field::addedOlderThan:
        return localizedFormat(u"added more than %ld days ago"_s, {condition.number});
    case Field::hasTag:
        return localizedFormat(u"tagged “%@”"_s, {condition.text});
    case Field::downloadedFrom:
        return localizedFormat(u"downloaded from %@"_s, {condition.text});
    }
    return {};
}

QString summary(const OrganizeRule& rule)
{
    QString conditions;
    // Joining no parts would leave the line starting with " in", so a rule without conditions gets
    // its own words.
    if (rule.conditions.isEmpty()) {
        conditions = localized(u"all files"_s);
    } else {
        QStringList parts;
        for (const RuleCondition& condition : rule.conditions)
            parts.append(summary(condition));
        // The joiners carry their spaces inside the looked-up key, so a translation must keep
        // them.
        conditions = parts.join(localized(rule.match == OrganizeRule::MatchMode::any ? u" or "_s : u" and "_s));
    }
    const QString home = AppPaths::home();
    const QString source = RuleExport::abbreviated(rule.sourcePath, home);
    const QString destination = RuleExport::abbreviated(rule.destinationPath, home);

    QString text;
    switch (rule.action) {
    case OrganizeRule::Action::move:
        text = localizedFormat(u"%@ in %@ → move to %@"_s, {conditions, source, destination});
        break;
    case OrganizeRule::Action::copy:
        text = localizedFormat(u"%@ in %@ → copy to %@"_s, {conditions, source, destination});
        break;
    case OrganizeRule::Action::trash:
        return localizedFormat(u"%@ in %@ → move to Trash"_s, {conditions, source});
    case OrganizeRule::Action::rename:
        return localizedFormat(u"%@ in %@ → rename"_s, {conditions, source});
    case OrganizeRule::Action::tag:
        return localizedFormat(u"%@ in %@ → change tags"_s, {conditions, source});
    }
    // Trash, rename and tag have returned by now, so the suffix always follows a destination
    // folder: "~/Pictures" with yearMonth ends in "~/Pictures / year/month".
    switch (rule.subfolders) {
    case OrganizeRule::SubfolderScheme::none:
        break;
    case OrganizeRule::SubfolderScheme::yearMonth:
        text += u" / "_s + localized(u"year/month"_s);
        break;
    case OrganizeRule::SubfolderScheme::kindGroup:
        text += u" / "_s + localized(u"by kind"_s);
        break;
    }
    return text;
}

} // namespace RuleSummary
