/*
 * Drives one panel window through show, focus, shortcuts, preview and hide. show() places the
 * panel and starts a wait for the focus, awaitsFocus_, which focusWindowChanged ends once the
 * panel's window has it; until then an expose or a rival window makes it ask again. A filter on
 * the application feeds key events to filterKey, which calls the view model or toggleQuickLook.
 * The preview reads its files back from previewURLs_, and a watcher on it returns the focus when
 * it closes. Deactivation leads to hideUnlessPreviewing, which removes the filter and then hides
 * the panel.
 */
#include "QuickBarController.h"

#include "QueryField.h"
#include "QuickBarPanel.h"
#include "QuickBarView.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/model/QuickBarViewModel.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

class QuickBarController::KeyFilter : public QObject {
public:
    explicit KeyFilter(QuickBarController& controller) : controller_(controller) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override { return controller_.filterKey(receiver, event); }

private:
    QuickBarController& controller_;
};

// Tells the controller when the panel's window comes on screen.
class QuickBarController::ExposeWatcher : public QObject {
public:
    explicit ExposeWatcher(QuickBarController& controller) : controller_(controller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An expose event also comes when the window stops being visible, hence the isExposed
        // test. The cast holds because show() installs this filter on the panel's window handle.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            controller_.panelExposed();
        return false;
    }

private:
    QuickBarController& controller_;
};

// Hands the activation back to the quick bar when the preview panel closes.
namespace {
class QuickBarPreviewWatcher : public QObject {
public:
    QuickBarPreviewWatcher(QuickBarController& controller, QObject* parent) : QObject(parent), controller_(controller) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Asked before the preview's window goes (Close comes before Hide),
        // the window manager moves the focus to the panel first and has none
        // to hand to another window as it takes the preview away.
        if ((event->type() == QEvent::Close || event->type() == QEvent::Hide) && controller_.isPanelVisible())
            controller_.focusPanel();
        return false;
    }

private:
    QuickBarController& controller_;
};
} // namespace

QuickBarController::QuickBarController(QuickBarViewModel& model, QObject* parent) : QObject(parent), model_(model)
{
    // Made without a parent, so the destructor deletes it; the layout and the view are its
    // children and go with it.
    panel_ = new QuickBarPanel;
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QuickBarView(model_, panel_);
    layout->addWidget(view_);
    panel_->onDeactivated = [this] { hideUnlessPreviewing(); };
    exposeWatcher_ = std::make_unique<ExposeWatcher>(*this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &QuickBarController::focusWindowChanged);
}

QuickBarController::~QuickBarController()
{
    // The key filter and the shared preview both refer back to this object, so they are detached
    // first.
    removeKeyMonitor();
    if (PreviewPanel::sharedExists() && PreviewPanel::shared()->dataSource() == this)
        PreviewPanel::shared()->setDataSource(nullptr);
    delete panel_;
}

bool QuickBarController::isPanelVisible() const
{
    return panel_->isVisible();
}

void QuickBarController::show()
{
    model_.prepareForShow();
    positionPanel();
    // Set before the panel is shown, so the expose and focus events that follow find the wait
    // already on. A panel that is active already needs no wait.
    awaitsFocus_ = !panel_->isActiveWindow();
    retriedAfterOtherWindow_ = false;
    // Showing creates the native window if there is none yet, so windowHandle() can be used below.
    panel_->show();
    // Installed once on each window handle (a second install only moves it).
    panel_->windowHandle()->installEventFilter(exposeWatcher_.get());
    takeKeys();
    view_->queryField()->selectAll();
    installKeyMonitor();
}

void QuickBarController::takeKeys()
{
    focusPanel();
    view_->queryField()->setFocus(Qt::OtherFocusReason);
}

void QuickBarController::panelExposed()
{
    if (awaitsFocus_ && panel_->isVisible() && !panel_->isActiveWindow())
        takeKeys();
}

void QuickBarController::focusWindowChanged(QWindow* window)
{
    // Qt reports null when no window of this application has the focus; that is no rival to
    // answer.
    if (!awaitsFocus_ || !panel_->isVisible() || !window)
        return;
    if (window == panel_->windowHandle()) {
        awaitsFocus_ = false;
        return;
    }
    // Another window took the keys before the panel ever had them.
    if (retriedAfterOtherWindow_)
        return;
    // One retry per show: answering each change could make two windows take the focus from each
    // other without end. awaitsFocus_ stays set, so a later expose can still ask.
    retriedAfterOtherWindow_ = true;
    takeKeys();
}

