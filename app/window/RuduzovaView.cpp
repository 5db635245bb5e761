/*
 * Lays out a window from its model: a sidebar beside one or two panes, a tab bar and address
 * chrome for the focused pane, and, when the model asks for them, a search bar, a terminal drawer
 * and an inspector. The constructor makes the lasting widgets and connects the model's signals to
 * the show functions, several of which remember what they last showed and return early when
 * nothing changed. Presses, focus moves and drops travel the other way, through callbacks into the
 * model, whose signals then update the widgets. The two panes stay for the life of the view, while
 * the parts tied to the focused pane are replaced when the focus changes sides.
 */
#include "RuduzovaView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/FileOperationsController.h"
#include "app/localization/Localization.h"
#include "app/network/views/NetworkView.h"
#include "app/looks/ChromeColors.h"
#include "app/window/AddressBar.h"
#include "app/window/PaneChrome.h"
#include "app/window/InspectorView.h"
#include "app/window/PaneView.h"
#include "app/window/SearchBars.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/sidebar/views/SidebarView.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/window/SidebarSplit.h"
#include "app/window/TabBar.h"
#include "app/window/TerminalDrawer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Calls `tapped` on every mouse press inside the watched widget (itself or
// any widget below it in the same window, also one made later), letting the
// press through. It watches the application's events rather than each child:
// a child's own children made while it is being built (a list's viewport)
// would otherwise slip through.
class TapWatcher final : public QObject {
public:
    // The watcher is a child of the widget it watches and so goes away with it; Qt then drops it
    // from the application's filters.
    TapWatcher(QWidget* watched, std::function<void()> tapped)
        : QObject(watched), watched_(watched), tapped_(std::move(tapped))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // An application filter also sees presses sent to objects that are not widgets, such as
        // the window handle, so the type is checked before the static cast.
        if (event->type() == QEvent::MouseButtonPress && object->isWidgetType() && tapped_) {
            auto* widget = static_cast<QWidget*>(object);
            // isAncestorOf stops at window borders, so a press in a dialog or menu opened from the
            // watched widget does not count. A press that a child ignores is sent on to its parent
            // and can call tapped_ again; the callback must bear repeats, as activatePane does by
            // comparing the index first.
            if (widget == watched_ || watched_->isAncestorOf(widget))
                tapped_();
        }
        return QObject::eventFilter(object, event);
    }

private:
    QWidget* watched_;
    std::function<void()> tapped_;
};

// Calls `entered` whenever the keyboard focus moves to the watched widget or
// a widget below it: a server pane whose list takes the keys (back from a
// sheet, by Tab) becomes the active pane, as a folder pane's list makes it.
class FocusWatcher final : public QObject {
public:
    FocusWatcher(QWidget* watched, std::function<void()> entered) : QObject(watched)
    {
        // The watcher is the connection's context object, so the connection ends with it and the
        // captured widget is not used afterwards.
        connect(qApp, &QApplication::focusChanged, this,
                [watched, entered = std::move(entered)](QWidget*, QWidget* now) {
                    // The new focus widget is null when the application loses the focus; that
                    // leaves the active pane as it is.
                    if (now && (now == watched || watched->isAncestorOf(now)))
                        entered();
                });
    }
};

// A transparent layer that takes a click and only calls `clicked`.
class ClickLayer final : public QWidget {
public:
    // The layer is in no layout, so it copies its parent's rectangle here and again at each resize
    // it sees through the event filter. It has to be raised to lie above the siblings made before
    // it.
    ClickLayer(QWidget* parent, std::function<void()> clicked) : QWidget(parent), clicked_(std::move(clicked))
    {
        // Without a system background the widgets underneath stay visible through the layer.
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("clickLayer"));
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        raise();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // An accepted press is not passed on to the parent, so the first click on an inactive pane
        // only activates it.
        event->accept();
        if (clicked_)
            clicked_();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; returning false lets the parent handle its own resize as
        // well.
        return false;
    }

private:
    std::function<void()> clicked_;
};

// The network view with the layer over it while its pane is inactive.
class NetworkHost final : public QWidget {
public:
    NetworkHost(RuduzovaModel& model, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new NetworkView(model, this));
    }
    // The layer is made by the first call that wants it shown and keeps that call's callback;
    // later calls only show or hide it. That works because the caller passes an equivalent
    // callback for the same pane each time.
    void setLayer(bool shown, std::function<void()> clicked)
    {
        if (shown && !layer_)
            layer_ = new ClickLayer(this, std::move(clicked));
        if (layer_)
            layer_->setVisible(shown);
        if (shown)
            layer_->raise();
    }

