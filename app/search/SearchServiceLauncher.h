#pragma once
// Starts the search service program (vorel-searchd) when the session bus
// cannot: a bus started without the application's activation folder (a
// private bus of a terminal session, or a desktop whose bus does not look
// into the build folder) answers a call to the service's name with "no such
// service". The program is then started from where the application finds it
// (beside itself, else where it is installed), detached, so that it outlives
// the application as a bus-started service would and ends with the bus.
//
// Lives on the search client's queue thread; ensureRunning() and the
// callbacks run there. Starts that overlap share one program start.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class SearchBusConnection;

class SearchServiceLauncher : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QStringList programs;  // tried in order; the first executable one is started
        QString busAddress;    // empty: the session bus of the environment
        QString logPath;       // the program's error output (empty: the application's)
        std::chrono::milliseconds wait{15000}; // until its name is on the bus
    };

    // The places the application looks for the program: beside its own
    // executable (the build folder), then the installed libexec folder
    // relative to it and at its configured place.
    static QStringList programsForApplication();

    SearchServiceLauncher(Settings settings, QObject* parent);
    ~SearchServiceLauncher() override;

    // Starts the program unless a start is under way, then calls done once:
    // with an empty text when the service's name is on the bus, otherwise
    // with why it is not (for the user).
    void ensureRunning(std::shared_ptr<SearchBusConnection> bus, std::function<void(const QString& failure)> done);

private:
    void poll();
    void finish(const QString& failure);
    QString lastLoggedLine() const;

    Settings settings_;
    QTimer* timer_ = nullptr;
    std::shared_ptr<SearchBusConnection> bus_;
    QString program_;
    qint64 pid_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    std::vector<std::function<void(const QString&)>> waiting_;
};
