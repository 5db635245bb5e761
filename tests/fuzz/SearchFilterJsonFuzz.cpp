// The stored form of a search filter, as saved searches read it from disk.
// A filter that reads must write back to the same filter and stay usable.
#include "core/search/SearchFilter.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const std::expected<SearchFilter, PlatformError> filter = SearchFilter::fromJson(document.object());
    if (!filter)
        return 0;

    const QByteArray written = QJsonDocument(filter->toJson()).toJson(QJsonDocument::Compact);
    if (SearchFilter::fromJson(QJsonDocument::fromJson(written).object()) != *filter)
        __builtin_trap();

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC);
    (void)filter->queryString(now);
    FileItem item;
    item.url = QUrl::fromLocalFile(QStringLiteral("/data/report.tar.gz"));
    item.name = QStringLiteral("report.tar.gz");
    item.byteSize = 4096;
    item.modifiedAt = now;
    item.tags = {FinderTag{QStringLiteral("Red"), FinderTag::Color::red}};
    (void)filter->matches(item, now);
    return 0;
}
