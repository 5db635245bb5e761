/*
 * Draws the drawer and turns clicks, drags and drops into calls on the ShelfModel. The view keeps
 * no list of its own: each change goes to the model, whose itemsChanged signal leads back to
 * rebuildRows, which remakes the rows, picks the page and enables the buttons. The model is held
 * through a QPointer and checked before use, because it may go before the view does. Drag state is
 * one flag, isTargeted_, set on enter, read on move and paint, and cleared on leave or drop.
 */
#include "ShelfView.h"

#include "app/filelist/FileDrop.h"
#include "app/localization/Localization.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/SystemBeep.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor shelfSecondaryColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A name on one line, shortened in the middle when it does not fit.
class ShelfNameLabel : public QWidget {
public:
    ShelfNameLabel(QString text, QWidget* parent)
        : QWidget(parent)
        , text_(std::move(text))
    {
        setFont(systemFont(12));
        // Ignored lets the layout make the label narrower than its text, so a long name is
        // shortened instead of widening the row; the minimum of 20 keeps a little of it visible.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(20);
        setFixedHeight(fontMetrics().height());
    }
    // Worked out from the current width at each paint, so a resize needs no handling of its own.
    QString shownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

protected:
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    QString text_;
};

// One item: its icon, its name and a button that forgets it; the whole row
// drags the file out (the item stays on the shelf).
class ShelfRow : public QWidget {
public:
    ShelfRow(const QUrl& url, QWidget* parent, std::function<void()> remove)
        : QWidget(parent)
        , url_(url)
    {
        setObjectName(QStringLiteral("shelfRow"));
        setToolTip(url.toLocalFile());
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 3, 6, 3);
        layout->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setPixmap(styledIcon(url).pixmap(QSize(20, 20)));
        icon->setFixedSize(20, 20);
        layout->addWidget(icon);
        layout->addWidget(new ShelfNameLabel(QFileInfo(url.toLocalFile()).fileName(), this), 1);
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("shelfRemove"));
        button->setAutoRaise(true);
        button->setIcon(QIcon(QPixmap::fromImage(
            SymbolImage::tinted(QStringLiteral("minus.circle"), QSize(16, 16), shelfSecondaryColour(this)))));
        // The row is the connection's context object, so the closure goes when the row is
        // destroyed.
        QObject::connect(button, &QToolButton::clicked, this, std::move(remove));
        layout->addWidget(button);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A drag starts only after a left press seen by this row and enough movement. With a start
        // distance of 10, a move of (6, 3) counts 9 and does nothing, while (6, 4) counts 10 and
        // starts the drag.
        if (!(event->buttons() & Qt::LeftButton) || !pressedAt_
            || (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before exec(), which runs its own event loop: further moves of the same press
        // must not start a second drag.
        pressedAt_.reset();
        auto* drag = new QDrag(this);
        drag->setMimeData(Pasteboard::fileURLData({url_}));
        drag->setPixmap(styledIcon(url_).pixmap(QSize(20, 20)));
        // Copy is the default, but the target may choose move or link. The result is not looked
        // at, so the row stays whatever the target did.
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    }

private:
    QUrl url_;
    std::optional<QPoint> pressedAt_;
};

} // namespace

