#include "OrganizePlanner.h"

#include "RuleFacts.h"
#include "RuleSubject.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/HiddenList.h"
#include "core/filemodel/NameOrder.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"
#include "core/transfer/TransferPlanner.h"

#include <QCollatorSortKey>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Folders with more entries than this are planned on several threads, this
// many entries a task: small enough that busy processors share them out.
constexpr size_t entriesPerTask = 1024;

// Whether a file may be touched, from the facts that need no status query:
// false for the names that rule it out whatever its status.
bool settledByName(const RuleSubject& file)
{
    if (file.name().startsWith(QLatin1StringView(OrganizePlanner::ownTemporaryPrefix)))
        return false;
    return !OrganizePlanner::partialDownloadExtensions().contains(file.extension());
}

bool settled(const RuleSubject& file, const QDateTime& now, double quietSeconds)
{
    if (file.kind() != ItemKind::file && file.kind() != ItemKind::package)
        return false;
    if (file.cloudState() == CloudState::cloudOnly)
        return false;
    if (!settledByName(file))
        return false;
    const std::optional<QDateTime>& modified = file.modifiedAt();
    if (!modified || !modified->isValid())
        return true;
    return double(modified->msecsTo(now)) / 1000.0 >= quietSeconds;
}

// A rule made ready for many files: conditions cheapest first, patterns
// compiled once. One thread at a time.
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

    // False when the conditions the file's name decides alone already turn
    // it away, so that its status need not be read.
    bool mayMatchByName(const RuleSubject& file, const QDateTime& now) const
    {
        const bool all = match_ == OrganizeRule::MatchMode::all;
        bool undecided = conditions_.empty();
        for (const RuleCondition::Prepared& condition : conditions_) {
            if (!isDecidedByName(condition.condition().field)) {
                undecided = true;
                continue;
            }
            if (condition.matches(file, now, nullptr) != all)
                return !all;
        }
        return all || undecided;
    }

    // Whether the rule takes a settled file.
    bool matchesSettled(const RuleSubject& file, const QDateTime& now, const RuleFacts* facts) const
    {
        if (conditions_.empty())
            return true;
        const bool all = match_ == OrganizeRule::MatchMode::all;
        for (const RuleCondition::Prepared& condition : conditions_)
            if (condition.matches(file, now, facts) != all)
                return !all;
        return all;
    }

private:
    static bool isDecidedByName(RuleCondition::Field field)
    {
        return field == RuleCondition::Field::extensions || field == RuleCondition::Field::nameContains ||
               field == RuleCondition::Field::nameMatches;
    }

    OrganizeRule::MatchMode match_;
    std::vector<RuleCondition::Prepared> conditions_;
};

QString plannerStandardPath(const QString& path)
{
    return QDir::cleanPath(QUrl::fromLocalFile(path).path());
}

// The names of a folder in the order the file system gives them, end to end
// in one buffer (each followed by a NUL), with the type each entry gave.
struct FolderNames {
    std::vector<char> bytes;
    struct Span {
        uint32_t offset;
        uint32_t length;
        unsigned char type;
    };
    std::vector<Span> spans;

    QByteArray at(size_t i) const
    {
        return QByteArray::fromRawData(bytes.data() + spans[i].offset, spans[i].length);
    }
};

// The entries a listing shows: hidden ones (a leading "." or a name in the
// folder's ".hidden" file) are left out, and with them cloud placeholders,
// whose items are never settled and never stand in for a local item.
std::optional<FolderNames> readFolderNames(int folderFd)
{
    FolderNames names;
    const UniqueFd listFd(::dup(folderFd)); // reading moves the descriptor's offset
    if (!listFd.isOpen())
        return std::nullopt;
    DirectoryReader reader;
    const DirectoryReader::Outcome outcome = reader.read(listFd.get(), [&](const char* name, unsigned char type) {
        if (name[0] == '.')
            return true;
        const size_t length = std::strlen(name);
        names.spans.push_back({uint32_t(names.bytes.size()), uint32_t(length), type});
        names.bytes.insert(names.bytes.end(), name, name + length + 1);
        return true;
    });
    if (outcome == DirectoryReader::Outcome::failed)
        return std::nullopt;
    if (const QSet<QByteArray> hidden = HiddenList::read(folderFd); !hidden.isEmpty())
        std::erase_if(names.spans, [&](const FolderNames::Span& span) {
            return hidden.contains(QByteArray::fromRawData(names.bytes.data() + span.offset, span.length));
        });
    return names;
}

