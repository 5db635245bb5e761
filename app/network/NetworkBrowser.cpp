/*
 * Turns Avahi's announcements into one sorted list of computers and looks up host addresses on
 * request. start() creates the client, whose state callback leads to clientStateChanged(); once
 * the daemon runs, makeBrowsers() opens a browser per service. Their events go through
 * browserEvent() into instances_, then as plain names through update() into found_, and from there
 * into computers_, with a signal only when the list differs. resolve() is a separate path that
 * needs the same running client. stop() has to take down resolvers, browsers and client in that
 * order.
 */
#include "NetworkBrowser.h"

#include "core/filemodel/NameOrder.h"
#include "core/localization/TextFormat.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-watch.h>

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace NetworkBrowserDetail {

// The user data of one Avahi browser, telling the shared callback which service an event belongs
// to. It must outlive its browser; freeBrowsers() deletes both.
struct BrowserContext {
    NetworkBrowser* owner;
    NetworkBrowser::Service service;
    AvahiServiceBrowser* browser = nullptr;
};

// One resolution: answers exactly once, then lets go of its resolver.
struct ResolveCall {
    std::function<void(std::optional<QString>)> handler;
    AvahiServiceResolver* resolver = nullptr;

    void resume(const std::optional<QString>& host)
    {
        // The handler is moved out first, so a second call (the timeout after an answer, for
        // example) finds it empty and does nothing. The local copy also matters because the
        // handler removes this call from the resolving list, which may drop the last reference to
        // it while the handler still runs.
        std::function<void(std::optional<QString>)> taken = std::exchange(handler, {});
        if (resolver) {
            avahi_service_resolver_free(std::exchange(resolver, nullptr));
        }
        if (taken)
            taken(host);
    }
};

QString problemText(int error)
{
    return localizedFormat(
        u"Could not look for computers on the network (%@). Check that the avahi-daemon service is running."_s,
        {QString::fromUtf8(avahi_strerror(error))});
}

} // namespace NetworkBrowserDetail

using namespace NetworkBrowserDetail;

struct NetworkBrowser::Avahi {
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    QList<BrowserContext*> browsers;
    // Keeps each call alive while Avahi holds a raw pointer to it; the call's own handler removes
    // the entry.
    QList<std::shared_ptr<ResolveCall>> resolving;

    static void clientCallback(AvahiClient* client, AvahiClientState state, void* data);
    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char*, const char*,
                               AvahiLookupResultFlags, void* data);
    static void resolveCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                                const char*, const char*, const char*, const char*, const AvahiAddress* address,
                                uint16_t, AvahiStringList*, AvahiLookupResultFlags, void* data);
};

// ---------------------------------------------------------------- callbacks

void NetworkBrowser::Avahi::clientCallback(AvahiClient* client, AvahiClientState state, void* data)
{
    // Storing the client here matters when the daemon already runs: clientStateChanged() then
    // calls makeBrowsers() before start() has its return value, and makeBrowsers() gives up on a
    // null client.
    auto* owner = static_cast<NetworkBrowser*>(data);
    // The first call comes from inside avahi_client_new, before it returns the client.
    if (!owner->avahi_->client)
        owner->avahi_->client = client;
    owner->clientStateChanged(state, avahi_client_errno(client));
}

void NetworkBrowser::Avahi::browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                                           AvahiBrowserEvent event, const char* name, const char*, const char*,
                                           AvahiLookupResultFlags, void* data)
{
    auto* context = static_cast<BrowserContext*>(data);
    if (event == AVAHI_BROWSER_FAILURE) {
        context->owner->browserFailed(avahi_client_errno(context->owner->avahi_->client));
        return;
    }
    context->owner->browserEvent(context->service, event, QString::fromUtf8(name ? name : ""), interface, protocol);
}

void NetworkBrowser::Avahi::resolveCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                                            AvahiResolverEvent event, const char*, const char*, const char*,
                                            const char*, const AvahiAddress* address, uint16_t, AvahiStringList*,
                                            AvahiLookupResultFlags, void* data)
{
    std::optional<QString> host;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        // Stays empty when Avahi names no interface (a negative index) or the index has no name
        // any more; hostText() then adds no zone.
        char interfaceName[IF_NAMESIZE] = {};
        if (interface >= 0)
            if_indextoname(unsigned(interface), interfaceName);
        host = NetworkBrowser::hostText(address->proto == AVAHI_PROTO_INET6 ? AF_INET6 : AF_INET,
                                        QString::fromLatin1(text), QString::fromUtf8(interfaceName));
    }
    static_cast<ResolveCall*>(data)->resume(host);
}

