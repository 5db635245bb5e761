#pragma once
// "Copy to Other Pane" and "Move to Other Pane" between a pane that shows a
// server and a pane that shows a local folder: an upload into the server's
// open folder, or a download into the folder of the other pane. It looks at
// both panes, refuses what it cannot serve with an alert, and hands the work
// to the server's kind: SFTP transfers are asked about here and queued as
// jobs of the operation center; the object-store, FTP and WebDAV models ask
// and transfer on their own. Both panes on servers, or a window showing one
// pane, are refused; neither pane on a server beeps.
//
// The command keeps no state. Alerts are application-modal and the command
// waits for the answer; it reads the server model again after each one, and
// stops when the model went away meanwhile. Main thread only.

#include "app/platform/AlertPresenter.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/remote/RemoteConnection.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PaneModel;
class RemoteTransferJob;
class RuduzovaModel;
class SFTPModel;

class RemoteTransferCommand {
public:
    RemoteTransferCommand(RuduzovaModel& window, int fromPane) : window_(window), fromPane_(fromPane == 1 ? 1 : 0) {}

    // Upload or download between the source pane and the other pane.
    void perform(bool move) const;

    // Copy or Cut in a pane that shows a server: its selected items go on the
    // clipboard (ServerClipboard); beeps when nothing is selected.
    static void copyFromServer(RuduzovaModel& window, int pane, bool cut);
    // Paste into a pane where the clipboard's items need a transfer: server
    // items into a folder pane are downloaded, local files into a server
    // pane uploaded, each as F5 (or F6 after a Cut, or when `moving`) would;
    // server items into a server pane are refused. False when it is an
    // ordinary paste of local files into a folder, which the caller does.
    static bool paste(RuduzovaModel& window, int into, bool moving);

    // Asks, then queues an upload of local items into the SFTP model's folder.
    static void upload(const QList<QUrl>& items, SFTPModel& model, bool move);
    // Asks, then queues a download of the SFTP model's selected entries into
    // the folder of the tab; a move lists the model's folder again once the
    // server changed, and runs `alsoChanged` then.
    static void download(SFTPModel& model, const PaneModel& into, bool move,
                         const std::function<void()>& alsoChanged = {});
    // The folder of the active tab of the pane other than `fromPane`, at the
    // moment of each call; none once the window is gone.
    static RemoteBrowserModel::DestinationFolder otherPaneFolder(RuduzovaModel& window, int fromPane);
    // Lists the folder again while the model still shows `path`, is
    // connected and idle; nothing once the model is gone.
    static std::function<void()> reloadServerFolder(SFTPModel& model, const QString& path);

    // What the command asks of the desktop and of the queue; tests replace members.
    struct Services {
        AlertPresenter alertPresenter{};
        // Appends the job to the operation center's server jobs and starts
        // what the per-server limit allows.
        std::function<void(const std::shared_ptr<RemoteTransferJob>&)> queue{};
    };
    static Services& services();
    static void resetServices();

    using Performer = std::function<void(RuduzovaModel& window, int fromPane, bool move)>;
    // Replaces what perform does; an empty performer puts the standard one back.
    static void setPerformer(Performer performer);

private:
    void performStandard(bool move) const;
    void downloadFromSource(bool move) const;
    void uploadFromSource(bool move) const;
    // A download of the connection's selected items into the active tab of
    // the pane `into`; an upload of local items into the connection's folder.
    static void downloadInto(RuduzovaModel& window, const RemoteConnection& connection, int into, bool move,
                             const std::function<void()>& alsoChanged = {});
    static void uploadInto(const RemoteConnection& connection, const QList<QUrl>& urls, bool move);

    RuduzovaModel& window_;
    int fromPane_;
};
