#pragma once
// The "Network" location a pane shows instead of a folder while the window
// model's showsNetwork is on: the computers sharing files on the local
// network (NetworkBrowser), the network shares mounted now (NetworkVolumes)
// and the recent servers (the view's own ConnectToServerModel), with a status
// bar for progress, Cancel, the last error, a discovery problem or the number
// of computers. A windows-family look shows collapsible sections of rows; a
// mac-family look plain titles over tiles.
//
// The view ends the network location itself: opening a share or finishing a
// mount turns showsNetwork off and sends the pane's active tab to the folder.
// Main thread only.

#include "app/network/NetworkBrowser.h"
#include "core/network/NetworkVolumes.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ConnectToServerModel;
class NetworkFlowGrid;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RuduzovaModel;

class NetworkView : public QWidget {
    Q_OBJECT
public:
    static inline constexpr const char* computersExpandedKey = "network.computersExpanded";
    static inline constexpr const char* sharesExpandedKey = "network.sharesExpanded";
    static inline constexpr const char* recentsExpandedKey = "network.recentsExpanded";

    explicit NetworkView(RuduzovaModel& explorer, QWidget* parent = nullptr);
    ~NetworkView() override;

    ConnectToServerModel& connector() const { return *connector_; }
    const QList<NetworkVolumes::Share>& shares() const { return shares_; }
    std::optional<QString> selection() const { return selection_; }
    std::optional<QString> resolving() const { return resolving_; }

    void connect(const NetworkBrowser::Computer& computer, NetworkBrowser::Service service);
    void connectRecent(const QString& address);
    void removeRecent(const QString& address);
    void openInPane(const QUrl& folder);
    void disconnect(const NetworkVolumes::Share& share);
    void reloadShares();
    void cancelConnecting();
    // A click on a row: selects it; the second click of a double click also acts.
    void select(const QString& id, int clickCount, const std::function<void()>& onDoubleClick);

    // Where the shares come from; tests and showcases give their own (empty: NetworkVolumes).
    static void setSharesSource(std::function<QList<NetworkVolumes::Share>()> source);

    // The status bar's text as shown, and its colour role ("", "red", "orange").
    QString statusText() const;
    QString statusTone() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct RowSpec;
    void rebuild();
    void updateStatusBar();
    QWidget* section(const QString& title, int count, const char* expandedKey, const QList<RowSpec>& rows);
    QWidget* row(const RowSpec& spec);
    QList<RowSpec> computerRows();
    QList<RowSpec> shareRows();
    QList<RowSpec> recentRows();

    QPointer<RuduzovaModel> explorer_;
    NetworkBrowser& browser_;
    std::unique_ptr<ConnectToServerModel> connector_;
    QList<NetworkVolumes::Share> shares_;
    std::optional<QString> selection_;
    std::optional<QString> resolving_;
    QScrollArea* scroll_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QProgressBar* statusSpinner_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* statusCancel_ = nullptr;
    bool rebuildQueued_ = false;
    int gvfsObserver_ = 0;
    // Raised by Cancel: a resolution that answers afterwards starts no mount.
    int resolveGeneration_ = 0;
};
