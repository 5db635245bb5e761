/*
 * Lays out the quick bar as header, list and footer and wires it both ways to the view model.
 * Typed text and keys go from the query field to the model, and a clicked row goes there as a new
 * selection. The model's signals come back: query and mode redraw the header symbol, status
 * refills the footer, and new rows or a new selection scroll the list to the cursor. The view
 * keeps no selection of its own. Colours are fixed into a pixmap and label palettes when set, so a
 * palette or style change runs both refresh functions again.
 */
#include "QuickBarView.h"

#include "QueryField.h"
#include "QuickBarRowDelegate.h"
#include "QuickBarRowsModel.h"
#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace {

// Resolves the role against the look in force at the moment of the call. The result does not
// follow a later change of look, so callers ask again.
QColor quickBarRoleColor(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

QFrame* quickBarDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

} // namespace

QuickBarView::QuickBarView(QuickBarViewModel& model, QWidget* parent) : VisualEffectBackground(parent), model_(model)
{
    setFixedSize(width, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(12);
    modeIcon_ = new QLabel(header);
    modeIcon_->setFixedSize(24, 24);
    modeIcon_->setAlignment(Qt::AlignCenter);
    field_ = new QueryField(localized(QStringLiteral("Search files, or type > for commands")), header);
    headerRow->addWidget(modeIcon_);
    headerRow->addWidget(field_, 1);
    column->addWidget(header);
    column->addWidget(quickBarDivider(this));

    // Created before the connections below. Qt runs slots in the order they were connected, so
    // whatever this model connects in its constructor runs before scrollToCursor, which depends on
    // its row count.
    rows_ = new QuickBarRowsModel(model_, this);
    list_ = new QListView(this);
    list_->setModel(rows_);
    list_->setItemDelegate(new QuickBarRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // Selection belongs to the view model, so the list must not keep a second one. Without focus
    // it also leaves the keyboard with the query field when a row is clicked.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the transparent style sheet this lets the panel's own background show behind
    // the rows.
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; padding-top: 4px; padding-bottom: 4px; }"));
    column->addWidget(list_, 1);
    column->addWidget(quickBarDivider(this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(footerHeight);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    status_ = new QLabel(footer);
    status_->setFont(systemFont(11));
    status_->setTextFormat(Qt::PlainText);
    hints_ = new QLabel(localized(QStringLiteral("↩ Open   Ctrl+↩ Ruduzova   Ctrl+K Actions   Ctrl+Y Quick Look")), footer);
    hints_->setFont(systemFont(11));
    hints_->setTextFormat(Qt::PlainText);
    footerRow->addWidget(status_, 1);
    footerRow->addWidget(hints_);
    column->addWidget(footer);

    field_->setModelText(model_.query());
    field_->onTextEdited = [this](const QString& text) { model_.setQuery(text); };
    field_->onKey = [this](QuickBarKey key) { return model_.handle(key); };
    // The header symbol depends on the query as well as the mode, so a new query refreshes both
    // the field and the symbol.
    connect(&model_, &QuickBarViewModel::queryChanged, this, [this] {
        field_->setModelText(model_.query());
        refreshHeader();
    });
    connect(&model_, &QuickBarViewModel::modeChanged, this, &QuickBarView::refreshHeader);
    connect(&model_, &QuickBarViewModel::statusChanged, this, &QuickBarView::refreshStatus);
    connect(&model_, &QuickBarViewModel::selectionChanged, this, &QuickBarView::scrollToCursor);
    connect(&model_, &QuickBarViewModel::rowsChanged, this, &QuickBarView::scrollToCursor);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { rowTapped(index.row()); });
    refreshHeader();
    refreshStatus();
}

// Edits a copy of the selection and hands it back whole, so the change goes through setSelection
// and the list is not touched here.
void QuickBarView::rowTapped(int index)
{
    ListSelection selection = model_.selection();
    selection.select(index);
    model_.setSelection(selection);
}

void QuickBarView::scrollToCursor()
{
    const std::optional<int> cursor = model_.selection().cursor;
    // The cursor may be unset or lie outside the rows the list holds now: with 5 rows, a cursor of
    // 5 is ignored and 4 is the last one scrolled to.
    if (!cursor || *cursor < 0 || *cursor >= rows_->rowCount())
        return;
    list_->scrollTo(rows_->index(*cursor), QAbstractItemView::EnsureVisible);
}

void QuickBarView::refreshHeader()
{
    modeSymbol_ = QuickBarRowsModel::modeSymbolName(model_);
    const qreal ratio = devicePixelRatioF();
    // Drawn in device pixels and then marked with the ratio: at a ratio of 2 the image is 40 by 40
    // pixels but still takes up 20 by 20 in the label.
    QImage image = SymbolImage::tinted(modeSymbol_, QSize(20, 20) * ratio,
                                       quickBarRoleColor(PaletteColor::Role::secondaryLabel));
    image.setDevicePixelRatio(ratio);
    modeIcon_->setPixmap(QPixmap::fromImage(image));
}

void QuickBarView::refreshStatus()
{
    const QuickBarViewModel::Status& status = model_.status();
    status_->setText(QuickBarRowsModel::statusText(status));
    const bool error = status.kind == QuickBarViewModel::Status::Kind::error;
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText,
                     quickBarRoleColor(error ? PaletteColor::Role::red : PaletteColor::Role::secondaryLabel));
    // The palette is set on the label, not on this view, so it does not come back as a
    // PaletteChange to changeEvent below.
    status_->setPalette(palette);
    QPalette hintsPalette = hints_->palette();
    hintsPalette.setColor(QPalette::WindowText, quickBarRoleColor(PaletteColor::Role::secondaryLabel));
    hints_->setPalette(hintsPalette);
}

void QuickBarView::changeEvent(QEvent* event)
{
    VisualEffectBackground::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refreshHeader();
        refreshStatus();
    }
}