private:
    ClickLayer* layer_ = nullptr;
};

// The split of the two panes: they share its length evenly, at every size,
// until the user drags the divider; from then on the splitter keeps their
// proportion as it resizes.
class PaneSplitter final : public QSplitter {
public:
    explicit PaneSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
    {
        // splitterMoved comes from a moved handle and not from setSizes, so the calls in share()
        // do not count as a drag.
        connect(this, &QSplitter::splitterMoved, this, [this] { dragged_ = true; });
    }

    // Back to even shares, now and once a showing pane has been laid out.
    void shareEvenly()
    {
        dragged_ = false;
        share();
        // A pane that was shown a moment ago may not have its geometry yet, so the division is
        // repeated from the event loop. If the user has dragged the handle by then, share()
        // returns at once.
        QMetaObject::invokeMethod(this, [this] { share(); }, Qt::QueuedConnection);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class spreads the new length by its own rules first; share() must come after it
        // to have the last word.
        QSplitter::resizeEvent(event);
        share();
    }

private:
    void share()
    {
        // isVisibleTo asks whether the second pane would show together with the splitter, so the
        // shares can be set before the window itself is on screen.
        if (dragged_ || count() < 2 || !widget(1)->isVisibleTo(this))
            return;
        // The handle takes its part first and the second pane gets the odd pixel: a length of 802
        // with a handle of 1 leaves 801, split into 400 and 401.
        const int length = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
        if (length > 0)
            setSizes({length / 2, length - length / 2});
    }

    bool dragged_ = false;
};

// A column whose minimum is at least its floor and never less than what its
// contents need.
class FlooredColumn final : public QWidget {
public:
    explicit FlooredColumn(QSize floor) : floor_(floor) {}
    // expandedTo takes the larger value for width and height separately. With a floor of 400 by 0,
    // contents needing 300 by 90 give 400 by 90, and contents needing 520 by 90 keep their size.
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(floor_); }

private:
    QSize floor_;
};

} // namespace

