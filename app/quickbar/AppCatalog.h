#pragma once
// The installed applications, for the quick bar's launcher and its open-with
// mode, and two usage histories that rank what the user uses most: how often
// each application was started from the quick bar ("quickbar.appLaunches":
// path of its desktop entry -> count) and which folders were visited how
// often and when ("history.folderVisits": standardized path -> [visits, last
// visit in seconds since 1970]). Both histories are read and written whole;
// a stored value of another shape reads as empty.
//
// The application list comes from the desktop entries GIO finds (those it
// would show in this desktop), scanned on a pool thread at most once a
// minute. The catalogue's fields belong to the main thread; the history
// members use none of them.

#include "app/quickbar/AppEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppCatalog final {
public:
    using Clock = std::function<QDateTime()>;
    using Scanner = std::function<QList<AppEntry>()>;

    static constexpr const char* launchesKey = "quickbar.appLaunches";
    static constexpr const char* folderVisitsKey = "history.folderVisits";
    static constexpr int scanInterval = 60;   // seconds between two scans at least
    static constexpr int historyLimit = 300;  // folders kept before a cut
    static constexpr int historyKept = 200;   // folders a cut keeps

    // Tests give a clock and a scanner; by default the system clock and scan().
    explicit AppCatalog(Clock clock = {}, Scanner scanner = {});
    AppCatalog(const AppCatalog&) = delete;
    AppCatalog& operator=(const AppCatalog&) = delete;

    static AppCatalog& shared();

    // What the last completed scan found, when it completed, and whether a
    // scan runs now.
    QList<AppEntry> apps;
    std::optional<QDateTime> scannedAt;
    bool isScanning = false;

    // Starts a scan on the thread pool unless one runs or the last one
    // completed less than a minute ago (or in the future); returns at once.
    void refreshIfNeeded();
    // The applications GIO would show in this desktop; any thread.
    static QList<AppEntry> scan();

    // The best `limit` applications for the typed text (blanks and tabs
    // around it ignored): the best key's score plus three points a launch, up
    // to 30; equal totals by name. Blank text finds nothing.
    QList<AppEntry> search(const QString& query, int limit) const;
    // A prepared key against a prepared query (both AppEntry::matchingKey):
    // 100 equal, then (queries of two characters or more) 80 the key's start,
    // 60 a word's start, 50 the start of the words' initials, 40 anywhere, else 0.
    static int score(const QString& query, const QString& key);

    // The applications that can open the file (its MIME type by name): the
    // default one first, then the others by name, each desktop entry once.
    static QList<AppEntry> applications(const QUrl& toOpen);

    // -- Usage histories (main thread).
    static QHash<QString, qint64> launchCounts();
    // Adds one launch of the application (its desktop entry's URL).
    void recordLaunch(const QUrl& of);
    static QHash<QString, QList<double>> folderVisits();
    // Counts a visit of the folder ("/" and the home folder are never
    // recorded); past 300 folders the history keeps the 200 best.
    static void recordFolderVisit(const QUrl& folder);
    // Visits weighted by recency: visits / (age in days / 7 + 1), a future
    // visit counting as now. All entries, best first.
    static QList<std::pair<QString, QList<double>>> rankedFolders(const QHash<QString, QList<double>>& history,
                                                                  double now);
    // Up to `limit` existing folders visited at least twice, best first,
    // leaving out the paths of `excluding`.
    static QList<QUrl> frequentFolders(int limit, const QSet<QString>& excluding);

private:
    QDateTime now() const;

    Clock clock_;
    Scanner scanner_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // posted results check it
};
