#include "RuduzovaWindowController.h"

#include "explorer/PaneModel.h"
#include "explorer/RuduzovaModel.h"
#include "fileops/FileOperationsController.h"
#include "platform/UserDefaults.h"
#include "explorer/RuduzovaPreferences.h"
#include "looks/ThemedRuduzovaView.h"
#include "window/TabTitle.h"

#include "fileops/FileUndo.h"
#include "localization/Localization.h"
#include "localization/TextFormat.h"
#include "looks/RuduzovaPalette.h"
#include "looks/RuduzovaStyle.h"
#include "platform/AppNotifications.h"
#include "platform/Appearance.h"
#include "terminal/TerminalSession.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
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
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(QPalette::Disabled, role, disabled);
    return colours;
}

class RuduzovaMainWindow final : public QMainWindow {
public:
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        UserDefaults::standard().setData(windowFrameKey(), saveGeometry());
        QMainWindow::closeEvent(event);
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
    model_->returnToQuickBar = [this](const RuduzovaHandoff& search) {
        if (this->onReturnToQuickBar)
            this->onReturnToQuickBar(search.query, search.hits, QSet<QString>(search.selectedIDs.begin(), search.selectedIDs.end()));
    };

    auto* window = new RuduzovaMainWindow;
    window_ = window;
    fileOperations_->setModel(model_.get());
    fileOperations_->setWindow(window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model_.get(), window));
    applyLook();
    window->resize(standardSize);
    const std::optional<QByteArray> frame = UserDefaults::standard().dataValue(windowFrameKey());
    if (!frame || !window->restoreGeometry(*frame)) {
        window->resize(standardSize);
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            QRect frameRect(QPoint(0, 0), standardSize);
            frameRect.moveCenter(screen->availableGeometry().center());
            window->move(frameRect.topLeft());
        }
    }
    window->onClosed = [this] { windowClosed(); };

    UndoHistory& history = FileUndo::shared().manager();
    undo_ = new QAction(localized(QStringLiteral("Undo")), window);
    undo_->setShortcut(QKeySequence::Undo);
    redo_ = new QAction(localized(QStringLiteral("Redo")), window);
    redo_->setShortcut(QKeySequence::Redo);
    for (QAction* action : {undo_, redo_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(undo_, &QAction::triggered, this, [] { FileUndo::shared().manager().undo(); });
    connect(redo_, &QAction::triggered, this, [] { FileUndo::shared().manager().redo(); });
    connect(&history, &UndoHistory::changed, this, &RuduzovaWindowController::updateUndoActions);
    updateUndoActions();

    connect(&AppNotifications::shared(), &AppNotifications::ruduzovaStyleChanged, this,
            &RuduzovaWindowController::applyLook);
    connect(&Appearance::shared(), &Appearance::darkChanged, this, &RuduzovaWindowController::applyLook);

    for (int index : {0, 1})
        connect(&model_->pane(index), &PaneTabs::activeIDChanged, this, &RuduzovaWindowController::followActiveTab);
    connect(model_.get(), &RuduzovaModel::activePaneIndexChanged, this, &RuduzovaWindowController::followActiveTab);
    connect(model_.get(), &RuduzovaModel::splitModeChanged, this, &RuduzovaWindowController::followActiveTab);
    followActiveTab();
}

RuduzovaWindowController::~RuduzovaWindowController()
{
    delete window_.data();
}

void RuduzovaWindowController::showAndActivate()
{
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void RuduzovaWindowController::followActiveTab()
{
    for (const QMetaObject::Connection& connection : std::as_const(tabConnections_))
        disconnect(connection);
    tabConnections_.clear();
    PaneModel& tab = model_->pane(model_->focusedPaneIndex()).active();
    tabConnections_.append(connect(&tab, &PaneModel::urlChanged, this, &RuduzovaWindowController::updateTitle));
    tabConnections_.append(
        connect(&tab, &PaneModel::remoteTitleChanged, this, &RuduzovaWindowController::updateTitle));
    updateTitle();
}

void RuduzovaWindowController::updateTitle()
{
    window_->setWindowTitle(TabTitle::title(model_->pane(model_->focusedPaneIndex()).active()));
}

QString RuduzovaWindowController::frameKey()
{
    return QStringLiteral("windowFrame.") + QLatin1String(frameName);
}

void RuduzovaWindowController::applyLook()
{
    if (!window_)
        return;
    const bool dark = RuduzovaPalette::drawsDark();
    QPalette colours = windowPaletteFor(dark);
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
    undo_->setText(history.canUndo()
                       ? localizedFormat(QStringLiteral("Undo %@"), {history.undoActionName()})
                       : localized(QStringLiteral("Undo")));
    redo_->setText(history.canRedo()
                       ? localizedFormat(QStringLiteral("Redo %@"), {history.redoActionName()})
                       : localized(QStringLiteral("Redo")));
}

void RuduzovaWindowController::windowClosed()
{
    // Shells end without asking; the connections of the window stay as they are.
    if (const std::shared_ptr<TerminalSession> drawer = model_->drawerSession()) {
        drawer->endShell();
        model_->setDrawerSession(nullptr);
    }
    for (const std::shared_ptr<TerminalSession>& session : model_->terminalSessions())
        session->endShell();
    if (onClose_)
        onClose_(this);
}
