// The search client's reading of the service's JSON reply: whatever the
// bytes, a page or a failure, never a crash; a page holds one hit per path.
#include "app/search/DuraduvaSearchService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SearchResult result = DuraduvaSearchService::decodeReply(bytes);
    if (result && result->hits.size() != QJsonDocument::fromJson(bytes).object().value("paths").toArray().size())
        __builtin_trap();
    return 0;
}
