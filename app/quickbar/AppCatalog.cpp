/*
 * Builds the list of installed applications from GIO's desktop entries, and answers which of them
 * match typed text and which can open a file. refreshIfNeeded runs the scanner on a pool thread
 * and posts the result to the main thread, where it replaces `apps`. search scores that list and
 * adds a bonus from the stored launch counts, so it finds nothing until a first scan has landed.
 * applications asks GIO directly on the calling thread and needs neither the list nor a scan.
 */
#include "AppCatalog.h"

#include "core/commands/QueryText.h"
#include "core/filemodel/NameOrder.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/GioModules.h"
#include "core/platform/Threading.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThreadPool>

#include <algorithm>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

// The entry of a GIO application, when it has a desktop file.
std::optional<AppEntry> catalogEntryOf(GAppInfo* info, bool standardize)
{
    if (!G_IS_DESKTOP_APP_INFO(info))
        return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    // An entry is identified by its file's path (launch counts, duplicates), so one without a file
    // is left out.
    if (!file)
        return std::nullopt;
    const QString path = QFile::decodeName(file);
    const char* id = g_app_info_get_id(info);
    QString baseName = id ? QString::fromUtf8(id) : QFileInfo(path).fileName();
    // The ending's 8 characters go, so "org.example.Viewer.desktop" becomes "org.example.Viewer".
    if (baseName.endsWith(QLatin1String(".desktop")))
        baseName.chop(8);
    QUrl url = QUrl::fromLocalFile(path);
    // search looks up launch counts by this URL's path, so scanned entries get one fixed spelling
    // here. applications passes false and standardizes only when it compares paths.
    if (standardize)
        url = StandardizedURL::url(url);
    AppEntry entry(url, QString::fromUtf8(g_app_info_get_name(info)), baseName);
    if (GIcon* icon = g_app_info_get_icon(info)) {
        // The string is ours to free, while the icon still belongs to `info`. An icon without a
        // text form gives null, which leaves iconName empty and which g_free accepts.
        gchar* text = g_icon_to_string(icon);
        entry.iconName = QString::fromUtf8(text);
        g_free(text);
    }
    return entry;
}

bool isKeySeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'.' || c == u'_';
}

// Calls `visit` with each word of a key (the pieces between separators,
// empty ones dropped) until it returns false.
template <typename Visit>
void forEachKeyWord(QStringView key, Visit&& visit)
{
    qsizetype start = 0;
    // The loop runs one step past the last character so that the end closes a word as a separator
    // does: "web-browser" gives "web" (0 to 3) and "browser" (4 to 11). The size test comes first,
    // so key[i] is not read past the end.
    for (qsizetype i = 0; i <= key.size(); ++i) {
        if (i == key.size() || isKeySeparator(key[i])) {
            if (i > start && !visit(key.sliced(start, i - start)))
                return;
            start = i + 1;
        }
    }
}

} // namespace

AppCatalog::AppCatalog(Clock clock, Scanner scanner)
    : clock_(std::move(clock))
    , scanner_(std::move(scanner))
{
}

AppCatalog& AppCatalog::shared()
{
    // Never deleted, so no static destructor takes it away while a scan still runs at exit.
    static AppCatalog* catalog = new AppCatalog;
    return *catalog;
}

QDateTime AppCatalog::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void AppCatalog::refreshIfNeeded()
{
    if (isScanning)
        return;
    // 59 seconds since the last scan returns here, 60 starts a new one. A time in the future gives
    // a negative number and so counts as recent.
    if (scannedAt && scannedAt->secsTo(now()) < scanInterval)
        return;
    isScanning = true;
    // The pool thread works on its own copies. `this` is used only in the posted function, after
    // `alive` shows that the catalogue still exists, so the catalogue has to be destroyed on the
    // main thread.
    const Scanner scanner = scanner_ ? scanner_ : Scanner(&AppCatalog::scan);
    const std::weak_ptr<int> alive = alive_;
    QThreadPool::globalInstance()->start([this, scanner, alive] {
        // GIO's first use here while the window's thread makes it too can
        // deadlock; that thread's GIO users wait for this load instead.
        GioModules::load();
        QList<AppEntry> found = scanner();
        postToMain([this, alive, found = std::move(found)]() mutable {
            if (alive.expired())
                return;
            apps = std::move(found);
            // The interval counts from the landing of the result, not from the start of the scan;
            // an empty result counts too.
            scannedAt = now();
            isScanning = false;
        });
    });
}

QList<AppEntry> AppCatalog::scan()
{
    QList<AppEntry> entries;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        GAppInfo* info = G_APP_INFO(item->data);
        if (!g_app_info_should_show(info))
            continue;
        if (std::optional<AppEntry> entry = catalogEntryOf(info, true))
            entries.append(std::move(*entry));
    }
    // Drops the list and its reference to each application; the entries hold copies of what they
    // need.
    g_list_free_full(all, g_object_unref);
    return entries;
}

