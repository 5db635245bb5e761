#pragma once
// Stand-ins for connected server panes that list the same three files in
// every folder at once, without a server: an SFTP pane whose batches (New
// Folder, Rename) the test answers through SFTPModel::services(), and an
// FTP or WebDAV pane whose New Folder and Rename change nothing.

#include "app/remote/SFTPModel.h"
#include "core/remote/RemoteEntry.h"
#include "core/remote/SFTPServer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ListedServers {

using namespace Qt::StringLiterals;

inline const QStringList listedNames{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};

inline QList<RemoteEntry> listedEntries()
{
    QList<RemoteEntry> entries;
    for (const QString& name : listedNames)
        entries.append({name, RemoteEntry::Kind::file, 1, {}, {}, {}, {}});
    return entries;
}

// An SFTP pane whose every folder lists the three files at once; the
// batches of New Folder and Rename go through.
class ListedSFTP final : public SFTPModel {
public:
    ListedSFTP()
    {
        setServer(SFTPServer{u"files.example"_s, u"ana"_s, 22, u"/srv"_s});
        setConnected(true);
        open(u"/srv"_s);
    }
    void open(const QString& path, bool connecting = false, Move move = Move::navigate) override
    {
        QString output = u"Remote working directory: "_s + path + u'\n';
        output += u"drwxr-xr-x    1 ana ana 4096 Jan  1 12:00 .\n"_s;
        for (const QString& name : listedNames)
            output += u"-rw-r--r--    1 ana ana 1 Jan  1 12:00 "_s + name + u'\n';
        applyListing(output, path, this->path(), move, connecting);
    }
};

// An FTP or WebDAV pane whose every folder lists the three files at once;
// New Folder and Rename change nothing.
template <typename Model>
class ListedFolder final : public Model {
public:
    ListedFolder()
    {
        this->setConnected(true);
        list(u"/srv"_s, false);
    }
    void list(const QString& path, bool recordingHistory, std::function<void()> then = {}) override
    {
        this->applyListing(path, listedEntries(), recordingHistory);
        if (then)
            then();
    }
    void createFolder(const QString&) override {}
    void rename(const RemoteEntry&, const QString&) override {}
};

} // namespace ListedServers