// ---------------------------------------------------------------- the browser

NetworkBrowser::Delays& NetworkBrowser::delays()
{
    // Handed out by reference and read when a timer is set, so a change affects later searches and
    // lookups, not those already waiting.
    static Delays values;
    return values;
}

QString NetworkBrowser::toString(Service service)
{
    return service == Service::smb ? u"smb"_s : u"afp"_s;
}

QString NetworkBrowser::serviceType(Service service)
{
    return service == Service::smb ? u"_smb._tcp"_s : u"_afpovertcp._tcp"_s;
}

NetworkBrowser& NetworkBrowser::shared()
{
    // Held by pointer, so the destructor does not run among the other statics at exit.
    static auto* instance = new NetworkBrowser;
    return *instance;
}

NetworkBrowser::NetworkBrowser(QObject* parent)
    : QObject(parent)
    , avahi_(new Avahi)
{
}

NetworkBrowser::~NetworkBrowser()
{
    stop();
    delete avahi_;
}

void NetworkBrowser::start()
{
    if (running_)
        return;
    // Stays true even if no client can be created, so a further start() returns early and
    // restart() is the way to try again.
    running_ = true;
    setProblem(std::nullopt);
    setSearching(true);
    QTimer::singleShot(delays().searchWindowMs, this, [this] { setSearching(false); });
    if (!avahi_->poll)
        avahi_->poll = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    // Without a daemon the client waits for one (and says so through its state).
    avahi_->client = avahi_client_new(avahi_glib_poll_get(avahi_->poll), AVAHI_CLIENT_NO_FAIL, Avahi::clientCallback,
                                      this, &error);
    if (!avahi_->client)
        setProblem(problemText(error));
}

void NetworkBrowser::restart()
{
    stop();
    // New browsers announce everything from the beginning. An instance kept from the old ones
    // might never get its removal event, and its name would stay in the list.
    found_.clear();
    instances_.clear();
    if (!computers_.isEmpty()) {
        computers_.clear();
        Q_EMIT computersChanged();
    }
    start();
}

void NetworkBrowser::stop()
{
    // Pending lookups are answered with nothing. The list is emptied before the loop because each
    // handler removes its call from it, which would disturb the iteration. Resolvers and browsers
    // go before the client, since avahi_client_free() frees whatever still belongs to it and they
    // would be freed twice.
    for (const std::shared_ptr<ResolveCall>& call : std::exchange(avahi_->resolving, {}))
        call->resume(std::nullopt);
    freeBrowsers();
    if (avahi_->client)
        avahi_client_free(std::exchange(avahi_->client, nullptr));
    running_ = false;
}

void NetworkBrowser::freeBrowsers()
{
    for (BrowserContext* context : std::exchange(avahi_->browsers, {})) {
        // The browser goes before its context, which its callback reads. The emptied list is also
        // what lets makeBrowsers() work again.
        if (context->browser)
            avahi_service_browser_free(context->browser);
        delete context;
    }
}

void NetworkBrowser::clientStateChanged(int state, int error)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Cleared before the browsers are made, so that a failure in makeBrowsers() remains
        // visible.
        setProblem(std::nullopt);
        makeBrowsers();
        break;
    case AVAHI_CLIENT_CONNECTING:
        // The daemon is gone (or not there yet): browsers are made again once it runs.
        freeBrowsers();
        setProblem(problemText(AVAHI_ERR_NO_DAEMON));
        break;
    case AVAHI_CLIENT_FAILURE:
        setProblem(problemText(error));
        break;
    default:
        break;
    }
}

void NetworkBrowser::makeBrowsers()
{
    // The running state can be reported again while browsers exist; a second set would deliver
    // each event twice.
    if (!avahi_->browsers.isEmpty() || !avahi_->client)
        return;
    for (Service service : allServices()) {
        auto* context = new BrowserContext{this, service};
        context->browser = avahi_service_browser_new(avahi_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                     serviceType(service).toLatin1().constData(), nullptr,
                                                     AvahiLookupFlags(0), Avahi::browseCallback, context);
        if (!context->browser)
            setProblem(problemText(avahi_client_errno(avahi_->client)));
        avahi_->browsers.append(context);
    }
}

