#pragma once
// Decides which files each organize rule acts on, where a moved or copied
// file goes, and how the files of a move or copy rule become transfer plans.
// Stateless: it lists folders and reads files' facts but never writes, and
// keeps nothing between calls. Any thread.
//
// A folder is listed once per plan however many rules watch it; its files
// go through the rules in list order and the first rule that accepts a file
// claims it. Conditions run cheapest first, and name patterns are compiled
// once per plan.

#include "KindGroup.h"
#include "OrganizeRule.h"
#include "RuleMatch.h"

#include "core/filemodel/FileItem.h"
#include "core/transfer/TransferPlan.h"

#include <QCalendar>
#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

class RuleFacts;

namespace OrganizePlanner {

// Seconds a file must have gone unmodified before it is touched.
inline constexpr double quietPeriod = 10.0;
// Names starting with this are the application's own temporaries.
inline constexpr const char* ownTemporaryPrefix = ".vorel-";

// Lower-case extensions of files still being written by a browser or a copy.
const QSet<QString>& partialDownloadExtensions();

using RecentDestinations = std::function<QSet<QString>(const OrganizeRule&)>;

// Whether a listed file may be touched: a file or package, on the disk, not
// one of our temporaries or a partial download, and quiet for long enough.
bool isSettled(const FileItem& file, const QDateTime& now, double quietSeconds);

// The matches of the switched-on, valid rules, in rule-list order. With
// `only`, just the folders holding one of those rules are planned and just
// those rules reported; rules above them still claim files. In automatic
// mode a rule leaves alone files dated before its automatic start and files
// `recentDestinations` names for it (its own arrivals), and so do the rules
// below it. A folder that cannot be listed yields nothing.
QList<RuleMatch> plan(const QList<OrganizeRule>& rules, const std::optional<QSet<QUuid>>& only, bool automatic,
                      const QDateTime& now, const RuleFacts* facts, const RecentDestinations& recentDestinations = {});

// The files one rule takes on its own, by hand.
QList<FileItem> matchingItems(const OrganizeRule& rule, const QDateTime& now, const RuleFacts* facts);

// The folder a moved or copied file goes to under the rule's subfolder
// scheme. Year and month are read in `calendar` at `zone`; kind-group folders
// are named by `kindName`, files of no group go to `otherName`.
QUrl destination(const FileItem& file, const OrganizeRule& rule, const RuleFacts* facts, const QCalendar& calendar,
                 const QTimeZone& zone, const std::function<QString(KindGroup::Group)>& kindName,
                 const QString& otherName);

// One move or copy plan per destination folder, in ascending path order, name
// clashes resolved as keep both; folders the transfer planner refuses are left
// out. Empty for other actions or no files.
QList<TransferPlan> transferPlans(const OrganizeRule& rule, const QList<FileItem>& items,
                                  const std::function<QUrl(const FileItem&)>& destination);
// The plan of every file going to the rule's destination folder itself.
std::optional<TransferPlan> transferPlan(const OrganizeRule& rule, const QList<FileItem>& items);

} // namespace OrganizePlanner