// An entry that at least one rule of its folder takes.
struct Taken {
    FileItem item;             // the entry's record, without tags
    QList<FinderTag> tags;     // read by a tag condition
    qsizetype tagsFrom = 0;    // the first member whose evaluation read the tags
    QList<qsizetype> members;  // the members that take it, ascending
    QCollatorSortKey nameKey;  // for the listing order
};

struct FolderPlan {
    int folderFd;
    const QByteArray& folderPath;
    const QList<OrganizeRule>& rules;
    const QList<qsizetype>& members;
    const QDateTime& now;
    const RuleFacts* facts;
};

// The entries of [start, end) that a member takes, in entry order. A file is
// statted only when its name and type leave it a candidate, its attributes
// are read only by the conditions that get that far, and its record is built
// only when a member takes it.
std::vector<Taken> planEntries(const FolderPlan& plan, const FolderNames& names, size_t start, size_t end)
{
    std::vector<PlannedRule> planned;
    planned.reserve(size_t(plan.members.size()));
    for (qsizetype index : plan.members)
        planned.emplace_back(plan.rules[index]);

    std::vector<Taken> taken;
    taken.reserve(end - start); // a key copies slowly: no entry moves twice
    for (size_t i = start; i < end; ++i) {
        const QByteArray rawName = names.at(i);
        const unsigned char type = names.spans[i].type;
        if (type == DT_LNK)
            continue; // a symbolic link is never settled
        if (type == DT_DIR && !FileMetadata::hasPackageExtension(QFile::decodeName(rawName)))
            continue; // nor is a folder
        RuleSubject file(plan.folderFd, plan.folderPath, rawName);
        if (!settledByName(file) || std::none_of(planned.begin(), planned.end(), [&](const PlannedRule& rule) {
                return rule.mayMatchByName(file, plan.now);
            }))
            continue;
        std::optional<FileStat> status;
        if (std::expected<FileStat, int> result = FileStat::at(plan.folderFd, rawName.constData()))
            status = *result;
        file.setStatus(status);
        if (!settled(file, plan.now, OrganizePlanner::quietPeriod))
            continue;

        QList<qsizetype> members;
        qsizetype tagsFrom = plan.members.size();
        for (qsizetype member = 0; member < plan.members.size(); ++member) {
            const bool hadTags = file.tagsRead();
            if (planned[size_t(member)].matchesSettled(file, plan.now, plan.facts))
                members.append(member);
            if (!hadTags && file.tagsRead())
                tagsFrom = member;
        }
        if (members.isEmpty())
            continue;
        FileItem item = FileItem::fromStatus(file.url(), QByteArrayView(rawName), status,
                                             FileItem::isWritableAt(plan.folderFd, rawName.constData()), {});
        QCollatorSortKey key = NameOrder::sortKey(item.name);
        taken.push_back(Taken{std::move(item), file.tagsRead() ? file.tags() : QList<FinderTag>(), tagsFrom,
                              std::move(members), std::move(key)});
    }
    return taken;
}

// Taken entries are files and packages, which sort together by name; the
// sort is stable, as the listing's is.
bool inListingOrder(const Taken* a, const Taken* b)
{
    return a->nameKey.compare(b->nameKey) < 0;
}

// The entries of a folder that its members take, held where they were made,
// and their listing order (the order of DirectoryListing::contents).
struct FolderTaken {
    std::vector<std::vector<Taken>> parts;
    std::vector<const Taken*> order;
};

