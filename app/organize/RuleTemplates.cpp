/*
 * Builds a fixed table of starter rules and turns each usable row into a name and a factory. The
 * user folders are read first, the rows are filled from them, rows that lack a folder they need
 * are dropped, and the short conditions become RuleCondition values. Each factory holds copies of
 * its row and conditions, so it works long after the table is gone, and a later change of folders
 * or language does not reach it.
 */
#include "RuleTemplates.h"

#include "app/localization/Localization.h"
#include "core/platform/AppPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The short form of a condition in the table. Both text and number are handed to
// RuleCondition::make; the one a field has no use for stays empty or 0.
struct RuleTemplateCondition {
    RuleCondition::Field field = RuleCondition::Field::kind;
    QString text{};
    qint64 number = 0;
};

struct RuleTemplateRow {
    QString name{};
    QString source{}; // a folder path
    OrganizeRule::MatchMode match = OrganizeRule::MatchMode::all;
    QList<RuleTemplateCondition> conditions{};
    OrganizeRule::Action action = OrganizeRule::Action::move;
    QString destination{}; // empty: none
    OrganizeRule::SubfolderScheme subfolders = OrganizeRule::SubfolderScheme::none;
};

// An empty folder stays empty. Joined anyway, it would give a path such as "/Archives" at the root
// of the file system, and the check in all() could no longer drop the row.
QString ruleTemplateFolder(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? QString() : folder + u'/' + name;
}

} // namespace

namespace RuleTemplates {

QList<Template> all()
{
    using Field = RuleCondition::Field;
    using Action = OrganizeRule::Action;
    using Scheme = OrganizeRule::SubfolderScheme;
    const QString downloads = AppPaths::downloads();
    const QString pictures = AppPaths::pictures();
    const QString desktop = AppPaths::desktop();
    const QString documents = AppPaths::documents();
    // The raw names go into the rule untranslated; RuleSummary looks up a title from them when it
    // shows the rule.
    const auto kind = [](const char* raw) { return RuleTemplateCondition{Field::kind, QString::fromLatin1(raw), 0}; };

    // The last row matches any because its four kinds are alternatives: a file needs to meet just
    // one of them.
    const QList<RuleTemplateRow> rows{
        {localized(u"Clear out old installers"_s), downloads, OrganizeRule::MatchMode::all,
         {kind("installer"), {Field::addedOlderThan, QString(), 30}}, Action::trash, QString(), Scheme::none},
        {localized(u"Sort downloaded pictures"_s), downloads, OrganizeRule::MatchMode::all, {kind("image")}, Action::move,
         ruleTemplateFolder(pictures, localized(u"Downloaded Pictures"_s)), Scheme::yearMonth},
        {localized(u"Collect screenshots"_s), desktop, OrganizeRule::MatchMode::all, {kind("screenshot")}, Action::move,
         ruleTemplateFolder(pictures, localized(u"Screenshots"_s)), Scheme::yearMonth},
        {localized(u"Put away archives"_s), downloads, OrganizeRule::MatchMode::all,
         {kind("archive"), {Field::addedOlderThan, QString(), 14}}, Action::move,
         ruleTemplateFolder(downloads, localized(u"Archives"_s)), Scheme::none},
        {localized(u"Sort downloads into folders by kind"_s), downloads, OrganizeRule::MatchMode::any,
         {kind("image"), kind("video"), kind("audio"), kind("document")}, Action::move,
         ruleTemplateFolder(documents, localized(u"Sorted Downloads"_s)), Scheme::kindGroup},
    };

    QList<Template> templates;
    for (const RuleTemplateRow& row : rows) {
        // The trash row keeps its empty destination and still passes. With no Pictures folder, the
        // two rows that move files there are dropped.
        const bool needsDestination = row.action == Action::move || row.action == Action::copy;
        if (row.source.isEmpty() || (needsDestination && row.destination.isEmpty()))
            continue;
        // Each condition gets its id when the list is built.
        QList<RuleCondition> conditions;
        for (const RuleTemplateCondition& condition : row.conditions)
            conditions.append(RuleCondition::make(condition.field, condition.text, condition.number));
        templates.append({row.name, [row, conditions] {
                              OrganizeRule rule;
                              // Made inside the factory, so choosing the same template twice gives
                              // two rules the model can tell apart.
                              rule.id = QUuid::createUuid();
                              rule.name = row.name;
                              // Off and manual at first. If the user makes the rule automatic in
                              // the editor, OrganizeRulesView switches it on when saving.
                              rule.isEnabled = false;
                              rule.runsAutomatically = false;
                              rule.sourcePath = row.source;
                              rule.match = row.match;
                              rule.conditions = conditions;
                              rule.action = row.action;
                              rule.destinationPath = row.destination;
                              rule.subfolders = row.subfolders;
                              return rule;
                          }});
    }
    return templates;
}

} // namespace RuleTemplates
