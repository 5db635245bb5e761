#pragma once
// Who makes the view each tool window hosts. The openers of the coordinator
// gather what a tool needs and open its window; the view itself comes from
// this table, which each tool fills with a maker for its own identifier
// ("organize", "folder-sync", "deploys", "backups", "about", "activity",
// "whatsnew", "textcompare", "compare", "duplicates", "addserver"). While a
// tool has no maker its opener plays the alert sound instead of opening an
// empty window.
//
// Main thread only.

#include "core/release/ReleaseNotes.h"
#include "ToolWindows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class RuduzovaWindowController;
struct RemoteConnection;

namespace ToolViews {

// What an opener hands to a maker.
struct Request {
    // The subject: the two files or folders of a compare (left, right), the
    // folder of a duplicates search, a folder sync's source and destination.
    QList<QUrl> urls;
    // Add Server: the kind to start on, by its raw value ("sftp", "ftp",
    // "smb", "s3", "r2", "webdav", "webdavDirect", "afp", "nfs"), or
    // "objectStore" and "share"; anything else starts on SFTP.
    QString kind;
    // Add Server: a share was mounted at the URL; a server form connected.
    std::function<void(const QUrl& mounted)> onMounted;
    std::function<void(const RemoteConnection& connection)> onConnected;
    // What's New: the releases to show, newest first.
    QList<ReleaseNotes::Release> releases{};

    // Text compare: the maker fills this in with its model's unsaved state,
    // which the window's close guard asks.
    struct UnsavedChanges {
        std::function<bool()> hasUnsavedChanges;
        std::function<void()> flushEditor; // may be empty
        std::function<void()> saveLeft;
        std::function<void()> saveRight;
    };
    std::shared_ptr<UnsavedChanges> unsavedChanges = std::make_shared<UnsavedChanges>();
    // Compare Folders: for each side whose pane shows a server, the server
    // folder it shows (RemoteConnection::place); empty for a folder here.
    QStringList servers{};
};

// Reads a file the way the tool will, before its window opens: the reason it
// cannot be used (too large, not text, unreadable), or none. Text compare
// installs one next to its maker.
using FileCheck = std::function<std::optional<QString>(const QUrl& file)>;
void setFileCheck(const QString& tool, FileCheck check);
std::optional<QString> checkFile(const QString& tool, const QUrl& file);

using Maker = std::function<QWidget*(const Request& request, const ToolWindows::CloseAction& close)>;

// Installs (or, with an empty maker, removes) the maker of a tool.
void setMaker(const QString& tool, Maker maker);
bool hasMaker(const QString& tool);
// The builder ToolWindows::present wants, for the tool and the request;
// an empty builder when the tool has no maker.
ToolWindows::ContentBuilder builder(const QString& tool, const Request& request);

} // namespace ToolViews
