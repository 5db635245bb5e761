/*
 * Lays out the folder compare window's content and ties its controls to a CompareModel, which
 * becomes the view's child. Clicks and check boxes only call the model; its changed signal then
 * runs refresh, which writes counts, messages, button texts and enabled states anew from the
 * model. The table follows the same signal through its own CompareTableModel. A comparison starts
 * when the view is shown, if none has been made, and is told to stop when the view is hidden.
 */
#include "CompareView.h"

#include "CompareTableModel.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"

#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/window/TabTitle.h"
#include "core/localization/TextFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order in which the summary line shows the statuses, from left to right.
constexpr ComparisonEntry::Status compareSummaryOrder[] = {
    ComparisonEntry::Status::onlyLeft,   ComparisonEntry::Status::leftNewer, ComparisonEntry::Status::rightNewer,
    ComparisonEntry::Status::onlyRight,  ComparisonEntry::Status::different, ComparisonEntry::Status::same};

// A side's folder, or the server folder its pane showed (`server`).
QWidget* compareFolderLabel(const QUrl& folder, const QString& server)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel;
    // A non-empty server text replaces both the icon and the path, and the folder URL is then not
    // used.
    icon->setPixmap((server.isEmpty() ? styledIcon(folder) : SymbolImage::icon(u"network"_s)).pixmap(16, 16));
    row->addWidget(icon);
    row->addWidget(new MiddleElidedLabel(server.isEmpty() ? TabTitle::abbreviatedPath(folder.toLocalFile()) : server), 1);
    return box;
}

void compareSetTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's own palette, so its other colours stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

CompareView::CompareView(CompareModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // The view owns the model from here on, so the model must be created on the heap and not
    // deleted elsewhere while the view lives.
    model_->setParent(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const QColor secondary = PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
    setMinimumSize(760, 460);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The folder labels are built once and refresh does not touch them. Both folders and server
    // texts must be set in the model before the view is made.
    header->addWidget(compareFolderLabel(model_->left(), model_->leftServer), 1);
    auto* arrows = new QLabel;
    arrows->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"arrow.left.arrow.right"_s, QSize(16, 16), secondary)));
    header->addWidget(arrows);
    header->addWidget(compareFolderLabel(model_->right(), model_->rightServer), 1);
    header->addStretch();
    spinner_ = new QProgressBar;
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    header->addWidget(spinner_);
    stop_ = new QPushButton(localized(u"Stop"_s));
    header->addWidget(stop_);
    compareAgain_ = new QPushButton(localized(u"Compare Again"_s));
    header->addWidget(compareAgain_);
    stack->addLayout(header);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(14);
    const QFont small = systemFont(11);
    for (const ComparisonEntry::Status status : compareSummaryOrder) {
        auto* item = new QHBoxLayout;
        item->setSpacing(3);
        auto* symbol = new QLabel;
        symbol->setPixmap(QPixmap::fromImage(
            SymbolImage::tinted(CompareModel::symbol(status), QSize(12, 12), CompareTableModel::color(status))));
        auto* text = new QLabel;
        text->setFont(small);
        // Gives each count label a name of its own, by which findChild can reach it.
        text->setObjectName(u"summary-"_s + toString(status));
        compareSetTextColor(text, CompareTableModel::color(status));
        // refresh looks up the label for each status here. Their order on screen is already
        // settled by the layout.
        summary_.insert(status, text);
        item->addWidget(symbol);
        item->addWidget(text);
        summary->addLayout(item);
    }
    summary->addStretch();
    hideIdentical_ = new QCheckBox(localized(u"Hide identical"_s));
    hideIdentical_->setFont(small);
    summary->addWidget(hideIdentical_);
    stack->addLayout(summary);

    body_ = new QStackedWidget;
    rows_ = new CompareTableModel(model_, this);
    table_ = new QTableView;
    table_->setModel(rows_);
    // The table is for reading only. The copy buttons act on the whole comparison in one
    // direction, so there is no selection to consider.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // One Tab stop: the arrows move inside it, Tab goes on to what follows.
    table_->setTabKeyNavigation(false);
    table_->setSortingEnabled(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setIconSize(QSize(14, 14));
    QHeaderView* columns = table_->horizontalHeader();
    // The path takes what the other columns leave. At the minimum width of 760, less 32 for the
    // margins and 140 + 180 + 180 = 500 for the fixed columns, that is about 228 pixels before
    // frame and scroll bar.
    columns->setSectionResizeMode(CompareTableModel::pathColumn, QHeaderView::Stretch);
    columns->setMinimumSectionSize(60);
    table_->setColumnWidth(CompareTableModel::statusColumn, 140);
    table_->setColumnWidth(CompareTableModel::leftColumn, 180);
    table_->setColumnWidth(CompareTableModel::rightColumn, 180);
    body_->addWidget(table_);
    // The second page of the stack, shown in place of the table when there is a sentence to say
    // instead of rows.
    empty_ = new QLabel;
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true); // a sentence naming a folder may be long
    compareSetTextColor(empty_, secondary);
    body_->addWidget(empty_);
    stack->addWidget(body_, 1);
    notReplaced_ = new QLabel;
    notReplaced_->setFont(systemFont(12));
    notReplaced_->setWordWrap(true);
    compareSetTextColor(notReplaced_, PaletteColor::system(PaletteColor::Role::orange).resolved(dark));
    stack->addWidget(notReplaced_);

    auto* actions = new QHBoxLayout;
    const QFont regular = systemFont(12);
    differentSize_ = new QCheckBox(localized(u"Also copy files that differ only in size"_s));
    saveAsSync_ = new QPushButton(localized(u"Save as Sync…"_s));
    saveAsSync_->setToolTip(
        localized(u"Keep the right folder up to date with the left one from now on, with a dry run each time."_s));
    // The copy buttons get their texts in refresh, as these contain the current counts.
    leftToRight_ = new QPushButton;
    rightToLeft_ = new QPushButton;
    // The casts give the list a single element type, without which the loop could not deduce one
    // from a check box and push buttons.
    for (QWidget* widget : {static_cast<QWidget*>(differentSize_), static_cast<QWidget*>(saveAsSync_),
                            static_cast<QWidget*>(leftToRight_), static_cast<QWidget*>(rightToLeft_)})
        widget->setFont(regular);
    actions->addWidget(differentSize_);
    actions->addStretch();
    actions->addWidget(saveAsSync_);
    actions->addWidget(leftToRight_);
    actions->addWidget(rightToLeft_);
    stack->addLayout(actions);

    connect(compareAgain_, &QPushButton::clicked, model_, &CompareModel::compare);
    connect(stop_, &QPushButton::clicked, model_, &CompareModel::stop);
    // These setters and refresh do not chase each other: toggled is emitted only when the box
    // really changes, so writing back the model's value is silent.
    connect(hideIdentical_, &QCheckBox::toggled, model_, &CompareModel::setHidesIdentical);
    connect(differentSize_, &QCheckBox::toggled, model_, &CompareModel::setIncludeDifferentSize);
    connect(saveAsSync_, &QPushButton::clicked, model_, &CompareModel::saveAsSync);
    // A click carries no direction, so each button's lambda supplies it.
    connect(leftToRight_, &QPushButton::clicked, this, [this] { model_->copy(CompareModel::Direction::leftToRight); });
    connect(rightToLeft_, &QPushButton::clicked, this, [this] { model_->copy(CompareModel::Direction::rightToLeft); });
    connect(model_, &CompareModel::changed, this, &CompareView::refresh);
    // Fills the widgets once from the model's present state, without waiting for its first signal.
    refresh();
}