RuduzovaView::RuduzovaView(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    mainSplitter_ = new QSplitter(Qt::Horizontal);
    // With collapsing off, dragging a handle stops at a part's minimum size and cannot make the
    // part vanish.
    mainSplitter_->setChildrenCollapsible(false);
    mainSplitter_->setHandleWidth(1);
    paneColumn_ = new FlooredColumn(QSize(minimumPaneAreaWidth, 0));
    paneColumnLayout_ = new QVBoxLayout(paneColumn_);
    paneColumnLayout_->setContentsMargins(0, 0, 0, 0);
    paneColumnLayout_->setSpacing(0);
    paneSplitter_ = new PaneSplitter(paneColumn_);
    paneSplitter_->setChildrenCollapsible(false);
    paneSplitter_->setHandleWidth(1);
    paneColumnLayout_->addWidget(paneSplitter_, 1);
    for (int index : {0, 1}) {
        // The callbacks are copied into the panes and hold the view through a QPointer, so one
        // that runs after the view is gone does nothing. The index is captured by value and ties
        // each set of callbacks to its pane.
        QPointer<RuduzovaView> self(this);
        PaneActions actions;
        actions.activate = [self, index] {
            if (self)
                self->activatePane(index);
        };
        actions.receiveTab = [self, index](const QUuid& tab, qsizetype at) {
            if (self && self->model_)
                self->model_->moveTab(tab, index, at);
        };
        actions.menuEntries = [self](const QList<FileItem>& items) {
            return self && self->model_ ? self->model_->menuEntries(items) : QList<FileMenuEntry>();
        };
        actions.performMenu = [self, index](const FileMenuAction& action, const QList<FileItem>& items) {
            if (self && self->model_)
                self->model_->perform(action, items, index);
        };
        actions.onDrop = [self, index](const QList<QUrl>& urls, const QUrl& destination, TransferKind kind) {
            if (self)
                self->dropFiles(index, urls, destination, kind);
        };
        panes_[index] = new PaneView(&model->pane(index), actions, paneSplitter_);
        // A press anywhere in the pane makes it the active one, also in a list
        // that kept the keys while the other pane became active.
        new TapWatcher(panes_[index], actions.activate);
        paneSplitter_->addWidget(panes_[index]);
        paneSplitter_->setStretchFactor(index, 1);
    }
    mainSplitter_->addWidget(paneColumn_);
    inspectorColumn_ = new QWidget;
    inspectorLayout_ = new QVBoxLayout(inspectorColumn_);
    inspectorLayout_->setContentsMargins(0, 0, 0, 0);
    inspectorColumn_->setMinimumWidth(inspectorMinimumWidth);
    inspectorColumn_->setMaximumWidth(inspectorMaximumWidth);
    // Starts hidden, so that showInspector recognises the first showing as an appearance and asks
    // for the ideal width.
    inspectorColumn_->hide();
    mainSplitter_->addWidget(inspectorColumn_);
    // Width gained by the window goes to the panes; the inspector keeps the width it has.
    mainSplitter_->setStretchFactor(0, 1);
    mainSplitter_->setStretchFactor(1, 0);
    // The splitter has no final width yet. The filter waits for its Show and Resize events to give
    // the inspector its ideal width later.
    mainSplitter_->installEventFilter(this);

    QPointer<RuduzovaModel> window(model);
    auto* sidebar = new SidebarView(SidebarModel::shared(), *model, [window] {
        if (window && window->openTool)
            window->openTool(RuduzovaTool{RuduzovaTool::ConnectToServer{}});
    });
    // A place opened from the sidebar gives the keys to the list showing it.
    connect(sidebar->list(), &SidebarList::placeShown, this, [this] {
        if (model_ && panes_[focusedPaneIndex()]->isVisibleTo(this))
            panes_[focusedPaneIndex()]->takeFocus();
    });
    sidebarSplit_ = new SidebarSplit(model, sidebar, mainSplitter_, this);
    layout_->addWidget(sidebarSplit_, 1);

    connect(model, &RuduzovaModel::splitModeChanged, this, &RuduzovaView::showSplit);
    connect(model, &RuduzovaModel::activePaneIndexChanged, this, &RuduzovaView::showActivePane);
    // The signal does not say here which pane holds the changed tab, so both are checked;
    // showSpecial leaves a pane's widget in place when its content is the same.
    connect(model, &RuduzovaModel::tabViewStatesUpdated, this, [this] {
        showSpecial(0);
        showSpecial(1);
    });
    for (int index : {0, 1})
        connect(&model->pane(index), &PaneTabs::activeIDChanged, this, [this] {
            // The other pane's server browser may gain or lose its upload source.
            showSpecial(0);
            showSpecial(1);
        });
    connect(model, &RuduzovaModel::showsDrawerChanged, this, &RuduzovaView::showDrawer);
    connect(model, &RuduzovaModel::drawerSessionChanged, this, &RuduzovaView::showDrawer);
    connect(model, &RuduzovaModel::showsInspectorChanged, this, &RuduzovaView::showInspector);
    connect(model, &RuduzovaModel::searchContextChanged, this, &RuduzovaView::showSearchContext);
    // The signals report later changes only, so the present state is shown by hand. showSplit goes
    // on to showActivePane and so makes the tab bar and the chrome; showSearchContext then puts
    // its bar above both.
    showSplit();
    showDrawer();
    showInspector();
    showSearchContext();
}

QSize RuduzovaView::minimumSizeHint() const
{
    // The larger of the layout's need and the fixed minimum applies, for width and height
    // separately.
    return QWidget::minimumSizeHint().expandedTo(minimumContentSize);
}

InspectorView* RuduzovaView::inspector() const
{
    return inspector_.data();
}

TerminalDrawer* RuduzovaView::drawer() const
{
    return drawer_.data();
}

// Answers 0 whenever there is a single pane, whatever active index the model still holds, so the
// result is a valid index into panes_ and names a pane that shows.
int RuduzovaView::focusedPaneIndex() const
{
    if (!model_ || model_->splitMode() == SplitMode::single)
        return 0;
    return model_->activePaneIndex();
}

void RuduzovaView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window that shows with nothing focused gives the keys to its active
    // pane; left to itself the window would focus the first list in the tab
    // order, and a list that takes the focus makes its pane the active one.
    if (!event->spontaneous() && !window()->focusWidget())
        panes_[focusedPaneIndex()]->takeFocus();
}

