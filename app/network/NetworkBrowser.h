#pragma once
// The computers on the local network that share files, found through the
// Avahi daemon: one browser for "_smb._tcp" and one for "_afpovertcp._tcp",
// merged into one list of computers (by instance name, each with the
// protocols it offers) sorted in the standard name order. Avahi is polled on
// GLib's default context, which Qt's event dispatcher runs, so every callback
// and every change arrives on the main thread. One instance, shared();
// browsing runs from the first start() for the life of the process.
//
// isSearching is true for the search window after each start; problem holds
// a message while the daemon is missing or a browser failed.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class NetworkBrowser : public QObject {
    Q_OBJECT
public:
    enum class Service { smb, afp };
    static QList<Service> allServices() { return {Service::smb, Service::afp}; }
    static QString toString(Service service);
    static QString serviceType(Service service);

    struct Computer {
        QString name;
        QSet<Service> services;
        bool operator==(const Computer&) const = default;
    };

    // Time limits; tests shorten them.
    struct Delays {
        int searchWindowMs = 3000;
        int resolveTimeoutMs = 6000;
    };
    static Delays& delays();

    static NetworkBrowser& shared();
    ~NetworkBrowser() override;

    QList<Computer> computers() const { return computers_; }
    std::optional<QString> problem() const { return problem_; }
    bool isSearching() const { return isSearching_; }

    // Starts browsing unless it runs already.
    void start();
    // Stops, forgets every computer and starts again.
    void restart();
    // The host text to reach the computer's service: IPv4 dotted, IPv6 in
    // brackets with the zone as "%25" and the interface name; none when it
    // cannot be resolved within the time limit. `answer` runs once, later,
    // on the main thread.
    void resolve(const QString& name, Service service, std::function<void(std::optional<QString>)> answer);

    // A browser's current names for one service.
    void update(Service service, const QSet<QString>& names);

    // The host text of a resolved address (`family` AF_INET or AF_INET6).
    static std::optional<QString> hostText(int family, const QString& address, const QString& interfaceName);

Q_SIGNALS:
    void computersChanged();
    void problemChanged();
    void isSearchingChanged();

private:
    struct Avahi;
    explicit NetworkBrowser(QObject* parent = nullptr);
    void setProblem(const std::optional<QString>& problem);
    void setSearching(bool searching);
    void clientStateChanged(int state, int error);
    void browserEvent(Service service, int event, const QString& name, int interface, int protocol);
    void browserFailed(int error);
    void makeBrowsers();
    void freeBrowsers();
    void stop();

    QList<Computer> computers_;
    std::optional<QString> problem_;
    bool isSearching_ = false;
    bool running_ = false;
    QHash<Service, QSet<QString>> found_;
    // Per service, each name's instances (interface and protocol) now announced.
    QHash<Service, QHash<QString, QSet<QPair<int, int>>>> instances_;
    Avahi* avahi_ = nullptr;
};

inline size_t qHash(NetworkBrowser::Service service, size_t seed = 0)
{
    return ::qHash(int(service), seed);
}
