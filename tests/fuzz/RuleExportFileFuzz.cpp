// Fuzzes the rule export reader: any bytes either import as rules that are
// switched off, manual and unscheduled, or fail with an error.
#include "core/organize/RuleExport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto rules = RuleExport::importRules(bytes, QStringLiteral("/home/fuzz"));
    if (!rules)
        return 0;
    for (const OrganizeRule& rule : *rules)
        if (rule.isEnabled || rule.runsAutomatically || rule.schedule || rule.automaticSince)
            std::abort();
    const auto again = RuleExport::importRules(RuleExport::exportRules(*rules, QStringLiteral("/home/fuzz")),
                                               QStringLiteral("/home/fuzz"));
    if (!again || again->size() != rules->size())
        std::abort();
    return 0;
}