// The comparison turns repeated calls into nothing, which matters because one click can arrive
// through a TapWatcher, a FocusWatcher and the pane's own callback.
void RuduzovaView::activatePane(int pane)
{
    if (model_ && model_->activePaneIndex() != pane)
        model_->setActivePaneIndex(pane);
}

void RuduzovaView::dropFiles(int pane, const QList<QUrl>& urls, const QUrl& destination, TransferKind kind)
{
    if (!model_)
        return;
    // The pane that took the drop becomes active before the transfer starts. Without a file
    // operations controller the drop does only this.
    model_->setActivePaneIndex(pane);
    if (FileOperationsController* operations = model_->fileOperations)
        operations->transfer(urls, kind, destination, false);
}

namespace {
// The values give the order in which Tab visits the areas. The two lists must stay next to each
// other because focusArea subtracts firstListArea to get the pane's index, and areaCount must stay
// last because the wrap-around divides by it.
enum Area { addressArea, sidebarArea, firstListArea, secondListArea, areaCount };
}

// Tab moves between whole areas instead of single widgets. The focused widget is matched to the
// area that contains it, and the following areas are then tried in turn until one takes the keys.
bool RuduzovaView::focusNextPrevChild(bool next)
{
    QWidget* focused = QApplication::focusWidget();
    const auto holds = [focused](QWidget* area) { return area && focused && (area == focused || area->isAncestorOf(focused)); };
    int current = -1;
    if (holds(chrome_))
        current = addressArea;
    else if (holds(sidebarSplit_->sidebar()))
        current = sidebarArea;
    else if (holds(panes_[0]))
        current = firstListArea;
    else if (holds(panes_[1]))
        current = secondListArea;
    // Focus outside the four areas, for example in the inspector or the drawer, follows Qt's usual
    // order.
    if (current < 0)
        return QWidget::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    for (int step = 1; step < areaCount; ++step) {
        // Going back is done by adding areaCount minus step, which keeps the sum positive.
        // Backwards from the address area (0), step 1 gives 3, the second list; if that is hidden,
        // step 2 gives 2, the first list. Forwards from 3, step 1 wraps to 0.
        const int area = (current + (next ? step : areaCount - step)) % areaCount;
        if (focusArea(area, reason))
            return true;
    }
    // When no other area can take the keys they stay where they are; true keeps the event from
    // moving the focus elsewhere.
    return true;
}

// Returns false when the area is hidden or has nothing to focus, which tells focusNextPrevChild to
// try the next one.
bool RuduzovaView::focusArea(int area, Qt::FocusReason reason)
{
    switch (area) {
    case addressArea: {
        if (!chrome_) // a chrome made just now shows on the next turn
            return false;
        // A folder's address row starts editing its path; the cast gives null for the rows of
        // servers and terminals, which go on to the search below.
        if (auto* row = qobject_cast<AddressRow*>(chrome_->locationRow()); row && row->addressBar()) {
            row->addressBar()->beginEditing(true);
            return true;
        }
        // Another row: its first field, when it has one.
        for (QWidget* widget : chrome_->findChildren<QWidget*>())
            if (widget->isVisibleTo(this) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(reason);
                return true;
            }
        return false;
    }
    case sidebarArea: {
        QWidget* sidebar = sidebarSplit_->sidebar();
        // setFocus works regardless of a widget's focus policy, so a sidebar that wants no focus
        // has to be left out here.
        if (!sidebar || !sidebar->isVisibleTo(this) || sidebar->focusPolicy() == Qt::NoFocus)
            return false;
        sidebar->setFocus(reason);
        return true;
    }
    case firstListArea:
    case secondListArea: {
        PaneView* pane = panes_[area - firstListArea];
        if (!pane->isVisibleTo(this))
            return false;
        pane->takeFocus();
        return true;
    }
    }
    return false;
}

void RuduzovaView::showSplit()
{
    if (!model_)
        return;
    const SplitMode mode = model_->splitMode();
    // A vertical split puts the panes one above the other, which is what Qt::Vertical means for a
    // splitter.
    paneSplitter_->setOrientation(mode == SplitMode::vertical ? Qt::Vertical : Qt::Horizontal);
    panes_[1]->setVisible(mode != SplitMode::single);
    // Even shares come back only when the mode really changes; another call in the same mode keeps
    // the user's divider position.
    if (mode != shownSplit_) {
        shownSplit_ = mode;
        static_cast<PaneSplitter*>(paneSplitter_)->shareEvenly();
    }
    for (PaneView* pane : panes_)
        pane->setShowsHeader(mode != SplitMode::single);
    // Joining or splitting the panes can change which one is focused even if the active index
    // stays the same: with index 1 active, going to a single pane moves the focus to pane 0.
    showActivePane();
}

