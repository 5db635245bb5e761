#include "RuduzovaWindowController.h"

#include "explorer/PaneModel.h"
#include "explorer/RuduzovaModel.h"
#include "fileops/FileOperationsController.h"
#include "platform/UserDefaults.h"
#include "explorer/RuduzovaPreferences.h"
#include "looks/ThemedRuduzovaView.h"
#include "window/InterimWindowView.h"

#include <QCloseEvent>
#include <QMainWindow>

namespace {

// Where the window's frame is kept between runs.
QString windowFrameKey()
{
    return QStringLiteral("windowFrame.") + QLatin1String(RuduzovaWindowController::frameName);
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

    auto* window = new RuduzovaMainWindow;
    window_ = window;
    fileOperations_->setModel(model_.get());
    fileOperations_->setWindow(window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model_.get(), window));
    window->resize(1100, 700);
    if (const std::optional<QByteArray> frame = UserDefaults::standard().dataValue(windowFrameKey()))
        window->restoreGeometry(*frame);
    window->onClosed = [this] { windowClosed(); };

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
    window_->setWindowTitle(InterimWindowView::tabTitle(model_->pane(model_->focusedPaneIndex()).active()));
}

void RuduzovaWindowController::windowClosed()
{
    if (onClose_)
        onClose_(this);
}
