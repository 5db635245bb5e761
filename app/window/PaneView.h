#pragma once
// One pane of the explorer layout. PaneView stacks the optional header over
// the pane's content and draws the 2-point accent outline of the active
// pane. The content is a replacement view the window hands over (a server,
// a terminal, the network view), else a PaneBody for the active tab, made
// anew whenever the active tab changes.
//
// PaneHeader names what the active tab shows and how many tabs the pane has;
// a click activates the pane and a tab dropped on it goes to the end of this
// pane's strip. PaneBody shows the lost-share notice while the pane's share
// is gone, else the file list, the search and error lines and the status
// bar. The views draw the models and forward what the user does.

#include "app/backup/SnapshotBar.h"
#include "app/filelist/FileTableView.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/window/SearchBars.h"
#include "app/window/TabDropDelegate.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ColumnBrowserView;
class FileIconGridView;
class LostShareView;
class PaneModel;
class PaneStatusBar;
class PaneTabs;
class QLabel;
class WrappedLinesLabel;
class QVBoxLayout;


// What a pane hands to the window.
struct PaneActions {
    std::function<void()> activate;
    std::function<void(const QUuid& tab, qsizetype at)> receiveTab;
    std::function<QList<FileMenuEntry>(const QList<FileItem>&)> menuEntries;
    PerformMenu performMenu;
    std::function<void(const QList<QUrl>&, const QUrl&, TransferKind)> onDrop;
};

class PaneHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 24;

    PaneHeader(PaneTabs* tabs, PaneActions actions, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return isActive_; }
    MiddleElidedLabel* titleLabel() const { return title_; }
    QLabel* pathLabel() const { return path_; }
    QLabel* tabCountLabel() const { return count_; }
    TabDropDelegate dropDelegate() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void followActiveTab();
    void refresh();

    QPointer<PaneTabs> tabs_;
    PaneActions actions_;
    bool isActive_ = false;
    QPointer<PaneModel> shown_;
    QList<QMetaObject::Connection> tabConnections_;
    QLabel* icon_ = nullptr;
    MiddleElidedLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* count_ = nullptr;
};

class PaneBody : public QWidget {
    Q_OBJECT
public:
    PaneBody(PaneModel* pane, bool showsStatusBar, PaneActions actions, QWidget* parent = nullptr);

    PaneModel* pane() const { return pane_; }
    // The list of the pane's view mode; each null unless it is the one shown
    // (all null while the lost-share notice shows).
    FileTableView* table() const { return table_; }
    FileIconGridView* grid() const { return grid_; }
    ColumnBrowserView* browser() const { return browser_; }
    // Gives the keys to the list of the view mode shown.
    void takeFocus();
    PaneStatusBar* statusBar() const { return statusBar_; }
    LostShareView* lostShareView() const { return lostShare_; }
    WrappedLinesLabel* searchMessageLabel() const { return searchMessage_; }
    WrappedLinesLabel* errorMessageLabel() const { return errorMessage_; }
    // Null while the pane neither shows search results nor searches
    // somewhere other than its folder.
    SearchScopeBar* scopeBar() const { return scopeBar_; }
    // Null unless the pane's folder lies inside a backup snapshot.
    SnapshotBar* snapshotBar() const { return snapshotBar_; }

private:
    void rebuild();
    void showMessages();
    void showScopeBar();
    // Asks whether the folder lies inside a snapshot (once per folder).
    void showSnapshotBar();

    QPointer<PaneModel> pane_;
    bool showsStatusBar_ = true;
    PaneActions actions_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    FileTableView* table_ = nullptr;
    FileIconGridView* grid_ = nullptr;
    ColumnBrowserView* browser_ = nullptr;
    PaneStatusBar* statusBar_ = nullptr;
    LostShareView* lostShare_ = nullptr;
    WrappedLinesLabel* searchMessage_ = nullptr;
    WrappedLinesLabel* errorMessage_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<SearchScopeBar> scopeBar_;
    QPointer<SnapshotBar> snapshotBar_;
    QUrl snapshotBarFolder_;
};

class PaneView : public QWidget {
    Q_OBJECT
public:
    // Small enough that two panes, the sidebar and the details pane fit a
    // window of 1,100 pixels.
    static constexpr int minimumWidth = 280;
    static constexpr int minimumHeight = 200;

    PaneView(PaneTabs* tabs, PaneActions actions, QWidget* parent = nullptr);

    // At least minimumWidth by minimumHeight, more when its contents need it.
    QSize minimumSizeHint() const override;

    void setShowsHeader(bool shows);
    void setActive(bool active);
    bool isActive() const { return isActive_; }
    // Replacement content (taken over); null shows the active tab's folder.
    void setSpecial(QWidget* special);
    QWidget* special() const { return special_; }
    // Gives the keys to what the pane shows: the replacement or the list.
    void takeFocus();

    PaneHeader* header() const { return header_; }
    // Null while a replacement shows.
    PaneBody* body() const { return body_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the replacement or the active tab's body; `leaving` is a
    // replacement that goes.
    void showContent(QWidget* leaving = nullptr);

    QPointer<PaneTabs> tabs_;
    PaneActions actions_;
    bool isActive_ = false;
    QVBoxLayout* layout_ = nullptr;
    PaneHeader* header_ = nullptr;
    QWidget* headerLine_ = nullptr;
    QPointer<QWidget> special_;
    QPointer<PaneBody> body_;
    QWidget* outline_ = nullptr;
};
