#include "OrganizePlanner.h"

#include "RuleFacts.h"
#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/transfer/TransferPlanner.h"

#include <QDir>
#include <QMap>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// A rule made ready for many files: conditions cheapest first, patterns
// compiled once.
class PlannedRule {
public:
    explicit PlannedRule(const OrganizeRule& rule)
        : match_(rule.match)
    {
        QList<RuleCondition> sorted = rule.conditions;
        std::stable_sort(sorted.begin(), sorted.end(), [](const RuleCondition& a, const RuleCondition& b) {
            return RuleCondition::evaluationCost(a.field) < RuleCondition::evaluationCost(b.field);
        });
        conditions_.reserve(size_t(sorted.size()));
        for (const RuleCondition& condition : sorted)
            conditions_.emplace_back(condition);
    }

    // `tagsRead` tells whether the file's tags are in its record; when they
    // are not, they are read the first time a condition asks for them.
    bool matches(FileItem& file, bool& tagsRead, const QDateTime& now, const RuleFacts* facts,
                 double quietSeconds) const
    {
        if (!OrganizePlanner::isSettled(file, now, quietSeconds))
            return false;
        if (conditions_.empty())
            return true;
        const bool all = match_ == OrganizeRule::MatchMode::all;
        for (const RuleCondition::Prepared& condition : conditions_) {
            if (!tagsRead && condition.condition().field == RuleCondition::Field::hasTag) {
                file.tags = FinderTags::tags(file.url);
                tagsRead = true;
            }
            if (condition.matches(file, now, facts) != all)
                return !all;
        }
        return all;
    }

private:
    OrganizeRule::MatchMode match_;
    std::vector<RuleCondition::Prepared> conditions_;
};

QString plannerStandardPath(const QString& path)
{
    return QDir::cleanPath(QUrl::fromLocalFile(path).path());
}

} // namespace

bool OrganizeRule::matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts,
                           double quietPeriod) const
{
    FileItem copy = file;
    bool tagsRead = true; // a record handed in carries the tags it has
    return PlannedRule(*this).matches(copy, tagsRead, now, facts, quietPeriod);
}