void NetworkBrowser::browserEvent(Service service, int event, const QString& name, int interface, int protocol)
{
    // One name is announced once per interface and protocol, so it goes only with its last
    // instance. A computer seen on interface 2 over IPv4 and IPv6 holds two pairs; removing the
    // IPv4 one leaves the name listed, removing the other drops it.
    QHash<QString, QSet<QPair<int, int>>>& names = instances_[service];
    if (event == AVAHI_BROWSER_NEW)
        names[name].insert({interface, protocol});
    else if (event == AVAHI_BROWSER_REMOVE) {
        names[name].remove({interface, protocol});
        if (names[name].isEmpty())
            names.remove(name);
    } else {
        // Events such as "all for now" carry no change of names.
        return;
    }
    QSet<QString> current;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        current.insert(it.key());
    update(service, current);
}

void NetworkBrowser::browserFailed(int error)
{
    setProblem(problemText(error));
}

void NetworkBrowser::update(Service service, const QSet<QString>& names)
{
    // Replaces this service's names, then merges all services anew. With smb offering "nas" and
    // "pc" and afp offering "nas", the result is "nas" with both services and "pc" with smb alone.
    found_[service] = names;
    QHash<QString, QSet<Service>> byName;
    for (auto it = found_.cbegin(); it != found_.cend(); ++it)
        for (const QString& name : it.value())
            byName[name].insert(it.key());
    QList<Computer> computers;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        computers.append({it.key(), it.value()});
    // The hash gives its entries in no fixed order, so sorting has to come before the comparison
    // with the old list.
    std::sort(computers.begin(), computers.end(),
              [](const Computer& a, const Computer& b) { return NameOrder::compare(a.name, b.name) < 0; });
    if (computers == computers_)
        return;
    computers_ = computers;
    Q_EMIT computersChanged();
}

void NetworkBrowser::resolve(const QString& name, Service service, std::function<void(std::optional<QString>)> answer)
{
    auto call = std::make_shared<ResolveCall>();
    // The handler holds a raw pointer because a shared one would make the call own itself and
    // never be freed. The timer below holds a shared one.
    ResolveCall* raw = call.get();
    call->handler = [this, raw, answer = std::move(answer)](std::optional<QString> host) {
        avahi_->resolving.removeIf([raw](const std::shared_ptr<ResolveCall>& c) { return c.get() == raw; });
        if (answer)
            answer(host);
    };
    QTimer::singleShot(delays().resolveTimeoutMs, this, [call] { call->resume(std::nullopt); });
    if (avahi_->client && avahi_client_get_state(avahi_->client) == AVAHI_CLIENT_S_RUNNING)
        call->resolver = avahi_service_resolver_new(
            avahi_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.toUtf8().constData(),
            serviceType(service).toLatin1().constData(), "local", AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
            Avahi::resolveCallback, raw);
    if (!call->resolver) {
        // Answers from the event loop, so the caller never gets its answer inside resolve(). The
        // longer timer still fires later and finds the call answered.
        QTimer::singleShot(0, this, [call] { call->resume(std::nullopt); });
        return;
    }
    avahi_->resolving.append(call);
}

std::optional<QString> NetworkBrowser::hostText(int family, const QString& address, const QString& interfaceName)
{
    if (address.isEmpty())
        return std::nullopt;
    if (family == AF_INET)
        return address;
    if (family != AF_INET6)
        return std::nullopt;
    QString text = address;
    // A link-local address is ambiguous without its interface. "fe80::1" on "eth0" becomes
    // "fe80::1%eth0" here, and escaping the percent sign afterwards gives "[fe80::1%25eth0]",
    // which fits into a URL.
    if (!text.contains(u'%') && text.startsWith(u"fe80:", Qt::CaseInsensitive) && !interfaceName.isEmpty())
        text += u'%' + interfaceName;
    text.replace(u"%"_s, u"%25"_s);
    return u'[' + text + u']';
}

void NetworkBrowser::setProblem(const std::optional<QString>& problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    Q_EMIT problemChanged();
}

void NetworkBrowser::setSearching(bool searching)
{
    if (searching == isSearching_)
        return;
    isSearching_ = searching;
    Q_EMIT isSearchingChanged();
}