// What the members of a folder take; none when the folder cannot be read.
// Each task sorts its own entries; the sorted runs are merged in entry
// order, so that equal names keep the order the folder gave them.
std::optional<FolderTaken> planFolder(const QUrl& folder, const QList<OrganizeRule>& rules,
                                      const QList<qsizetype>& members, const QDateTime& now, const RuleFacts* facts)
{
    const QByteArray folderPath = LocalURL::path(folder);
    if (folderPath.isEmpty())
        return std::nullopt;
    const UniqueFd folderFd(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isOpen())
        return std::nullopt;
    const std::optional<FolderNames> names = readFolderNames(folderFd.get());
    if (!names)
        return std::nullopt;

    const FolderPlan plan{folderFd.get(), folderPath, rules, members, now, facts};
    const size_t count = names->spans.size();
    std::vector<size_t> starts;
    for (size_t start = 0; start < count; start += entriesPerTask)
        starts.push_back(start);
    FolderTaken taken;
    taken.parts.resize(starts.size());
    std::vector<std::vector<const Taken*>> runs(starts.size());
    const auto planPart = [&](size_t start) {
        const size_t part = start / entriesPerTask;
        taken.parts[part] = planEntries(plan, *names, start, std::min(count, start + entriesPerTask));
        for (const Taken& entry : taken.parts[part])
            runs[part].push_back(&entry);
        std::stable_sort(runs[part].begin(), runs[part].end(), inListingOrder);
    };
    if (starts.size() <= 1)
        std::for_each(starts.begin(), starts.end(), planPart);
    else
        QtConcurrent::blockingMap(starts, planPart);

    std::vector<size_t> bounds{0};
    for (const std::vector<const Taken*>& run : runs) {
        taken.order.insert(taken.order.end(), run.begin(), run.end());
        bounds.push_back(taken.order.size());
    }
    // Neighbouring runs merge pairwise until one is left.
    for (size_t width = 1; width + 1 < bounds.size(); width *= 2)
        for (size_t first = 0; first + width + 1 < bounds.size(); first += 2 * width)
            std::inplace_merge(taken.order.begin() + qsizetype(bounds[first]),
                               taken.order.begin() + qsizetype(bounds[first + width]),
                               taken.order.begin() + qsizetype(bounds[std::min(first + 2 * width, bounds.size() - 1)]),
                               inListingOrder);
    return taken;
}

} // namespace

bool OrganizeRule::matches(const FileItem& file, const QDateTime& now, const RuleFacts* facts,
                           double quietPeriod) const
{
    const RuleSubject subject(file, true); // a record handed in carries the tags it has
    return settled(subject, now, quietPeriod) && PlannedRule(*this).matchesSettled(subject, now, facts);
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
    return settled(RuleSubject(file, true), now, quietSeconds);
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
    // What `recentDestinations` names for each rule, asked once per plan.
    std::map<qsizetype, QSet<QString>> recent;
    for (const auto& [folder, members] : groups) {
        if (only && std::none_of(members.begin(), members.end(),
                                 [&](qsizetype index) { return only->contains(rules[index].id); }))
            continue;
        const std::optional<FolderTaken> folderTaken =
            planFolder(rules[members.first()].sourceURL(), rules, members, now, facts);
        if (!folderTaken)
            continue;
        std::vector<RuleMatch*> matchOf;
        for (qsizetype index : members)
            matchOf.push_back(&*matches.insert(index, RuleMatch{rules[index], {}, {}}));
        for (const Taken* taken : folderTaken->order) {
            const Taken& entry = *taken;
            std::optional<FileItem> tagged;
            // The record as a rule saw it: with the tags once a condition
            // of that rule or one above it has read them.
            const auto record = [&](qsizetype member) -> const FileItem& {
                if (member < entry.tagsFrom)
                    return entry.item;
                if (!tagged) {
                    tagged = entry.item;
                    tagged->tags = entry.tags;
                }
                return *tagged;
            };
            bool claimed = false;
            for (qsizetype member : entry.members) {
                const OrganizeRule& rule = rules[members[member]];
                RuleMatch& match = *matchOf[size_t(member)];
                if (claimed) {
                    match.claimedByEarlier.append(record(member));
                    continue;
                }
                claimed = true;
                const FileItem& file = record(member);
                if (automatic && rule.automaticSince) {
                    const std::optional<QDateTime>& dated = file.addedAt ? file.addedAt : file.modifiedAt;
                    if (!dated || *dated < *rule.automaticSince)
                        continue;
                }
                if (recentDestinations) {
                    auto known = recent.find(members[member]);
                    if (known == recent.end())
                        known = recent.emplace(members[member], recentDestinations(rule)).first;
                    if (known->second.contains(file.url.path()))
                        continue;
                }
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