void RuduzovaView::showActivePane()
{
    if (!model_)
        return;
    const bool split = model_->splitMode() != SplitMode::single;
    for (int index : {0, 1}) {
        // The active mark only means something with two panes, so a single pane is never marked.
        panes_[index]->setActive(split && model_->activePaneIndex() == index);
        showSpecial(index);
    }
    // The tab bar must come before the chrome, which is inserted right after the bar's place in
    // the layout.
    showTabBar();
    showChrome();
    showDrawer();
    showInspector();
}

// The bar and its callbacks are bound to one pane's tabs, so a change of the focused pane needs a
// new bar; for the same pane the present one stays.
void RuduzovaView::showTabBar()
{
    const int focused = focusedPaneIndex();
    if (tabBar_ && tabBarPane_ == focused)
        return;
    ChromeColors::retire(tabBar_);
    QPointer<RuduzovaView> self(this);
    TabBar::Actions actions;
    // The bar is made for the focused pane, so there is no other pane for it to activate.
    actions.onActivate = [] {};
    actions.moveToOtherPane = [self, focused](const PaneTabs::Tab& tab) {
        if (self && self->model_)
            self->model_->moveTabToOtherPane(tab, focused);
    };
    actions.receiveTab = [self, focused](const QUuid& tab, qsizetype at) {
        if (self && self->model_)
            self->model_->moveTab(tab, focused, at);
    };
    tabBar_ = new TabBar(&model_->pane(focused), 0, actions, this);
    tabBarPane_ = focused;
    // The bar's place is 1 below a search bar and 0 without one.
    layout_->insertWidget(contextBar_ ? layout_->indexOf(contextBar_) + 1 : 0, tabBar_);
}

