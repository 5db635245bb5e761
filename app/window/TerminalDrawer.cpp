/*
 * Builds the terminal drawer and keeps it in step with the model, which owns the height and the
 * choice of pane. A drag on DrawerHandle sets the model's height, whose change signal leads to
 * TerminalDrawer::refresh, and that resizes the widget. followPane keeps one connection to the
 * focused pane's active tab, so that changes of its folder reach followFolderInDrawer. The header
 * buttons only pass requests to the model.
 */
#include "TerminalDrawer.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/UserDefaults.h"
#include "app/terminal/TerminalSession.h"
#include "app/looks/ChromeColors.h"
#include "app/terminal/TerminalPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

class DrawerHeader final : public QWidget {
public:
    explicit DrawerHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const RuduzovaPalette colours = RuduzovaPalette::current();
        // first() needs a non-empty list, so a palette without strip colours leaves the header
        // unpainted.
        if (colours.tabStrip.isEmpty())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), colours.tabStrip.first().resolved(RuduzovaPalette::drawsDark()));
    }
};

} // namespace

DrawerHandle::DrawerHandle(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFixedHeight(handleHeight);
    setCursor(Qt::SizeVerCursor);
}

void DrawerHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
}

void DrawerHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Measured on the screen and not in the handle, because the handle itself moves as the drawer
    // is resized.
    pressY_ = event->globalPosition().y();
    dragStart_.reset();
    event->accept();
}

void DrawerHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressY_ || !model_)
        return;
    const double translation = event->globalPosition().y() - *pressY_;
    // A move of one pixel or less does not begin a drag, so a slightly shaky click leaves the
    // height alone. Once begun, small distances count too.
    if (!dragStart_ && std::abs(translation) <= 1)
        return;
    if (!dragStart_)
        dragStart_ = model_->drawerHeight();
    // Worked out from the height at the start and the whole distance, not step by step, so
    // clamping at a limit adds up no error.
    model_->setDrawerHeight(TerminalDrawer::draggedHeight(*dragStart_, translation));
}

void DrawerHandle::mouseReleaseEvent(QMouseEvent*)
{
    // Stored once, on release, and only if a drag took place; during the drag just the model
    // changes.
    if (dragStart_ && model_)
        UserDefaults::standard().setDouble(QString::fromLatin1(RuduzovaModel::drawerHeightKey), model_->drawerHeight());
    pressY_.reset();
    dragStart_.reset();
}

double TerminalDrawer::draggedHeight(double start, double translation)
{
    // Screen y grows downwards, so dragging up by 40 from a height of 300 gives 300 - (-40) = 340,
    // before the limits apply.
    return std::min(std::max(start - translation, minimumHeight), maximumHeight);
}

TerminalDrawer::TerminalDrawer(RuduzovaModel* model, std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), model_(model), session_(std::move(session))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    handle_ = new DrawerHandle(model, this);
    column->addWidget(handle_);

    auto* header = new DrawerHeader(this);
    header->setFont(systemFont(11));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* title = new QLabel(localized(QStringLiteral("Terminal")), header);
    title->setFont(systemFont(11, QFont::DemiBold));
    row->addWidget(title);
    const auto button = [header](const QString& text) {
        auto* made = new QToolButton(header);
        made->setAutoRaise(true);
        made->setFocusPolicy(Qt::NoFocus);
        made->setText(text);
        return made;
    };
    useThisPane_ = button(localized(QStringLiteral("Use This Pane's Terminal")));
    useThisPane_->setToolTip(localized(QStringLiteral("Ends this shell and opens one for the folder or server of the active pane")));
    row->addWidget(useThisPane_);
    row->addStretch(1);
    moveToTab_ = button(localized(QStringLiteral("Move to Tab")));
    row->addWidget(moveToTab_);
    hide_ = button(QString());
    hide_->setIcon(QIcon(QPixmap::fromImage(SymbolImage::tinted(QStringLiteral("chevron.down"), QSize(24, 24),
                                                                palette().color(QPalette::WindowText)))));
    hide_->setIconSize(QSize(12, 12));
    hide_->setToolTip(localized(QStringLiteral("Hide the drawer; the shell keeps running")));
    row->addWidget(hide_);
    column->addWidget(header);

    panel_ = new TerminalPanelView(session_, {}, this);
    column->addWidget(panel_, 1);

    // The model is checked on each click because it may be gone while the drawer still stands.
    connect(useThisPane_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->restartDrawerTerminal();
    });
    connect(moveToTab_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->moveDrawerToTab();
    });
    connect(hide_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->setShowsDrawer(false);
    });
    connect(model, &RuduzovaModel::drawerHeightChanged, this, &TerminalDrawer::refresh);
    // followPane comes first, so the drawer already listens to the newly focused pane's tab when
    // the model is asked to follow the folder.
    connect(model, &RuduzovaModel::activePaneIndexChanged, this, [this] {
        followPane();
        if (model_)
            model_->followFolderInDrawer();
    });
    connect(model, &RuduzovaModel::splitModeChanged, this, &TerminalDrawer::followPane);
    connect(model, &RuduzovaModel::tabViewStatesUpdated, this, &TerminalDrawer::refresh);
    // Both panes are watched, since either can hold the focus; followPane then looks up which one
    // counts.
    for (int index : {0, 1})
        connect(&model->pane(index), &PaneTabs::activeIDChanged, this, &TerminalDrawer::followPane);
    // Called last because it ends in refresh, which needs useThisPane_ and sets the first height.
    followPane();
}

void TerminalDrawer::followPane()
{
    if (!model_)
        return;
    PaneModel* pane = &model_->pane(model_->focusedPaneIndex()).active();
    // Without this test every call would add another connection and one folder change would be
    // followed several times. Dropping the old connection keeps a tab that lost the focus from
    // steering the drawer.
    if (pane != pane_) {
        disconnect(paneConnection_);
        pane_ = pane;
        paneConnection_ = connect(pane, &PaneModel::urlChanged, this, [this] {
            if (model_)
                model_->followFolderInDrawer();
        });
    }
    refresh();
}

void TerminalDrawer::refresh()
{
    if (!model_)
        return;
    // The model's height is fractional and a widget's is whole, so 240.6 becomes 241.
    setFixedHeight(int(std::lround(model_->drawerHeight())));
    useThisPane_->setVisible(!model_->drawerMatchesActivePane());
}