ShelfView::ShelfView(ShelfModel& model, ShelfModel::Transfer transfer, QWidget* parent)
    : QWidget(parent)
    , model_(&model)
    , transfer_(std::move(transfer))
{
    setAcceptDrops(true);
    setMinimumSize(240, 220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    content_ = new QStackedWidget(this);
    auto* emptyState = new QWidget(content_);
    emptyState->setObjectName(QStringLiteral("shelfEmptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch();
    auto* symbol = new QLabel(emptyState);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(QStringLiteral("tray.and.arrow.down"), QSize(28, 28),
                                                             shelfSecondaryColour(this))));
    emptyLayout->addWidget(symbol);
    auto* hint = new QLabel(localized(QStringLiteral("Drop files here to keep them handy.")), emptyState);
    hint->setObjectName(QStringLiteral("shelfHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(systemFont(11));
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, shelfSecondaryColour(this));
    hint->setPalette(hintPalette);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch();
    // The order of the pages matters: the hint is index 0 and the list index 1, the numbers
    // rebuildRows selects by.
    content_->addWidget(emptyState);

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(scroll);
    rows_->setObjectName(QStringLiteral("shelfRows"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    // This stretch keeps the rows at the top and stays the layout's last item for good;
    // rebuildRows counts on it.
    rowsLayout_->addStretch();
    scroll->setWidget(rows_);
    content_->addWidget(scroll);
    layout->addWidget(content_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    copyHere_ = new QPushButton(localized(QStringLiteral("Copy Here")), this);
    copyHere_->setObjectName(QStringLiteral("shelfCopyHere"));
    moveHere_ = new QPushButton(localized(QStringLiteral("Move Here")), this);
    moveHere_->setObjectName(QStringLiteral("shelfMoveHere"));
    empty_ = new QToolButton(this);
    empty_->setObjectName(QStringLiteral("shelfEmpty"));
    empty_->setIcon(SymbolImage::icon(QStringLiteral("xmark.bin")));
    empty_->setToolTip(localized(QStringLiteral("Empty the drawer (files are not deleted)")));
    for (QWidget* button : {static_cast<QWidget*>(copyHere_), static_cast<QWidget*>(moveHere_)})
        button->setAttribute(Qt::WA_MacSmallSize);
    buttons->addWidget(copyHere_);
    buttons->addWidget(moveHere_);
    buttons->addStretch();
    buttons->addWidget(empty_);
    layout->addLayout(buttons);

    connect(copyHere_, &QPushButton::clicked, this, [this] { handOver(TransferKind::copy); });
    connect(moveHere_, &QPushButton::clicked, this, [this] { handOver(TransferKind::move); });
    connect(empty_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->removeAll();
    });
    connect(&model, &ShelfModel::itemsChanged, this, &ShelfView::rebuildRows);
    // The signal tells only of later changes, so the items already in the model are shown by this
    // direct call.
    rebuildRows();
}

void ShelfView::rebuildRows()
{
    // Stops at one item, the stretch: with three rows the count is 4, and three passes bring it to
    // 1.
    while (rowsLayout_->count() > 1) {
        // A row's own remove button may be what led here: let it return first.
        QLayoutItem* item = rowsLayout_->takeAt(0);
        // Until the deferred deletion the old row is still a child of rows_, so it is hidden now
        // to keep it from showing among the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands the layout item to the caller; deleting it does not delete the widget it
        // held.
        delete item;
    }
    const QList<QUrl> items = model_ ? model_->items() : QList<QUrl>();
    for (const QUrl& url : items) {
        // The URL is captured by value, as the closure outlives this loop and the local list.
        auto* row = new ShelfRow(url, rows_, [this, url] {
            if (model_)
                model_->remove(url);
        });
        // Inserting just before the stretch keeps the model's order: the first row goes to index
        // 0, the second to index 1.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        // A child made under a parent that is already visible starts hidden.
        row->show();
    }
    content_->setCurrentIndex(items.isEmpty() ? 0 : 1);
    for (QWidget* button : {static_cast<QWidget*>(copyHere_), static_cast<QWidget*>(moveHere_),
                            static_cast<QWidget*>(empty_)})
        button->setEnabled(!items.isEmpty());
}

// The beep covers both a model that is gone and a transfer that transferAll turns down. The rows
// are not touched here; they follow the model's signal.
void ShelfView::handOver(TransferKind kind)
{
    if (!model_ || !model_->transferAll(transfer_, kind))
        SystemBeep::beep();
}

void ShelfView::setTargeted(bool targeted)
{
    // Without a change there is nothing to repaint.
    if (isTargeted_ == targeted)
        return;
    isTargeted_ = targeted;
    update();
}

void ShelfView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (model_)
        model_->removeMissing();
}

void ShelfView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!isTargeted_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the whole outline
    // inside: at a width of 240 the left edge covers 0 to 2 and the right edge 238 to 240.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void ShelfView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && (data->hasUrls() || data->hasText() || data->hasImage())) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void ShelfView::dragMoveEvent(QDragMoveEvent* event)
{
    // Follows the answer given in dragEnterEvent, so the data is not examined again at each move.
    if (isTargeted_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ShelfView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ShelfView::dropEvent(QDropEvent* event)
{
    // A drop brings no leave event, so the outline has to be cleared here too.
    setTargeted(false);
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Forced to copy whatever was proposed: the drawer only remembers where the files are, and a
    // source told of a move might delete them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The closure holds the model's QPointer and not the view, so it can still run after either
    // has gone.
    FileDrop::collectURLs(event->mimeData(), [model = model_](QList<QUrl> urls) {
        if (model)
            model->add(urls);
    });
}