// Works in two stages: the pane's special widget is replaced only when the identity of its content
// changes, and then the settings that can change under a widget that stays are refreshed on every
// call.
void RuduzovaView::showSpecial(int pane)
{
    if (!model_)
        return;
    const bool split = model_->splitMode() != SplitMode::single;
    // The hidden second pane counts as a folder, so its server or terminal widget is let go while
    // there is a single pane and made again when the split returns.
    const RuduzovaModel::TabContent content =
        pane == 1 && !split ? RuduzovaModel::TabContent::folder() : model_->remote(pane);
    // The address is only compared and never followed; a folder leaves it null.
    const void* identity = nullptr;
    bool network = false;
    switch (content.kind) {
    case RuduzovaModel::TabContent::Kind::remote:
        identity = content.connection->browser();
        break;
    case RuduzovaModel::TabContent::Kind::terminal:
        identity = content.terminal.get();
        break;
    case RuduzovaModel::TabContent::Kind::network:
        // The network place has no object of its own, so the model's address stands for it and the
        // separate flag marks the kind.
        identity = model_.data();
        network = true;
        break;
    case RuduzovaModel::TabContent::Kind::folder:
        break;
    }
    QPointer<RuduzovaView> self(this);
    const auto activate = [self, pane] {
        if (self)
            self->activatePane(pane);
    };
    if (identity != specialIdentity_[pane] || network != specialIsNetwork_[pane]) {
        specialIdentity_[pane] = identity;
        specialIsNetwork_[pane] = network;
        QWidget* special = nullptr;
        const QString title = model_->pane(pane).active().remoteTitle().value_or(QString());
        switch (content.kind) {
        case RuduzovaModel::TabContent::Kind::remote: {
            const QPointer<RuduzovaModel> window = model_;
            // The callbacks outlive the local content, so they capture their own copy of the
            // connection.
            const RemoteConnection connection = *content.connection;
            RemoteBrowserView::Callbacks callbacks;
            callbacks.onDisconnect = [window, connection] {
                if (window)
                    window->closeRemote(connection);
            };
            callbacks.openTerminal = [window, connection](const SFTPServer& server,
                                                          const std::optional<QString>& startPath) {
                if (window)
                    window->openTerminal(server, startPath, connection);
            };
            callbacks.onActivate = activate;
            // Copy, Cut and Paste in a server pane are the window's, as in
            // a folder pane: the paste runs the transfer F5 would.
            callbacks.copy = [window, pane](bool cut) {
                if (window)
                    window->perform(FileMenuAction(cut ? FileMenuAction::Kind::cutToPasteboard
                                                       : FileMenuAction::Kind::copyToPasteboard),
                                    {}, pane);
            };
            callbacks.paste = [window, pane] {
                if (window)
                    window->perform(FileMenuAction(FileMenuAction::Kind::paste), {}, pane);
            };
            if (const std::shared_ptr<ObjectStoreModel> store = connection.objectStore())
                callbacks.objectStoreBrowser = [store, onDisconnect = callbacks.onDisconnect, copy = callbacks.copy,
                                                paste = callbacks.paste](bool canUpload, QWidget* parent) {
                    ObjectStoreView::Options options;
                    options.canUploadSelection = canUpload;
                    options.flavor = ObjectStoreFlavor::s3;
                    options.dialogMode = false;
                    options.onDisconnect = onDisconnect;
                    options.copy = copy;
                    options.paste = paste;
                    auto* view = new ObjectStoreView(store.get(), options, parent);
                    const QPointer<ObjectStoreView> shown(view);
                    // The second member lets the browser pass later changes of the upload state to
                    // the view; the QPointer makes it do nothing once the view is gone.
                    return RemoteBrowserView::Browser{view, [shown](bool can) {
                                                          if (shown)
                                                              shown->setCanUploadSelection(can);
                                                      }};
                };
            special = new RemoteBrowserView(connection, model_->canUploadSelection(connection), callbacks, title,
                                            nullptr);
            new TapWatcher(special, activate);
            new FocusWatcher(special, activate);
            break;
        }
        case RuduzovaModel::TabContent::Kind::terminal: {
            // A tab that parks a server offers the way back to its files.
            const QUuid tab = model_->pane(pane).active().id();
            std::function<void()> showFiles;
            const auto state = model_->tabViewStates().constFind(tab);
            if (state != model_->tabViewStates().cend() && state->parkedRemote) {
                const QPointer<RuduzovaModel> window = model_;
                // The tab's id is captured rather than the pane, so the callback still means the
                // same tab after another one has become active. With no parked server showFiles
                // stays empty.
                showFiles = [window, tab] {
                    if (window)
                        window->showParkedRemote(tab);
                };
            }
            special = new TerminalPanelView(content.terminal, showFiles, nullptr);
            new TapWatcher(special, activate);
            break;
        }
        case RuduzovaModel::TabContent::Kind::network:
            special = new NetworkHost(*model_, nullptr);
            break;
        case RuduzovaModel::TabContent::Kind::folder:
            break;
        }
        // This also runs for a folder, with null in place of a widget. The focus step that follows
        // needs a visible view: during construction it is skipped, and showEvent hands out the
        // keys later.
        panes_[pane]->setSpecial(special);
        // A server shown in the focused pane takes the keys at once.
        if (content.kind == RuduzovaModel::TabContent::Kind::remote && pane == focusedPaneIndex() && isVisible())
            special->setFocus(Qt::OtherFocusReason);
    }
    // Whether a selection can be uploaded also depends on the other pane, so it is set again even
    // if the browser was kept.
    if (content.kind == RuduzovaModel::TabContent::Kind::remote)
        if (auto* browser = qobject_cast<RemoteBrowserView*>(panes_[pane]->special()))
            browser->setCanUploadSelection(model_->canUploadSelection(*content.connection));
    // The layer covers the network view only while the other pane of a split is active.
    // NetworkHost has no Q_OBJECT macro, hence dynamic_cast instead of qobject_cast.
    if (network)
        if (auto* host = dynamic_cast<NetworkHost*>(panes_[pane]->special()))
            host->setLayer(split && model_->activePaneIndex() != pane, activate);
}

void RuduzovaView::showDrawer()
{
    if (!model_)
        return;
    const std::shared_ptr<TerminalSession> session = model_->showsDrawer() ? model_->drawerSession() : nullptr;
    // The same session keeps its drawer, unless the widget itself is gone, in which case it is
    // made again. No session before and none now is also nothing to do.
    if (session.get() == drawerIdentity_ && (drawer_ || !session))
        return;
    ChromeColors::retire(drawer_);
    drawer_ = nullptr;
    drawerIdentity_ = session.get();
    if (session) {
        drawer_ = new TerminalDrawer(model_, session, paneColumn_);
        paneColumnLayout_->addWidget(drawer_);
    }
}