namespace OrganizePlanner {

const QSet<QString>& partialDownloadExtensions()
{
    static const QSet<QString> extensions{u"download"_s, u"crdownload"_s, u"part"_s,
                                          u"partial"_s,  u"tmp"_s,        u"opdownload"_s};
    return extensions;
}

bool isSettled(const FileItem& file, const QDateTime& now, double quietSeconds)
{
    if (file.kind != ItemKind::file && file.kind != ItemKind::package)
        return false;
    if (file.cloudState == CloudState::cloudOnly)
        return false;
    if (file.name.startsWith(QLatin1StringView(ownTemporaryPrefix)))
        return false;
    const QString extension = FileMetadata::pathExtension(file.url.fileName()).toString().toLower();
    if (partialDownloadExtensions().contains(extension))
        return false;
    if (!file.modifiedAt || !file.modifiedAt->isValid())
        return true;
    return double(file.modifiedAt->msecsTo(now)) / 1000.0 >= quietSeconds;
}

QList<RuleMatch> plan(const QList<OrganizeRule>& rules, const std::optional<QSet<QUuid>>& only, bool automatic,
                      const QDateTime& now, const RuleFacts* facts, const RecentDestinations& recentDestinations)
{
    // Active rules by folder, each group in list order.
    std::map<QString, QList<qsizetype>> groups;
    for (qsizetype index = 0; index < rules.size(); ++index) {
        const OrganizeRule& rule = rules[index];
        if (rule.isEnabled && rule.isValid())
            groups[plannerStandardPath(rule.sourcePath)].append(index);
    }

    QMap<qsizetype, RuleMatch> matches;
    for (const auto& [folder, members] : groups) {
        if (only && std::none_of(members.begin(), members.end(),
                                 [&](qsizetype index) { return only->contains(rules[index].id); }))
            continue;
        // Tags are read per file, and only for the files that reach a tag
        // condition past the cheaper ones.
        auto listing = DirectoryListing::contents(rules[members.first()].sourceURL(), false, false);
        if (!listing)
            continue;
        std::vector<PlannedRule> planned;
        planned.reserve(size_t(members.size()));
        for (qsizetype index : members) {
            planned.emplace_back(rules[index]);
            matches.insert(index, RuleMatch{rules[index], {}, {}});
        }
        for (FileItem& file : *listing) {
            bool claimed = false;
            bool tagsRead = false;
            for (qsizetype member = 0; member < members.size(); ++member) {
                if (!planned[size_t(member)].matches(file, tagsRead, now, facts, quietPeriod))
                    continue;
                const OrganizeRule& rule = rules[members[member]];
                RuleMatch& match = matches[members[member]];
                if (claimed) {
                    match.claimedByEarlier.append(file);
                    continue;
                }
                claimed = true;
                if (automatic && rule.automaticSince) {
                    const std::optional<QDateTime>& dated = file.addedAt ? file.addedAt : file.modifiedAt;
                    if (!dated || *dated < *rule.automaticSince)
                        continue;
                }
                if (recentDestinations && recentDestinations(rule).contains(file.url.path()))
                    continue;
                match.items.append(file);
            }
        }
    }

    QList<RuleMatch> result;
    for (qsizetype index = 0; index < rules.size(); ++index) {
        if (!matches.contains(index))
            continue;
        if (only && !only->contains(rules[index].id))
            continue;
        result.append(matches.value(index));
    }
    return result;
}

QList<FileItem> matchingItems(const OrganizeRule& rule, const QDateTime& now, const RuleFacts* facts)
{
    const QList<RuleMatch> matches = plan({rule}, std::nullopt, false, now, facts);
    return matches.isEmpty() ? QList<FileItem>() : matches.first().items;
}

QUrl destination(const FileItem& file, const OrganizeRule& rule, const RuleFacts* facts, const QCalendar& calendar,
                 const QTimeZone& zone, const std::function<QString(KindGroup::Group)>& kindName,
                 const QString& otherName)
{
    const QString base = rule.destinationPath;
    switch (rule.subfolders) {
    case OrganizeRule::SubfolderScheme::none:
        return QUrl::fromLocalFile(base);
    case OrganizeRule::SubfolderScheme::yearMonth: {
        const QDateTime dated = file.addedAt ? *file.addedAt
                                : file.modifiedAt ? *file.modifiedAt
                                                  : QDateTime::currentDateTimeUtc();
        const QDate day = dated.toTimeZone(zone).date();
        const int year = day.isValid() ? day.year(calendar) : 0;
        const int month = day.isValid() ? day.month(calendar) : 1;
        return QUrl::fromLocalFile(base + u'/' + QString::number(year) + u'/' +
                                   QString::number(month).rightJustified(2, u'0'));
    }
    case OrganizeRule::SubfolderScheme::kindGroup: {
        const std::optional<KindGroup::Group> group = KindGroup::of(file.url, facts);
        return QUrl::fromLocalFile(base + u'/' + (group ? kindName(*group) : otherName));
    }
    }
    return QUrl::fromLocalFile(base);
}

QList<TransferPlan> transferPlans(const OrganizeRule& rule, const QList<FileItem>& items,
                                  const std::function<QUrl(const FileItem&)>& destination)
{
    if (!rule.needsDestination() || items.isEmpty())
        return {};
    // Folders in ascending path order (std::map compares the UTF-16 text).
    std::map<QString, QList<QUrl>> folders;
    for (const FileItem& file : items)
        folders[QDir::cleanPath(destination(file).path())].append(file.url);
    const TransferKind kind = rule.action == OrganizeRule::Action::move ? TransferKind::move : TransferKind::copy;
    QList<TransferPlan> plans;
    for (const auto& [folder, sources] : folders) {
        std::expected<TransferPlan, TransferPlanError> planned =
            TransferPlanner::plan(kind, sources, QUrl::fromLocalFile(folder));
        if (!planned)
            continue;
        planned->resolveConflicts(ConflictResolution::keepBoth);
        plans.append(std::move(*planned));
    }
    return plans;
}

std::optional<TransferPlan> transferPlan(const OrganizeRule& rule, const QList<FileItem>& items)
{
    const QUrl folder = rule.destinationURL();
    const QList<TransferPlan> plans = transferPlans(rule, items, [&folder](const FileItem&) { return folder; });
    if (plans.isEmpty())
        return std::nullopt;
    return plans.first();
}

} // namespace OrganizePlanner