QPushButton* CompareView::copyButton(CompareModel::Direction direction) const
{
    return direction == CompareModel::Direction::leftToRight ? leftToRight_ : rightToLeft_;
}

bool CompareView::showsTable() const
{
    return body_->currentWidget() == table_;
}

void CompareView::refresh()
{
    const bool comparing = model_->isComparing();
    spinner_->setVisible(comparing);
    stop_->setVisible(comparing);
    compareAgain_->setVisible(!comparing);
    // Each label reads as the status name, a space and its count, including counts of 0.
    for (auto it = summary_.cbegin(); it != summary_.cend(); ++it)
        it.value()->setText(CompareModel::name(it.key()) + u' ' + QString::number(model_->count(it.key())));
    hideIdentical_->setChecked(model_->hidesIdentical());
    differentSize_->setChecked(model_->includeDifferentSize());

    // Before the first comparison is done the table stays in front, even without rows, so no
    // verdict appears too early.
    if (model_->hasCompared() && model_->visibleEntries().isEmpty()) {
        // The order of these cases matters. Folders that could not be read may leave no entries
        // either, and would otherwise be called empty. In the last case entries exist but none is
        // visible: with 12 identical items and identical ones hidden, the list is empty while
        // entries holds 12.
        if (model_->couldNotRead())
            empty_->setText(model_->unreadText());
        else if (model_->entries().isEmpty())
            empty_->setText(localized(u"Both folders are empty."_s));
        else
            empty_->setText(localized(u"The folders are identical."_s));
        body_->setCurrentWidget(empty_);
    } else {
        body_->setCurrentWidget(table_);
    }

    QStringList kept;
    // Each path is put on one line and in quotes, so a line break or comma inside a name does not
    // blur where it ends.
    for (const QString& path : model_->notReplaced())
        kept.append(u"“"_s + oneLineText(path) + u"”"_s);
    notReplaced_->setVisible(!kept.isEmpty());
    notReplaced_->setText(kept.isEmpty() ? QString()
                                         : localizedFormat(u"These items were not replaced, as they changed since the comparison: %@"_s,
                                                           {kept.join(u", "_s)}));

    const auto setCopy = [&](QPushButton* button, CompareModel::Direction direction, const QString& format) {
        // A folder that could not be read counts as nothing to copy, which disables both
        // directions whatever copyCount would say.
        const int count = model_->couldNotRead() ? 0 : model_->copyCount(direction);
        // The text is localized with its %ld still in place and the number goes in afterwards. A
        // count of 3 gives "Copy Left → Right (3)" where the text is not translated.
        button->setText(TextFormat::format(localized(format), {count}));
        // During a comparison the button stays disabled even when the count is already above 0.
        button->setEnabled(!comparing && count > 0);
    };
    saveAsSync_->setEnabled(model_->canSaveAsSync());
    setCopy(leftToRight_, CompareModel::Direction::leftToRight, u"Copy Left → Right (%ld)"_s);
    setCopy(rightToLeft_, CompareModel::Direction::rightToLeft, u"Copy Right → Left (%ld)"_s);
}

void CompareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a minimized window being restored,
    // and starts nothing. A view shown again keeps the result it has, and a running comparison is
    // not started twice.
    if (!event->spontaneous() && !model_->hasCompared() && !model_->isComparing())
        model_->compare();
}

void CompareView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimizing arrives as a spontaneous event, so the comparison goes on behind a minimized
    // window. Hiding or closing the view from within the program stops it.
    if (!event->spontaneous())
        model_->stop();
}