// Ends an inspector that is no longer wanted or belongs to the other pane, then makes one for the
// focused pane. When only the pane changes, the column stays visible and keeps the width the user
// gave it.
void RuduzovaView::showInspector()
{
    if (!model_)
        return;
    const bool shows = model_->showsInspector();
    const int focused = focusedPaneIndex();
    // Closing the pane ends its previews; the focused pane's strip gets a pane of its own.
    if (inspector_ && (!shows || inspectorPane_ != focused)) {
        ChromeColors::retire(inspector_);
        inspector_ = nullptr;
    }
    if (shows && !inspector_) {
        inspector_ = new InspectorView(&model_->pane(focused), inspectorColumn_);
        inspectorLayout_->addWidget(inspector_);
        inspectorPane_ = focused;
    }
    // Each time the column appears it opens at its ideal width, once the
    // splitter has a width to share.
    if (shows && !inspectorColumn_->isVisibleTo(this))
        inspectorWantsIdealWidth_ = true;
    // This has to follow the test above, which asks whether the column was hidden until now.
    inspectorColumn_->setVisible(shows);
    if (!shows)
        inspectorWantsIdealWidth_ = false;
    // Tried at once for a window on screen; otherwise the request stays set and the event filter
    // repeats it when the splitter shows or resizes.
    giveInspectorIdealWidth();
}

void RuduzovaView::giveInspectorIdealWidth()
{
    if (!inspectorWantsIdealWidth_ || !mainSplitter_->isVisible())
        return;
    const int total = mainSplitter_->width() - mainSplitter_->handleWidth();
    if (total <= 0)
        return;
    // Cleared before the sizes are set, so the ideal width is given once per appearance and later
    // resizes leave the user's width alone.
    inspectorWantsIdealWidth_ = false;
    mainSplitter_->setSizes({total - inspectorIdealWidth, inspectorIdealWidth});
}

// A filter runs before the watched object handles the event, so the work is queued until the
// splitter has laid itself out. If several calls are queued, the first that succeeds clears the
// flag and the others return.
bool RuduzovaView::eventFilter(QObject* watched, QEvent* event)
{
    // After the splitter's own handling of the event, which lays its parts out.
    if (watched == mainSplitter_ && inspectorWantsIdealWidth_
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, &RuduzovaView::giveInspectorIdealWidth, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The chrome is bound to one pane and is kept as long as that pane stays focused.
void RuduzovaView::showChrome()
{
    const int focused = focusedPaneIndex();
    if (!model_ || (chrome_ && chrome_->paneIndex() == focused))
        return;
    if (chrome_) {
        layout_->removeWidget(chrome_);
        ChromeColors::retire(chrome_);
    }
    chrome_ = new PaneChrome(model_, focused, &model_->pane(focused), this);
    // The focused pane is looked up when the callback runs, not when it is made, so the keys go to
    // the pane that is focused at that time.
    chrome_->returnFocus = [self = QPointer<RuduzovaView>(this)] {
        if (self)
            self->panes_[self->focusedPaneIndex()]->takeFocus();
    };
    layout_->insertWidget(layout_->indexOf(tabBar_) + 1, chrome_);
}

// The bar is rebuilt on every call, without comparing, because its callbacks hold a copy of the
// search they were made for.
void RuduzovaView::showSearchContext()
{
    if (!model_)
        return;
    const std::optional<RuduzovaHandoff> context = model_->searchContext();
    if (contextBar_) {
        layout_->removeWidget(contextBar_);
        ChromeColors::retire(contextBar_);
        contextBar_ = nullptr;
    }
    if (!context)
        return;
    QPointer<RuduzovaModel> model = model_;
    const RuduzovaHandoff search = *context;
    // The second callback only clears the model's context; the bar is taken away by this function
    // when the model signals that change.
    contextBar_ = new SearchContextBar(search, [model, search] {
        if (model && model->returnToQuickBar)
            model->returnToQuickBar(search);
    }, [model] {
        if (model)
            model->setSearchContext(std::nullopt);
    }, this);
    // The search bar takes the top of the layout and pushes the tab bar and chrome down;
    // showTabBar relies on this order when it inserts below it.
    layout_->insertWidget(0, contextBar_);
}
