/*
 * Builds one explorer window around its model and keeps the title, palette, undo actions and
 * preview panel in step with signals from elsewhere. The constructor joins model, file operations
 * and window, restores the geometry and then makes the connections. A change of focused tab runs
 * through followActiveTab, which moves the title's connections to the new tab, and on to
 * updateTitle. The panel reads previewURLs_ back through the data source methods, so that list is
 * set before each reloadData. Closing runs from closeEvent through onClosed to windowClosed, and
 * the window object itself lives until the controller's destructor.
 */
#include "RuduzovaWindowController.h"

#include "app/explorer/PaneModel.h"
#include "app/filelist/KeyHandlingTableView.h"
#include "app/platform/SystemBeep.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/FileOperationsController.h"
#include "core/platform/UserDefaults.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "ThemedRuduzovaView.h"
#include "app/window/TabTitle.h"

#include "app/fileops/FileUndo.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "core/platform/AppNotifications.h"
#include "app/platform/Appearance.h"
#include "app/platform/X11WindowHints.h"
#include "app/terminal/TerminalSession.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>

namespace {

QString windowFrameKey()
{
    return RuduzovaWindowController::frameKey();
}

// A fixed light or dark window palette, independent of the desktop's theme.
QPalette windowPaletteFor(bool dark)
{
    // Light takes the style's palette as it is. Dark starts from it too, so roles not set below,
    // such as Highlight, keep the style's colours.
    QPalette colours = QApplication::style()->standardPalette();
    if (!dark)
        return colours;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    const QColor button(0x35, 0x35, 0x35), disabled(0x80, 0x80, 0x80);
    colours.setColor(QPalette::Window, window);
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::AlternateBase, window);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::Button, button);
    colours.setColor(QPalette::ButtonText, text);
    colours.setColor(QPalette::ToolTipBase, button);
    colours.setColor(QPalette::ToolTipText, text);
    colours.setColor(QPalette::PlaceholderText, disabled);
    colours.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    colours.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    colours.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    colours.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    colours.setColor(QPalette::Shadow, Qt::black);
    colours.setColor(QPalette::BrightText, Qt::white);
    // Must follow the calls above: setColor without a group writes all groups, Disabled included,
    // and would overwrite the grey set here.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(QPalette::Disabled, role, disabled);
    return colours;
}

// Reports its close through a plain std::function, which the controller sets once the window is
// built.
class RuduzovaMainWindow final : public QMainWindow {
public:
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Written before the base class handles the event, so the geometry is stored even if the
        // close ends up ignored.
        UserDefaults::standard().setData(windowFrameKey(), saveGeometry());
        QMainWindow::closeEvent(event);
        // Runs inside the window's own event handler, so whatever onClosed calls must not delete
        // the window directly.
        if (event->isAccepted() && onClosed)
            onClosed();
    }
};

} // namespace