int AppCatalog::score(const QString& query, const QString& key)
{
    if (key == query)
        return 100;
    // A single character scores only against an equal key; the chooser dialog adds its own weaker
    // match for that case.
    if (QueryText::characterCount(query) < 2)
        return 0;
    if (QueryText::startsWith(key, query))
        return 80;
    bool wordStart = false;
    int words = 0;
    // The visit stops at the first word that matches, so `words` is the full count only when none
    // did, which is the only case that reads it below.
    forEachKeyWord(key, [&](QStringView word) {
        ++words;
        wordStart = QueryText::startsWith(word, query);
        return !wordStart;
    });
    if (wordStart)
        return 60;
    if (words >= 2) {
        // The query against the words' first characters, one after another.
        QStringView rest(query);
        bool mismatch = false;
        // "vs" against "visual studio code" uses up "v", then "s", and stops with nothing left:
        // 50. "vsx" fails at "code", and "vscx" runs out of words with "x" left over.
        forEachKeyWord(key, [&](QStringView word) {
            const QStringView first = QueryText::firstCharacter(word);
            mismatch = !rest.startsWith(first);
            if (!mismatch)
                rest = rest.sliced(first.size());
            return !mismatch && !rest.isEmpty();
        });
        if (!mismatch && rest.isEmpty())
            return 50;
    }
    if (QueryText::contains(key, query))
        return 40;
    return 0;
}

QList<AppEntry> AppCatalog::search(const QString& query, int limit) const
{
    const QString prepared = AppEntry::matchingKey(QueryText::trimBlanks(query));
    if (prepared.isEmpty() || limit <= 0)
        return {};
    const QHash<QString, qint64> launches = launchCounts();
    struct Hit {
        const AppEntry* entry;
        qint64 total;
    };
    QList<Hit> hits;
    for (const AppEntry& entry : apps) {
        int best = 0;
        for (const QString& key : entry.keys)
            best = std::max(best, score(prepared, key));
        // Launches alone never bring in an entry whose keys don't match.
        if (best <= 0)
            continue;
        // Four launches add 12 and ten or more add 30, so a word start (60) with ten launches
        // passes a key start (80) with none. A negative stored count adds nothing.
        const qint64 bonus = std::min<qint64>(3 * std::max<qint64>(launches.value(entry.url.path(), 0), 0), 30);
        // Points into `apps`, which must not change before the copies are made below.
        hits.append({&entry, best + bonus});
    }
    // Only the first `limit` are ordered; names are compared only where
    // totals tie.
    const qsizetype kept = std::min<qsizetype>(hits.size(), limit);
    std::partial_sort(hits.begin(), hits.begin() + kept, hits.end(), [](const Hit& a, const Hit& b) {
        if (a.total != b.total)
            return a.total > b.total;
        return NameOrder::compare(a.entry->name, b.entry->name) < 0;
    });
    QList<AppEntry> found;
    for (qsizetype i = 0; i < kept; ++i)
        found.append(*hits[i].entry);
    return found;
}

QList<AppEntry> AppCatalog::applications(const QUrl& toOpen)
{
    // Only the file's name is looked at, so the file isn't read.
    const QString type =
        QMimeDatabase().mimeTypeForFile(toOpen.toLocalFile(), QMimeDatabase::MatchExtension).name();
    const QByteArray typeName = type.toUtf8();

    std::optional<AppEntry> preferred;
    if (GAppInfo* info = g_app_info_get_default_for_type(typeName.constData(), FALSE)) {
        preferred = catalogEntryOf(info, false);
        g_object_unref(info);
    }
    const QString preferredPath = preferred ? StandardizedURL::path(preferred->url) : QString();

    QList<AppEntry> others;
    GList* all = g_app_info_get_all_for_type(typeName.constData());
    for (GList* item = all; item; item = item->next) {
        std::optional<AppEntry> entry = catalogEntryOf(G_APP_INFO(item->data), false);
        // GIO's list can hold the default application too; it is left out here so that sorting
        // doesn't place it among the others.
        if (entry && !(preferred && StandardizedURL::path(entry->url) == preferredPath))
            others.append(std::move(*entry));
    }
    g_list_free_full(all, g_object_unref);
    std::sort(others.begin(), others.end(),
              [](const AppEntry& a, const AppEntry& b) { return NameOrder::compare(a.name, b.name) < 0; });

    QList<AppEntry> list;
    if (preferred)
        list.append(std::move(*preferred));
    list += others;
    QSet<QString> seen;
    QList<AppEntry> unique;
    // The first entry for a path wins, so the default one keeps its place at the front.
    for (AppEntry& entry : list) {
        const QString path = StandardizedURL::path(entry.url);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        unique.append(std::move(entry));
    }
    return unique;
}
