/*
 * Converts comparison statuses to text and back through one table, so both directions share the
 * same spellings.
 */
#include "ComparisonEntry.h"

#include "core/platform/NameTable.h"

namespace {

using Status = ComparisonEntry::Status;

// A status added to the enum needs a row here as well, since both conversions look nowhere else.
constexpr auto statusNames = nameTable<Status>({{Status::onlyLeft, u"onlyLeft"},
                                                {Status::onlyRight, u"onlyRight"},
                                                {Status::leftNewer, u"leftNewer"},
                                                {Status::rightNewer, u"rightNewer"},
                                                {Status::different, u"different"},
                                                {Status::same, u"same"}});

} // namespace

QString toString(ComparisonEntry::Status status)
{
    return statusNames.name(status);
}

std::optional<ComparisonEntry::Status> comparisonStatusFromString(const QString& raw)
{
    return statusNames.value(raw);
}
