#pragma once
// The saved layout of one explorer window: split, sidebar and inspector,
// active pane, and every pane's tabs with folder, view mode, sort and the
// server a remote tab shows. Plain values, safe on any thread; nothing here
// knows about windows. The split, view mode and sort key stay plain texts:
// restoring decides what an unknown value means.
//
// JSON form (WorkspaceStore writes arrays of these): objects whose keys are
// the field names. Reading is strict: a missing key or a value of the wrong
// type fails the whole snapshot; a server key holding null reads as absent;
// the two indexes must be whole numbers; "savedAt" must be an internet date
// and time (RFC 3339, "Z" or a numeric offset). Writing leaves absent server
// records out and writes "savedAt" in UTC to the second with "Z".

#include "core/remote/FTPServer.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/SFTPServer.h"
#include "core/remote/WebDAVServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

struct WorkspaceSnapshot {
    struct Tab {
        QString path; // the tab's folder; for a remote tab the folder under it
        QString viewMode;
        QString sortKey;
        bool sortAscending = true;
        std::optional<SFTPServer> server;
        std::optional<FTPServer> ftp;
        std::optional<ObjectStoreConfig> objectStore;
        std::optional<WebDAVServer> webdav;

        bool isRemote() const { return server || ftp || objectStore || webdav; }

        QJsonObject toJson() const;
        static std::optional<Tab> fromJson(const QJsonValue& value);

        bool operator==(const Tab&) const = default;
    };

    struct Pane {
        QList<Tab> tabs; // left to right
        qint64 activeTab = 0;

        // Tabs whose path `folderExists` denies are dropped, unless remote
        // (then they move to `fallbackFolder` and keep their server); a pane
        // left empty gets one tab on the fallback folder. The active tab is
        // found again among the survivors, else the first one is active.
        // Calls the predicate once per tab, in order.
        Pane sanitized(const QUrl& fallbackFolder, const std::function<bool(const QString&)>& folderExists) const;

        QJsonObject toJson() const;
        static std::optional<Pane> fromJson(const QJsonValue& value);

        bool operator==(const Pane&) const = default;
    };

    QUuid id;
    QString name;
    QString splitMode;
    bool showsSidebar = true;
    bool showsInspector = false;
    qint64 activePane = 0;
    QList<Pane> panes;
    QDateTime savedAt; // UTC

    // A copy fit for restoring: every pane sanitized, at least two panes
    // (fallback panes appended), activePane 0 or 1. Never fails.
    WorkspaceSnapshot sanitized(const QUrl& fallbackFolder,
                                const std::function<bool(const QString&)>& folderExists) const;

    QJsonObject toJson() const;
    static std::optional<WorkspaceSnapshot> fromJson(const QJsonValue& value);

    // The date forms of "savedAt": written "2025-03-01T09:15:00Z"; read with
    // "Z" or an offset such as "+02:00" (a fraction of a second is dropped).
    static QString dateText(const QDateTime& date);
    static std::optional<QDateTime> parseDate(const QString& text);

    bool operator==(const WorkspaceSnapshot&) const = default;
};
