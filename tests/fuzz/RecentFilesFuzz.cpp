// Fuzzes the recent files list: any bytes either read as bookmarks or are
// refused whole; a list that reads can have a file noted in it, and the
// result reads again and names that file.
#include "core/platform/LocalURL.h"
#include "core/recentfiles/RecentFiles.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    RecentFiles::Limits limits;
    limits.maxBytes = 1 << 20;
    limits.maxElements = 20000;
    const auto entries = RecentFiles::parse(bytes, limits);
    if (!entries || bytes.trimmed().isEmpty())
        return 0;
    (void)RecentFiles::usedSince(*entries, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), 5);

    const QUrl opened = QUrl::fromLocalFile(QStringLiteral("/nonexistent/vorel-fuzz/opened file.txt"));
    RecentFiles::WriteOptions options;
    options.now = QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC);
    options.maxEntries = 50;
    const auto written = RecentFiles::withOpened(bytes, opened, QStringLiteral("text/plain"), options);
    if (!written)
        std::abort();
    const auto again = RecentFiles::parse(*written);
    if (!again)
        std::abort();
    // The opened file's bookmark may keep the spelling it had ("file://localhost/...").
    bool named = false;
    for (const RecentFiles::Entry& entry : *again) {
        QUrl url = QUrl::fromEncoded(entry.href.toUtf8());
        if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        named = named || (url.scheme() == QStringLiteral("file") && LocalURL::path(url) == LocalURL::path(opened));
    }
    if (!named || again->size() > entries->size() + 1)
        std::abort();
    return 0;
}
