/*
 * Converts the transfer kinds to text and back through one shared table, so both directions agree
 * on the spelling of each kind.
 */
#include "TransferKind.h"

#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace {

constexpr auto transferKindNames = nameTable<TransferKind>({{TransferKind::copy, u"copy"},
    {TransferKind::move, u"move"}});

} // namespace

QString toString(TransferKind kind)
{
    return transferKindNames.name(kind);
}

std::optional<TransferKind> transferKindFromString(const QString& raw)
{
    return transferKindNames.value(raw);
}
