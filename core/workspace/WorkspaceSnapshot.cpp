/*
 * Turns saved window layouts into JSON and back, and repairs a layout that was read before it is
 * restored. Reading goes from snapshot to pane to tab, and a failure at any level passes upwards,
 * so the caller gets a complete snapshot or nothing. Reading checks form only: an index out of
 * range or a folder that is gone still reads well. Those are put right by the sanitized methods,
 * which need a fallback folder and a test for existing folders, so call them after fromJson and
 * before using the indexes.
 */
#include "WorkspaceSnapshot.h"

#include "core/platform/JsonStore.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// A server key that is absent or null gives nothing; any other value must
// decode, or the whole tab fails.
template <typename Record>
bool readServerKey(const QJsonObject& object, const QString& key, std::optional<Record>& out,
                   const std::function<std::optional<Record>(const QJsonValue&)>& decode)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    // True with an empty out means there was no such record; false means there was one that did
    // not decode. Callers must therefore test the result and not out.
    out = decode(value);
    return out.has_value();
}

// Any JSON number passes isDouble, while a text such as "1" does not. The range is not checked
// here; the sanitized methods deal with an index that points nowhere.
std::optional<qint64> requiredIndex(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return JsonStore::wholeNumber(value);
}

// A local tab: no server record is set, so isRemote is false for it.
WorkspaceSnapshot::Tab fallbackTab(const QUrl& folder, const QString& viewMode)
{
    WorkspaceSnapshot::Tab tab;
    tab.path = folder.toLocalFile();
    tab.viewMode = viewMode;
    tab.sortKey = u"name"_s;
    tab.sortAscending = true;
    return tab;
}

} // namespace

// MARK: Tab

QJsonObject WorkspaceSnapshot::Tab::toJson() const
{
    QJsonObject object{{u"path"_s, path},
                       {u"viewMode"_s, viewMode},
                       {u"sortKey"_s, sortKey},
                       {u"sortAscending"_s, sortAscending}};
    // An absent record writes no key at all, which readServerKey takes as absent again, so a tab
    // without servers survives the round trip unchanged.
    if (server)
        object.insert(u"server"_s, server->toJson());
    if (ftp)
        object.insert(u"ftp"_s, ftp->toJson());
    if (objectStore)
        object.insert(u"objectStore"_s, objectStore->toJson());
    if (webdav)
        object.insert(u"webdav"_s, webdav->toJson());
    return object;
}

std::optional<WorkspaceSnapshot::Tab> WorkspaceSnapshot::Tab::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(u"path"_s);
    const QJsonValue viewMode = object.value(u"viewMode"_s);
    const QJsonValue sortKey = object.value(u"sortKey"_s);
    const QJsonValue sortAscending = object.value(u"sortAscending"_s);
    // The types must be checked before converting: toString on a wrong type gives an empty text
    // and toBool gives false, so a damaged tab would otherwise pass as a valid one.
    if (!path.isString() || !viewMode.isString() || !sortKey.isString() || !sortAscending.isBool())
        return std::nullopt;

    Tab tab;
    tab.path = path.toString();
    tab.viewMode = viewMode.toString();
    tab.sortKey = sortKey.toString();
    tab.sortAscending = sortAscending.toBool();
    // The chain stops at the first record that does not decode; the half-filled tab is then thrown
    // away.
    const bool serversRead =
        readServerKey<SFTPServer>(object, u"server"_s, tab.server, &SFTPServer::fromJson)
        && readServerKey<FTPServer>(object, u"ftp"_s, tab.ftp, &FTPServer::fromJson)
        && readServerKey<ObjectStoreConfig>(object, u"objectStore"_s, tab.objectStore,
                                            [](const QJsonValue& v) -> std::optional<ObjectStoreConfig> {
                                                // This decoder takes an object, not a value. Without
                                                // the check toObject would turn a text or a number
                                                // into an empty object and hide the wrong type.
                                                if (!v.isObject())
                                                    return std::nullopt;
                                                return ObjectStoreConfig::fromJson(v.toObject());
                                            })
        && readServerKey<WebDAVServer>(object, u"webdav"_s, tab.webdav, &WebDAVServer::fromJson);
    if (!serversRead)
        return std::nullopt;
    return tab;
}

