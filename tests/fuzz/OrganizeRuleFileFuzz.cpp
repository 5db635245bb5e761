// Fuzzes the organize rule file: any bytes either decode as a list of rules
// whose written form reads back to the same written form, or read as no
// rules; the checks of each rule must end whatever it holds.
#include "core/organize/OrganizeRule.h"

#include "core/platform/JsonText.h"

#include <QByteArray>
#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = JsonText::parse(bytes);
    if (!document.isArray())
        return 0;
    for (const QJsonValue& element : document.array()) {
        const auto rule = OrganizeRule::fromJson(element);
        if (!rule)
            continue;
        const QJsonObject written = rule->toJson();
        const auto again = OrganizeRule::fromJson(written);
        if (!again || again->toJson() != written)
            std::abort();
        (void)rule->problem();
        const FileItem file{};
        (void)rule->matches(file, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), nullptr, 10.0);
    }
    return 0;
}
