/*
 * Counts clipboard changes in one shared counter and remembers the count that belongs to the last
 * cut, so that a caller can compare the two. recordCut takes the count when the change arrives at
 * once and otherwise leaves a pending mark that the dataChanged handler settles. The remaining
 * functions convert between URLs and clipboard data.
 */
#include "Pasteboard.h"

#include "core/platform/LocalURL.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

namespace Pasteboard {

namespace {

constexpr qint64 pendingLimitMs = 1000;

struct ClipboardCounter {
    qint64 count = 0;
    std::optional<qint64> cut;
    bool cutPending = false;
    QElapsedTimer pendingSince;

    ClipboardCounter()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [this] {
            ++count;
            // A change long after the cut is someone else's: the cut is then
            // forgotten, so that a later paste copies rather than moves.
            if (cutPending) {
                cutPending = false;
                // With the count at 4 before the cut, a change after 300 ms makes both it and the
                // cut 5; after 1500 ms the cut becomes none.
                cut = pendingSince.elapsed() <= pendingLimitMs ? std::optional(count) : std::nullopt;
            }
        });
    }
};

ClipboardCounter& counter()
{
    // Built on first use, so the application object must exist by then.
    static ClipboardCounter instance;
    return instance;
}

} // namespace

qint64 changeCount()
{
    return counter().count;
}

std::optional<qint64> cutChangeCount()
{
    return counter().cut;
}

void setCutChangeCount(std::optional<qint64> count)
{
    counter().cut = count;
    counter().cutPending = false;
}

void recordCut(const std::function<void()>& write)
{
    // Fetching the counter first makes sure the signal is connected before write runs.
    ClipboardCounter& c = counter();
    const qint64 before = c.count;
    c.cutPending = false;
    write();
    if (c.count != before) {
        c.cut = c.count;
        return;
    }
    // Until the change arrives, the cut reads as none rather than as the previous one.
    c.cut.reset();
    c.cutPending = true;
    c.pendingSince.start();
}

QMimeData* fileURLData(const QList<QUrl>& urls)
{
    QByteArray list;
    for (const QUrl& url : urls)
        list += LocalURL::uri(url) + "\r\n";
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

QList<QUrl> localFileURLs(const QMimeData* data)
{
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    for (const QUrl& url : data->urls())
        if (const QByteArray path = LocalURL::path(url); !path.isEmpty())
            urls.append(LocalURL::fromPath(path));
    return urls;
}

QList<QUrl> localFileURLs()
{
    return localFileURLs(QGuiApplication::clipboard()->mimeData());
}

} // namespace Pasteboard