// MARK: Pane

QJsonObject WorkspaceSnapshot::Pane::toJson() const
{
    QJsonArray array;
    for (const Tab& tab : tabs)
        array.append(tab.toJson());
    return QJsonObject{{u"tabs"_s, array}, {u"activeTab"_s, activeTab}};
}

std::optional<WorkspaceSnapshot::Pane> WorkspaceSnapshot::Pane::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue tabs = object.value(u"tabs"_s);
    const std::optional<qint64> activeTab = requiredIndex(object, u"activeTab"_s);
    if (!tabs.isArray() || !activeTab)
        return std::nullopt;
    Pane pane;
    pane.activeTab = *activeTab;
    // One bad tab fails the pane, and through it the snapshot. Skipping the tab instead would
    // shift the later ones, and activeTab would point at the wrong tab.
    for (const QJsonValue& element : tabs.toArray()) {
        std::optional<Tab> tab = Tab::fromJson(element);
        if (!tab)
            return std::nullopt;
        pane.tabs.append(std::move(*tab));
    }
    return pane;
}

WorkspaceSnapshot::Pane WorkspaceSnapshot::Pane::sanitized(
    const QUrl& fallbackFolder, const std::function<bool(const QString&)>& folderExists) const
{
    Pane result;
    for (const Tab& tab : tabs) {
        // The path is tested first for remote tabs too, so a remote tab whose folder still exists
        // keeps that folder.
        if (folderExists(tab.path)) {
            result.tabs.append(tab);
        } else if (tab.isRemote()) {
            Tab moved = tab;
            moved.path = fallbackFolder.toLocalFile();
            result.tabs.append(std::move(moved));
        }
    }
    if (result.tabs.isEmpty()) {
        // The replacement keeps the view mode of the first stored tab, so the pane looks as it did
        // before; only a pane stored without tabs falls back to "details".
        result.tabs.append(fallbackTab(fallbackFolder, tabs.isEmpty() ? u"details"_s : tabs.first().viewMode));
        result.activeTab = 0;
        return result;
    }

    result.activeTab = 0;
    // The stored index counts the stored tabs, not the survivors, so it is checked against tabs
    // and never used on result.
    if (activeTab < 0 || activeTab >= tabs.size())
        return result;
    const Tab& stored = tabs.at(activeTab);
    const auto firstIndex = [&](const std::function<bool(const Tab&)>& matches) -> std::optional<qint64> {
        for (qsizetype i = 0; i < result.tabs.size(); ++i)
            if (matches(result.tabs.at(i)))
                return i;
        return std::nullopt;
    };
    // Dropped tabs shift the positions, so the active tab is found by its content. With A, B and C
    // stored, C active (2) and A gone, the survivors are B and C and the result is 1. Of several
    // equal tabs the first one is taken.
    std::optional<qint64> found = firstIndex([&](const Tab& tab) { return tab == stored; });
    if (!found)
        found = firstIndex([&](const Tab& tab) { return tab.path == stored.path && tab.server == stored.server; });
    // A remote tab that was moved to the fallback folder no longer has its stored path, so the
    // comparisons above miss it; here its server alone identifies it.
    if (!found && stored.server)
        found = firstIndex([&](const Tab& tab) { return tab.server == stored.server; });
    result.activeTab = found.value_or(0);
    return result;
}

// MARK: Snapshot

WorkspaceSnapshot WorkspaceSnapshot::sanitized(const QUrl& fallbackFolder,
                                               const std::function<bool(const QString&)>& folderExists) const
{
    // Starting from a copy carries id, name, split, sidebar, inspector and date over unchanged;
    // only the panes and the active pane are worked out anew.
    WorkspaceSnapshot result = *this;
    result.panes.clear();
    for (const Pane& pane : panes)
        result.panes.append(pane.sanitized(fallbackFolder, folderExists));
    // One stored pane gets one fallback pane and none gets two; panes beyond the second are kept.
    while (result.panes.size() < 2) {
        Pane fallback;
        fallback.tabs.append(fallbackTab(fallbackFolder, u"details"_s));
        result.panes.append(std::move(fallback));
    }
    // Any index above 0 means the second pane, so 5 gives 1 and -3 gives 0. Both exist by now
    // because of the loop above.
    result.activePane = activePane > 0 ? 1 : 0;
    return result;
}

