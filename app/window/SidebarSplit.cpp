/*
 * Lays out a sidebar, a thin line and the remaining content in a row, with a wider invisible grip
 * over the line. A drag changes only the model's width; the model's signal then resizes the
 * sidebar and moves the grip, so the model stays the single source of the width.
 */
#include "SidebarSplit.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/looks/RuduzovaPalette.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

class SidebarLine final : public QWidget {
public:
    explicit SidebarLine(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    }
};

} // namespace

// Keeps the result between 160 and 400: a start of 200 moved by -60 gives 160, not 140.
double SidebarHandle::draggedWidth(double start, double translation)
{
    return std::min(std::max(start + translation, minimumWidth), maximumWidth);
}

SidebarHandle::SidebarHandle(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setCursor(Qt::SizeHorCursor);
    // The grip paints nothing, so the line beneath stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
}

void SidebarHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global coordinates are needed because the grip itself moves during the drag, which would
    // shift local ones.
    pressX_ = event->globalPosition().x();
    startWidth_.reset();
    event->accept();
}

void SidebarHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressX_ || !model_)
        return;
    const double translation = event->globalPosition().x() - *pressX_;
    // Movement of up to 1 point is not yet a drag, so a plain click leaves the width alone.
    if (!startWidth_ && std::abs(translation) <= 1)
        return;
    if (!startWidth_)
        startWidth_ = model_->sidebarWidth();
    // Counts from the width at the start, not the last one: from 390, moving by 30 holds at 400,
    // and coming back to 5 gives 395.
    const double width = draggedWidth(*startWidth_, translation);
    if (width != model_->sidebarWidth())
        model_->setSidebarWidth(width);
}

void SidebarHandle::mouseReleaseEvent(QMouseEvent*)
{
    pressX_.reset();
    startWidth_.reset();
}

SidebarSplit::SidebarSplit(RuduzovaModel* model, QWidget* sidebar, QWidget* rest, QWidget* parent)
    : QWidget(parent), model_(model), sidebar_(sidebar)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar->setParent(this);
    line_ = new SidebarLine(this);
    rest->setParent(this);
    row->addWidget(sidebar);
    row->addWidget(line_);
    row->addWidget(rest, 1);
    handle_ = new SidebarHandle(model, this);
    connect(model, &RuduzovaModel::showsSidebarChanged, this, &SidebarSplit::follow);
    connect(model, &RuduzovaModel::sidebarWidthChanged, this, &SidebarSplit::follow);
    follow();
}

void SidebarSplit::follow()
{
    if (!model_)
        return;
    const bool shows = model_->showsSidebar();
    sidebar_->setVisible(shows);
    line_->setVisible(shows);
    handle_->setVisible(shows);
    sidebar_->setFixedWidth(int(std::lround(model_->sidebarWidth())));
    placeHandle();
}

void SidebarSplit::placeHandle()
{
    // For a line at 200 the grip starts at 197 and covers 8 points.
    const int lineX = sidebar_->isVisible() ? int(std::lround(model_ ? model_->sidebarWidth() : 0)) : 0;
    handle_->setGeometry(lineX - (SidebarHandle::gripWidth - 1) / 2, 0, SidebarHandle::gripWidth, height());
    handle_->raise();
}

void SidebarSplit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHandle();
}
