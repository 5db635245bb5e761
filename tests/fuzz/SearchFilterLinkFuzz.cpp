// The query of a search link (vorelexplorer://search?...), which any page or
// program can hand to the application: read into a filter, turned into engine
// tokens and stored.
#include "core/search/SearchFilter.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SearchFilter filter = SearchFilter::fromQueryItems(QUrlQuery(text));

    if (filter.modifiedWithinDays && *filter.modifiedWithinDays <= 0)
        __builtin_trap();
    for (const QString& extension : filter.extensions)
        if (extension.isEmpty() || extension.startsWith(u'.') || extension.endsWith(u'.')
            || extension.contains(u',') || extension.contains(u';') || extension.contains(u' '))
            __builtin_trap();

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC);
    (void)filter.queryString(now);

    const QByteArray stored = QJsonDocument(filter.toJson()).toJson(QJsonDocument::Compact);
    if (SearchFilter::fromJson(QJsonDocument::fromJson(stored).object()) != filter)
        __builtin_trap();

    (void)SearchFilter::parseSize(text);
    (void)SearchFilter::parseExtensions(text);
    return 0;
}