QPoint QuickBarController::panelOrigin(const QRect& available, const QSize& size)
{
    // For a 1920 × 1080 area at 0,0 and a 680 × 440 panel: x = 0 + 960 - 340 = 620 and y =
    // int(237.6) = 237. Adding left and top keeps the panel on a screen that does not start at
    // 0,0.
    const int x = available.left() + available.width() / 2 - size.width() / 2;
    const int y = available.top() + int(0.22 * available.height());
    return {x, y};
}

QScreen* QuickBarController::screenAt(const QPoint& point)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        // Tests the full geometry, not the available area, so a pointer over a task bar still
        // finds its screen.
        if (screen->geometry().contains(point))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

void QuickBarController::positionPanel()
{
    QScreen* screen = screenAt(QCursor::pos());
    if (!screen) {
        // Nothing to place it on: the panel keeps its place.
        return;
    }
    panel_->move(panelOrigin(screen->availableGeometry(), panel_->size()));
}

void QuickBarController::installKeyMonitor()
{
    // show() can be called while the panel is already up; the filter in place is then kept.
    if (keyMonitor_)
        return;
    keyMonitor_ = std::make_unique<KeyFilter>(*this);
    qApp->installEventFilter(keyMonitor_.get());
}

void QuickBarController::removeKeyMonitor()
{
    if (!keyMonitor_)
        return;
    qApp->removeEventFilter(keyMonitor_.get());
    keyMonitor_.reset();
}

void QuickBarController::orderOut()
{
    awaitsFocus_ = false;
    panel_->hide();
}

std::optional<QuickBarController::PanelShortcut> QuickBarController::shortcutFor(int key,
                                                                                 Qt::KeyboardModifiers modifiers)
{
    // An exact match once the keypad flag is off: Ctrl+Shift+Y, for example, is not claimed.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Y:
        return PanelShortcut::quickLook;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PanelShortcut::expand;
    case Qt::Key_K:
        return PanelShortcut::toggleActions;
    default:
        return std::nullopt;
    }
}

bool QuickBarController::filterKey(QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    // Qt delivers a key event to the native window first, which is no QWidget, and then to the
    // focused widget. The cast lets the first delivery pass.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != panel_)
        return false;
    if (view_->queryField()->isComposing())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto shortcut = shortcutFor(key->key(), key->modifiers());
    if (!shortcut)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed: no application-wide shortcut runs, the press comes here.
        event->accept();
        return true;
    }
    // Reached for the KeyPress alone, so the override that precedes it does not run the action as
    // well.
    switch (*shortcut) {
    case PanelShortcut::quickLook:
        toggleQuickLook();
        break;
    case PanelShortcut::expand:
        model_.handle(QuickBarKey::expand);
        break;
    case PanelShortcut::toggleActions:
        model_.toggleActions();
        break;
    }
    return true;
}

bool QuickBarController::isPreviewing() const
{
    return PreviewPanel::sharedExists() && PreviewPanel::shared()->isVisible();
}

void QuickBarController::toggleQuickLook()
{
    if (isPreviewing()) {
        focusPanel(); // before the preview's window goes, as on a close
        PreviewPanel::shared()->hide();
        return;
    }
    // A snapshot of the selection as the preview opens; later selection changes do not alter the
    // list the preview reads.
    previewURLs_.clear();
    for (const SearchHit& hit : model_.selectedHits()) {
        // exists() follows links and is false for a dangling one; isSymLink keeps such a link in
        // the list.
        if (QFileInfo::exists(hit.fileURL.toLocalFile()) || QFileInfo(hit.fileURL.toLocalFile()).isSymLink())
            previewURLs_.append(hit.fileURL);
    }
    if (previewURLs_.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    PreviewPanel* preview = PreviewPanel::shared();
    // The preview panel is shared and reused, so one watcher is installed and kept; another on
    // each opening would repeat the focus request. Its parent is the controller, so it goes when
    // the controller does.
    if (!previewWatched_) {
        preview->installEventFilter(new QuickBarPreviewWatcher(*this, this));
        previewWatched_ = true;
    }
    preview->setDataSource(this);
    preview->setDelegate(nullptr);
    preview->reloadData();
    preview->showOver(panel_);
}

void QuickBarController::focusPanel()
{
    panel_->raise();
    panel_->activateWindow();
}

void QuickBarController::hideUnlessPreviewing()
{
    // The panel can lose the activation to the preview it opened. It then stays up with its key
    // filter, ready for when the focus returns.
    if (isPreviewing())
        return;
    removeKeyMonitor();
    orderOut();
}

int QuickBarController::numberOfPreviewItems(PreviewPanel&)
{
    return int(previewURLs_.size());
}

QUrl QuickBarController::previewItemAt(PreviewPanel&, int index)
{
    // value() gives an empty URL for an index out of range, where at() would assert.
    return previewURLs_.value(index);
}