RuduzovaWindowController::RuduzovaWindowController(std::unique_ptr<RuduzovaModel> model,
                                                   ReturnToQuickBar onReturnToQuickBar, OnClose onClose,
                                                   QObject* parent)
    : QObject(parent)
    , onReturnToQuickBar(std::move(onReturnToQuickBar))
    , model_(std::move(model))
    , fileOperations_(std::make_unique<FileOperationsController>())
    , onClose_(std::move(onClose))
{
    model_->fileOperations = fileOperations_.get();
    // The member is read at each call, through this->, because the bare name means the
    // constructor's parameter, which has already been moved from. Turning the IDs into a set drops
    // their order and any duplicates.
    model_->returnToQuickBar = [this](const RuduzovaHandoff& search) {
        if (this->onReturnToQuickBar)
            this->onReturnToQuickBar(search.query, search.hits, QSet<QString>(search.selectedIDs.begin(), search.selectedIDs.end()));
    };

    auto* window = new RuduzovaMainWindow;
    window_ = window;
    fileOperations_->setModel(model_.get());
    fileOperations_->setWindow(window);
    // The controller deletes the window in its destructor. Deleting on close as well would take it
    // away while windowClosed and the owner's callback still count on it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Read back as drawn, as the tool windows are: with a colormap of its own
    // the window came out black to screenshot tools once a second explorer
    // window and the file drawer were open.
    X11WindowHints::useScreenColormap(window);
    window->setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model_.get(), window));
    applyLook();
    window->resize(standardSize);
    const std::optional<QByteArray> frame = UserDefaults::standard().dataValue(windowFrameKey());
    // A missing frame and data that restoreGeometry refuses end the same way: standard size,
    // centred. On a screen whose available area is 1920 by 1080 from (0, 0), the centre is (959,
    // 539) and the window's top left lands at (410, 190).
    if (!frame || !window->restoreGeometry(*frame)) {
        window->resize(standardSize);
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            QRect frameRect(QPoint(0, 0), standardSize);
            frameRect.moveCenter(screen->availableGeometry().center());
            window->move(frameRect.topLeft());
        }
    }
    window->onClosed = [this] { windowClosed(); };
    window->installEventFilter(this);

    // The model's Quick Look action reaches the controller only while it lives.
    QPointer<RuduzovaWindowController> self(this);
    model_->toggleQuickLook = [self] {
        if (self)
            self->toggleQuickLook();
    };

    UndoHistory& history = FileUndo::shared().manager();
    undo_ = new QAction(localized(QStringLiteral("Undo")), window);
    undo_->setShortcut(QKeySequence::Undo);
    redo_ = new QAction(localized(QStringLiteral("Redo")), window);
    redo_->setShortcut(QKeySequence::Redo);
    // A shortcut works only once its action belongs to a widget, hence addAction even with no menu
    // showing it. The window context keeps the same keys in several explorer windows from
    // clashing.
    for (QAction* action : {undo_, redo_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(undo_, &QAction::triggered, this, [] { FileUndo::shared().manager().undo(); });
    connect(redo_, &QAction::triggered, this, [] { FileUndo::shared().manager().redo(); });
    connect(&history, &UndoHistory::changed, this, &RuduzovaWindowController::updateUndoActions);
    // The history signals only later changes, so the first state has to be fetched here.
    updateUndoActions();

    connect(&AppNotifications::shared(), &AppNotifications::ruduzovaStyleChanged, this,
            &RuduzovaWindowController::applyLook);
    connect(&Appearance::shared(), &Appearance::darkChanged, this, &RuduzovaWindowController::applyLook);

    // Both panes are watched because either can be the focused one. A tab change in the other pane
    // merely reconnects the same tab.
    for (int index : {0, 1})
        connect(&model_->pane(index), &PaneTabs::activeIDChanged, this, &RuduzovaWindowController::followActiveTab);
    connect(model_.get(), &RuduzovaModel::activePaneIndexChanged, this, &RuduzovaWindowController::followActiveTab);
    connect(model_.get(), &RuduzovaModel::splitModeChanged, this, &RuduzovaWindowController::followActiveTab);
    // The focused pane depends on the layout (the commander shows both panes, DOS mode one).
    connect(&RuduzovaPreferences::shared(), &RuduzovaPreferences::layoutChanged, this,
            &RuduzovaWindowController::followActiveTab);
    followActiveTab();
}

RuduzovaWindowController::~RuduzovaWindowController()
{
    // The panel must drop its pointers to this controller before the controller goes.
    releasePreviewPanel();
    if (model_)
        model_->toggleQuickLook = nullptr;
    // Deleted in the body, while model_ and fileOperations_ still exist: members go only
    // afterwards, and the view inside the window was given the model's raw pointer. If the window
    // is already gone, the QPointer is null and delete does nothing.
    delete window_.data();
}

void RuduzovaWindowController::showAndActivate()
{
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void RuduzovaWindowController::followActiveTab()
{
    // Without this, tabs left behind would go on triggering title updates, and returning to a tab
    // would connect it twice. Disconnecting a connection whose tab has since been destroyed does
    // no harm.
    for (const QMetaObject::Connection& connection : std::as_const(tabConnections_))
        disconnect(connection);
    tabConnections_.clear();
    PaneModel& tab = model_->pane(model_->focusedPaneIndex()).active();
    tabConnections_.append(connect(&tab, &PaneModel::urlChanged, this, &RuduzovaWindowController::updateTitle));
    tabConnections_.append(
        connect(&tab, &PaneModel::remoteTitleChanged, this, &RuduzovaWindowController::updateTitle));
    tabConnections_.append(
        connect(&tab, &PaneModel::virtualLocationChanged, this, &RuduzovaWindowController::updateTitle));
    updateTitle();
}

void RuduzovaWindowController::updateTitle()
{
    // The commander's panels and DOS mode list the tab's own folder and never
    // show a server, a terminal or the network laid over it: the title names
    // what they show.
    const PaneModel& tab = model_->pane(model_->focusedPaneIndex()).active();
    const bool explorer = RuduzovaPreferences::shared().layout() == RuduzovaLayout::ruduzova;
    const QString title = explorer ? TabTitle::title(tab) : TabTitle::placeName(tab);
    // The window manager draws the title on one line: a line break or a tab in a name shows as its mark.
    window_->setWindowTitle(oneLineText(title));
}

QString RuduzovaWindowController::frameKey()
{
    // Gives "windowFrame.RuduzovaWindow" for every window, so the last one closed decides where
    // the next one opens.
    return QStringLiteral("windowFrame.") + QLatin1String(frameName);
}

void RuduzovaWindowController::applyLook()
{
    if (!window_)
        return;
    const bool dark = RuduzovaPalette::drawsDark();
    QPalette colours = windowPaletteFor(dark);
    // Replaces the general window colour just chosen with the look's own surface; the other roles
    // stay as windowPaletteFor set them.
    colours.setColor(QPalette::Window, RuduzovaPalette::current().surface.resolved(dark));
    window_->setPalette(colours);
    window_->setAutoFillBackground(true);
    window_->update();
}

void RuduzovaWindowController::updateUndoActions()
{
    UndoHistory& history = FileUndo::shared().manager();
    undo_->setEnabled(history.canUndo());
    redo_->setEnabled(history.canRedo());
    // With an action named "Move" the English text reads "Undo Move"; with nothing to undo it
    // falls back to the bare word.
    undo_->setText(history.canUndo()
                       ? localizedFormat(QStringLiteral("Undo %@"), {history.undoActionName()})
                       : localized(QStringLiteral("Undo")));
    redo_->setText(history.canRedo()
                       ? localizedFormat(QStringLiteral("Redo %@"), {history.redoActionName()})
                       : localized(QStringLiteral("Redo")));
}

bool RuduzovaWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the window is being destroyed it is no longer a
    // QMainWindow, and comparing it with window_ would cast it to one.
    if (event->type() == QEvent::WindowActivate && watched == window_)
        windowDidBecomeKey();
    return QObject::eventFilter(watched, event);
}

bool RuduzovaWindowController::controlsVisiblePreviewPanel() const
{
    if (!PreviewPanel::sharedExists())
        return false;
    const PreviewPanel* panel = PreviewPanel::shared();
    // Both conditions count: a hidden panel can still have this controller as its delegate.
    return panel->isVisible() && panel->delegate() == static_cast<const PreviewPanelDelegate*>(this);
}

void RuduzovaWindowController::takePreviewPanel(PreviewPanel& panel)
{
    panel.setDataSource(this);
    panel.setDelegate(this);
}

void RuduzovaWindowController::releasePreviewPanel()
{
    if (!PreviewPanel::sharedExists())
        return;
    PreviewPanel* panel = PreviewPanel::shared();
    // Each role is cleared only if still held here, so a panel that another window has taken over
    // keeps working for that window.
    if (panel->dataSource() == static_cast<PreviewPanelDataSource*>(this))
        panel->setDataSource(nullptr);
    if (panel->delegate() == static_cast<PreviewPanelDelegate*>(this))
        panel->setDelegate(nullptr);
}

void RuduzovaWindowController::toggleQuickLook()
{
    PreviewPanel* panel = PreviewPanel::shared();
    if (!panel)
        return;
    if (controlsVisiblePreviewPanel()) {
        panel->close();
        return;
    }
    // The list is replaced even when the selection is empty; the panel is then neither taken over
    // nor reloaded.
    previewURLs_ = model_->selectedURLs();
    if (previewURLs_.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    // A panel another window controls is taken over.
    takePreviewPanel(*panel);
    panel->reloadData();
    panel->showOver(window_);
}

void RuduzovaWindowController::windowDidBecomeKey()
{
    if (!PreviewPanel::sharedExists())
        return;
    PreviewPanel* panel = PreviewPanel::shared();
    if (!panel->isVisible())
        return;
    // An empty selection leaves the panel on what it shows.
    const QList<QUrl> urls = model_->selectedURLs();
    // With nothing selected here, control also stays with whichever window had it; the panel is
    // only raised.
    if (!urls.isEmpty()) {
        previewURLs_ = urls;
        takePreviewPanel(*panel);
        panel->reloadData();
    }
    panel->raise();
}

int RuduzovaWindowController::numberOfPreviewItems(PreviewPanel&)
{
    return int(previewURLs_.size());
}

QUrl RuduzovaWindowController::previewItemAt(PreviewPanel&, int index)
{
    // An index out of range gives an empty QUrl instead of failing.
    return previewURLs_.value(index);
}

QList<QUrl> RuduzovaWindowController::activeSelectionURLs() const
{
    // With a single pane showing, pane 0 is read even if activePaneIndex is still 1 from an
    // earlier split.
    const int index = model_->showsTwoPanes() ? model_->activePaneIndex() : 0;
    QList<QUrl> urls;
    for (const FileItem& item : model_->pane(index).active().selectedItems())
        urls.append(item.url);
    return urls;
}

// Returns true when the key has been used up here, and false to leave it to the panel.
bool RuduzovaWindowController::handlePreviewKey(PreviewPanel& panel, QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    // Two or more items: the panel walks its own.
    if (previewURLs_.size() >= 2)
        return false;
    // Asks the window for its own focus widget, which it remembers while the panel is the active
    // window. Anything but a details table gives null, and the key goes back to the panel.
    auto* table = window_ ? qobject_cast<KeyHandlingTableView*>(window_->focusWidget()) : nullptr;
    if (!table)
        return false;
    QKeyEvent forwarded(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                        ushort(event->count()));
    // sendEvent returns only after the table has handled the key, so the selection read next is
    // already the new one.
    QCoreApplication::sendEvent(table, &forwarded);
    const QList<QUrl> urls = activeSelectionURLs();
    // With a.txt shown, Down selects b.txt, the lists differ and the panel reloads. On the last
    // row the selection stays the same, so there is no reload, yet the key still counts as
    // handled.
    if (!urls.isEmpty() && urls != previewURLs_) {
        previewURLs_ = urls;
        panel.reloadData();
    }
    return true;
}

void RuduzovaWindowController::windowClosed()
{
    // Closing comes before releasing: once the delegate is cleared, controlsVisiblePreviewPanel
    // would answer false and the panel would stay open.
    if (controlsVisiblePreviewPanel())
        PreviewPanel::shared()->close();
    releasePreviewPanel();

    // Shells end without asking; the connections of the window stay as they are.
    if (const std::shared_ptr<TerminalSession> drawer = model_->drawerSession()) {
        drawer->endShell();
        model_->setDrawerSession(nullptr);
    }
    for (const std::shared_ptr<TerminalSession>& session : model_->terminalSessions())
        session->endShell();
    // Comes last, so the panel is released and the shells have been told to end before the owner
    // hears of the close.
    if (onClose_)
        onClose_(this);
}