QJsonObject WorkspaceSnapshot::toJson() const
{
    QJsonArray paneArray;
    for (const Pane& pane : panes)
        paneArray.append(pane.toJson());
    return QJsonObject{{u"id"_s, JsonStore::uuidText(id)},
                       {u"name"_s, name},
                       {u"splitMode"_s, splitMode},
                       {u"showsSidebar"_s, showsSidebar},
                       {u"showsInspector"_s, showsInspector},
                       {u"activePane"_s, activePane},
                       {u"panes"_s, paneArray},
                       {u"savedAt"_s, dateText(savedAt)}};
}

std::optional<WorkspaceSnapshot> WorkspaceSnapshot::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(u"id"_s);
    const QJsonValue name = object.value(u"name"_s);
    const QJsonValue splitMode = object.value(u"splitMode"_s);
    const QJsonValue showsSidebar = object.value(u"showsSidebar"_s);
    const QJsonValue showsInspector = object.value(u"showsInspector"_s);
    const QJsonValue panes = object.value(u"panes"_s);
    const QJsonValue savedAt = object.value(u"savedAt"_s);
    if (!id.isString() || !name.isString() || !splitMode.isString() || !showsSidebar.isBool()
        || !showsInspector.isBool() || !panes.isArray() || !savedAt.isString())
        return std::nullopt;
    // Asks for 8-4-4-4-12 hexadecimal digits without braces, in either letter case, before the
    // text goes to parseUuid.
    static const QRegularExpression uuidForm(u"^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"_s);
    if (!uuidForm.match(id.toString()).hasMatch())
        return std::nullopt;
    const std::optional<QUuid> uuid = JsonStore::parseUuid(id.toString());
    const std::optional<qint64> activePane = requiredIndex(object, u"activePane"_s);
    const std::optional<QDateTime> date = parseDate(savedAt.toString());
    // All three are tested before the first of them is dereferenced below.
    if (!uuid || !activePane || !date)
        return std::nullopt;

    WorkspaceSnapshot snapshot;
    snapshot.id = *uuid;
    snapshot.name = name.toString();
    snapshot.splitMode = splitMode.toString();
    snapshot.showsSidebar = showsSidebar.toBool();
    snapshot.showsInspector = showsInspector.toBool();
    snapshot.activePane = *activePane;
    snapshot.savedAt = *date;
    for (const QJsonValue& element : panes.toArray()) {
        std::optional<Pane> pane = Pane::fromJson(element);
        if (!pane)
            return std::nullopt;
        snapshot.panes.append(std::move(*pane));
    }
    return snapshot;
}

// Converts to UTC before formatting, because the "Z" is a literal and not derived from the date:
// 11:15 at +02:00 is written as 09:15:00Z. Milliseconds are lost, so a snapshot whose savedAt has
// them does not equal itself after a round trip.
QString WorkspaceSnapshot::dateText(const QDateTime& date)
{
    return date.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

std::optional<QDateTime> WorkspaceSnapshot::parseDate(const QString& text)
{
    // RFC 3339: full date, "T", full time, an optional fraction, then "Z" or
    // a numeric offset; nothing else is a date and time here.
    static const QRegularExpression form(
        u"^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.\\d+)?(?:([Zz])|([+-])(\\d{2}):(\\d{2}))$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern only counts digits; QDate and QTime check the values. 2025-02-30 matches but is
    // no valid day, and a leap second written as 23:59:60 is no valid time.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 7 is the "Z", and with it the offset stays 0. When it is empty the pattern has matched
    // a sign, hours and minutes in groups 8 to 10.
    if (match.captured(7).isEmpty()) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == u"-"_s ? -1 : 1);
    }
    const QDateTime local(day, time, Qt::OffsetFromUTC, offsetSeconds);
    // The shift to UTC can leave the four-digit years: 9999-12-31T23:30:00-01:00 becomes half past
    // midnight in year 10000. The year is therefore checked after the conversion, not on the
    // captured digits.
    const QDateTime utc = local.toUTC();
    // Only what the written form can hold again.
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc;
}
