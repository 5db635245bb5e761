// The catalogue's usage histories: launch counts and folder visits.
#include "app/quickbar/AppCatalog.h"

#include "core/filemodel/StandardizedURL.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// JSON numbers are doubles. The bound of 9.0e15 lies below 2^53, so each whole number let through
// is held exactly; 3.5 or the text "3" gives nothing. Negative numbers pass.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// The first number is the visit count and the last one the time. Six visits score 6 when the last
// was just now, 3 after seven days (6 / 2) and 2 after fourteen (6 / 3).
double visitFrecency(const QList<double>& entry, double now)
{
    // folderVisits lets an empty array through, and first() and last() need an element.
    if (entry.isEmpty())
        return 0;
    const double age = std::max(now - entry.last(), 0.0);
    return entry.first() / (age / 86400.0 / 7.0 + 1.0);
}

double secondsSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Replaces the whole stored dictionary, so a folder missing from `history` is forgotten; this is
// how a cut takes effect.
void storeFolderVisits(const QHash<QString, QList<double>>& history)
{
    QJsonObject stored;
    for (auto it = history.begin(); it != history.end(); ++it) {
        QJsonArray numbers;
        for (const double number : it.value())
            numbers.append(number);
        stored.insert(it.key(), numbers);
    }
    UserDefaults::standard().setDictionary(QString::fromLatin1(AppCatalog::folderVisitsKey), stored);
}

} // namespace

QHash<QString, qint64> AppCatalog::launchCounts()
{
    const std::optional<QJsonObject> stored =
        UserDefaults::standard().dictionaryValue(QString::fromLatin1(launchesKey));
    QHash<QString, qint64> counts;
    if (!stored)
        return counts;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        const std::optional<qint64> count = wholeNumber(it.value());
        // One value that isn't a whole number empties the whole result, not just its own entry,
        // and the next recordLaunch then stores a history that starts anew.
        if (!count)
            return {};
        counts.insert(it.key(), *count);
    }
    return counts;
}

void AppCatalog::recordLaunch(const QUrl& of)
{
    QHash<QString, qint64> counts = launchCounts();
    // An application without a count starts from 0 and so gets 1. The key is the URL's path as
    // given, and search finds the count only under the same spelling.
    counts[of.path()] += 1;
    QJsonObject stored;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        stored.insert(it.key(), it.value());
    UserDefaults::standard().setDictionary(QString::fromLatin1(launchesKey), stored);
}

QHash<QString, QList<double>> AppCatalog::folderVisits()
{
    const std::optional<QJsonObject> stored =
        UserDefaults::standard().dictionaryValue(QString::fromLatin1(folderVisitsKey));
    QHash<QString, QList<double>> history;
    if (!stored)
        return history;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().isArray())
            return {};
        QList<double> numbers;
        for (const QJsonValue& number : it.value().toArray()) {
            // As with the launch counts, one wrong value makes the whole history read as empty.
            // The length of each array isn't checked here.
            if (!number.isDouble())
                return {};
            numbers.append(number.toDouble());
        }
        history.insert(it.key(), numbers);
    }
    return history;
}

void AppCatalog::recordFolderVisit(const QUrl& folder)
{
    // Different spellings of one folder have to share a key, or their visits would be counted
    // apart.
    const QString path = StandardizedURL::path(folder);
    if (path.isEmpty() || path == u"/")
        return;
    if (path == StandardizedURL::path(QUrl::fromLocalFile(AppPaths::home())))
        return;
    QHash<QString, QList<double>> history = folderVisits();
    const QList<double> earlier = history.value(path);
    // Only the count carries over; the earlier visit's time is replaced by the present one.
    const double visits = earlier.isEmpty() ? 1 : earlier.first() + 1;
    const double now = secondsSince1970();
    history.insert(path, {visits, now});
    // The 301st folder triggers the cut to 200, so 101 more new folders fit before the next one.
    // The folder just visited is ranked like the rest, with a score of at least 1.
    if (history.size() > historyLimit) {
        const QList<std::pair<QString, QList<double>>> ranked = rankedFolders(history, now);
        history.clear();
        for (qsizetype i = 0; i < ranked.size() && i < historyKept; ++i)
            history.insert(ranked[i].first, ranked[i].second);
    }
    storeFolderVisits(history);
}

QList<std::pair<QString, QList<double>>> AppCatalog::rankedFolders(const QHash<QString, QList<double>>& history,
                                                                   double now)
{
    QList<std::pair<double, std::pair<QString, QList<double>>>> scored;
    scored.reserve(history.size());
    for (auto it = history.begin(); it != history.end(); ++it)
        scored.append({visitFrecency(it.value(), now), {it.key(), it.value()}});
    // Only the scores are compared, so folders with equal scores come in no fixed order.
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<std::pair<QString, QList<double>>> ranked;
    ranked.reserve(scored.size());
    for (auto& entry : scored)
        ranked.append(std::move(entry.second));
    return ranked;
}

QList<QUrl> AppCatalog::frequentFolders(int limit, const QSet<QString>& excluding)
{
    QHash<QString, QList<double>> kept;
    const QHash<QString, QList<double>> history = folderVisits();
    // The keys are standardized paths, so the paths in `excluding` must be spelled that way to
    // have an effect.
    for (auto it = history.begin(); it != history.end(); ++it)
        if (!it.value().isEmpty() && it.value().first() >= 2 && !excluding.contains(it.key()))
            kept.insert(it.key(), it.value());
    QList<QUrl> folders;
    // Folders are looked up on disk in ranked order and only until `limit` are found. A missing
    // folder takes no place in the result but stays in the history, so it can appear again once it
    // is back. A limit of zero or less gives an empty list.
    for (const auto& [path, entry] : rankedFolders(kept, secondsSince1970())) {
        if (folders.size() >= limit)
            break;
        const QUrl url = QUrl::fromLocalFile(path);
        if (FileStat::of(LocalURL::path(url), true))
            folders.append(url);
    }
    return folders;
}
