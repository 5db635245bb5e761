/*
 * Lays out the sheet that asks for confirmation of a transfer and keeps it in step with a
 * TransferConfirmView, which holds the plan, the choices and the texts. The constructor builds the
 * widgets once, most of them empty, and a refresh fills them from the view. What the user picks
 * goes straight to the view's setters; the view's changed signal then leads to a full refresh,
 * while sizesChanged updates only the size and the free space warning. Conflict rows must exist
 * before the first refresh, which matches them by position to the view's conflict indexes. Confirm
 * and Cancel are passed to the view as well, and nothing here closes the sheet.
 */
#include "TransferConfirmDialog.h"

#include "TransferConfirmView.h"
#include "app/fileops/ItemNames.h"

#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/OneLineText.h"
#include "app/localization/Localization.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel* confirmLabel(const QString& text, double pixels, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixels, weight));
    return label;
}

// Takes the placeholder colour out of the label's own palette at the time of the call and makes it
// the text colour.
void setSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

// A conflict row's second line, "New: … · Existing: …": the labels stay
// whole and each item's details (size and date) shorten in the middle to the
// room the row leaves them, so a narrow row or a wide font never cuts a label.
QWidget* conflictDetailLine(const QString& newDetails, const QString& existingDetails, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(u"conflictDetails"_s);
    line->setToolTip(localizedFormat(u"New: %@ · Existing: %@"_s, {newDetails, existingDetails}));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    // No spacing, because the blanks between the parts already belong to the label texts.
    row->setSpacing(0);
    // The labels around the details, as the sentence has them.
    const QStringList labels = localized(u"New: %@ · Existing: %@"_s).split(u"%@"_s);
    const QStringList details{newDetails, existingDetails};
    // Labels and details alternate. The untranslated sentence splits into "New: ", " · Existing: "
    // and an empty last part: the first two parts each get a label followed by a detail, the third
    // adds nothing. A translation that starts with a placeholder gives an empty first part, which
    // is skipped while its detail is still added.
    for (qsizetype part = 0; part < labels.size(); ++part) {
        if (!labels[part].isEmpty()) {
            auto* label = new QLabel(labels[part], line);
            label->setTextFormat(Qt::PlainText);
            label->setFont(systemFont(10));
            setSecondary(label);
            row->addWidget(label);
        }
        if (part < details.size()) {
            auto* detail = new MiddleElidedLabel(details[part], line);
            detail->setFont(systemFont(10));
            detail->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            setSecondary(detail);
            row->addWidget(detail);
        }
    }
    // Takes up the spare width, so that short details stay next to their labels instead of being
    // spread over the row.
    row->addStretch(1);
    // The whole line wherever the pointer rests on it.
    for (QLabel* label : line->findChildren<QLabel*>())
        label->setToolTip(line->toolTip());
    return line;
}

void setTint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A value of the detail rows: selectable, up to two lines, long paths elided in the middle.
QLabel* detailValue(QWidget* parent)
{
    auto* label = confirmLabel({}, 12, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    // Caps the value at two lines of its font; elidedMiddle shortens the text to suit, since the
    // label itself would merely clip what is too long.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    return label;
}

// Shortens the text to what two wrapped lines of the given width can hold, less 20 pixels because
// a line rarely breaks exactly at its end. A width of 440 gives 440 * 2 - 20 = 860 pixels of text.
QString elidedMiddle(const QLabel* label, const QString& text, int width)
{
    return MiddleElidedLabel::elided(label->fontMetrics(), text, width * 2 - 20);
}

// Refills a picker from scratch, since the choices on offer may differ from one refresh to the
// next. Each entry carries its enum value as an int in the item data, which the activated handlers
// cast back, so the order of the entries has no meaning.
void fillResolutions(QComboBox* box, const QList<ConflictResolution>& choices, ConflictResolution current)
{
    // Clearing and adding entries moves the current index; with signals blocked, a refill is not
    // announced as a change.
    const QSignalBlocker blocker(box);
    box->clear();
    for (ConflictResolution choice : choices)
        box->addItem(TransferConfirmView::label(choice), int(choice));
    // findData returns -1 when the current resolution is not among the choices; the picker then
    // shows the first entry rather than none.
    box->setCurrentIndex(std::max(0, box->findData(int(current))));
}

} // namespace

// The view must not be null: its titles are read while the widgets are being built. The window
// title and the confirming button's title are set only here, so a later change in the view does
// not reach them.
TransferConfirmDialog::TransferConfirmDialog(std::shared_ptr<TransferConfirmView> view, QWidget* parent)
    : QDialog(parent)
    , view_(std::move(view))
{
    auto* layout = new QVBoxLayout(this);
    // The sheet takes the height its visible parts need, at a fixed width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    title_ = confirmLabel({}, 13, this, QFont::Bold);
    title_->setWordWrap(true); // the title names the items
    setWindowTitle(oneLineText(view_->title())); // a window title has one line
    layout->addWidget(title_);

    auto* details = new QGridLayout;
    details->setHorizontalSpacing(8);
    details->setVerticalSpacing(6);
    // Adds one line to the grid, a right-aligned name in a column 70 wide and an empty value
    // beside it, and returns the value label for the refreshes to fill.
    const auto addRow = [&](int row, const QString& name) {
        QLabel* label = confirmLabel(localized(name), 12, this);
        setSecondary(label);
        label->setFixedWidth(70);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        details->addWidget(label, row, 0);
        QLabel* value = detailValue(this);
        details->addWidget(value, row, 1);
        return value;
    };
    from_ = addRow(0, u"From"_s);
    to_ = addRow(1, u"To"_s);
    size_ = addRow(2, u"Size"_s);
    details->setColumnStretch(1, 1);
    layout->addLayout(details);

    warning_ = new QWidget(this);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    const QColor orange(255, 149, 0);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, {14, 14}, orange)));
    warningRow->addWidget(warningIcon);
    warningText_ = confirmLabel({}, 12, warning_);
    warningText_->setWordWrap(true);
    setTint(warningText_, orange);
    warningRow->addWidget(warningText_, 1);
    layout->addWidget(warning_);

    conflicts_ = new QWidget(this);
    auto* conflictLayout = new QVBoxLayout(conflicts_);
    conflictLayout->setContentsMargins(0, 0, 0, 0);
    conflictLayout->setSpacing(8);
    auto* divider = new QFrame(conflicts_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    conflictLayout->addWidget(divider);
    auto* header = new QHBoxLayout;
    conflictHeader_ = confirmLabel({}, 12, conflicts_, QFont::Medium);
    conflictHeader_->setWordWrap(true); // a count of two digits or more does not fit beside the picker
    header->addWidget(conflictHeader_, 1);
    header->addWidget(confirmLabel(localized(u"Apply to all"_s), 12, conflicts_));
    applyToAll_ = new QComboBox(conflicts_);
    // 180 wide; the header label beside it has the stretch and takes the rest of the line.
    applyToAll_->setFixedWidth(260 - 80);
    header->addWidget(applyToAll_);
    conflictLayout->addLayout(header);
    // The list is as high as its rows, up to 180; its scroll bar shows only
    // when they do not fit, and a row is never wider than the list: the
    // texts are shortened, so each row's picker stays in sight.
    conflictList_ = new QScrollArea(conflicts_);
    conflictList_->setWidgetResizable(true);
    conflictList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    conflictList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsWidget = new QWidget(conflictList_);
    rows_ = new QVBoxLayout(rowsWidget);
    rows_->setSpacing(4);
    rows_->setContentsMargins(4, 2, 4, 2);
    conflictList_->setWidget(rowsWidget);
    conflictLayout->addWidget(conflictList_);

    mergePart_ = new QWidget(conflicts_);
    auto* mergeLayout = new QVBoxLayout(mergePart_);
    mergeLayout->setContentsMargins(0, 0, 0, 0);
    mergeLayout->setSpacing(4);
    auto* mergeRow = new QHBoxLayout;
    mergeRow->addWidget(confirmLabel(localized(u"Files with the same name inside merged folders"_s), 12, mergePart_));
    mergeRule_ = new QComboBox(mergePart_);
    // The rules on offer stay the same, so they are added once; refresh only moves the current
    // index.
    for (MergeFileRule rule : allMergeFileRules)
        mergeRule_->addItem(TransferConfirmView::label(rule), int(rule));
    mergeRow->addWidget(mergeRule_);
    mergeRow->addStretch(1);
    mergeLayout->addLayout(mergeRow);
    QLabel* mergeNote =
        confirmLabel(localized(u"Merging keeps everything already in the folders and adds the new items."_s), 11, mergePart_);
    setSecondary(mergeNote);
    mergeNote->setWordWrap(true);
    mergeLayout->addWidget(mergeNote);
    conflictLayout->addWidget(mergePart_);

    trashNote_ = confirmLabel(
        localized(u"Replaced items are moved to the Trash. On volumes without a Trash they are replaced and cannot be recovered."_s),
        11, conflicts_);
    setSecondary(trashNote_);
    trashNote_->setWordWrap(true);
    conflictLayout->addWidget(trashNote_);
    layout->addWidget(conflicts_);

    error_ = confirmLabel({}, 12, this);
    error_->setWordWrap(true);
    setTint(error_, QColor(255, 59, 48));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized(u"Cancel"_s), this);
    // Return is the confirming button's even while Cancel has the focus;
    // Escape cancels (QDialog's reject).
    cancel->setAutoDefault(false);
    confirm_ = new QPushButton(view_->confirmTitle(), this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    // 520 is the sheet's width of 560 less the margins of 20 on either side. Wrapped labels need a
    // settled width for their height to follow from it. The casts give the list a single element
    // type, without which the loop would not compile.
    for (QWidget* part : {static_cast<QWidget*>(title_), warning_, conflicts_, static_cast<QWidget*>(error_)})
        part->setFixedWidth(560 - 40);

    connect(cancel, &QPushButton::clicked, this, &TransferConfirmDialog::reject);
    // Only tells the view; the dialog stays open, so an error message the view then reports can
    // still be shown in it.
    connect(confirm_, &QPushButton::clicked, this, [this] { view_->confirm(); });
    // activated comes only from a pick by the user, not from setCurrentIndex, so a refresh cannot
    // write a resolution back into the view.
    connect(applyToAll_, &QComboBox::activated, this, [this](int index) {
        view_->setAllResolution(ConflictResolution(applyToAll_->itemData(index).toInt()));
    });
    connect(mergeRule_, &QComboBox::activated, this, [this](int index) {
        view_->setMergeRule(MergeFileRule(mergeRule_->itemData(index).toInt()));
    });
    connect(view_.get(), &TransferConfirmView::changed, this, &TransferConfirmDialog::refresh);
    connect(view_.get(), &TransferConfirmView::sizesChanged, this, &TransferConfirmDialog::refreshSizes);

    // Rows first: refresh fills the pickers that rebuildConflicts creates, and would find none the
    // other way round.
    rebuildConflicts();
    refresh();
}

TransferConfirmDialog::~TransferConfirmDialog() = default;

// Replaces QDialog's reject without calling it, so Cancel and Escape both end up here and neither
// hides the dialog by itself.
void TransferConfirmDialog::reject()
{
    // The owner ends the sheet from onCancel; the view stays alive until then.
    const std::shared_ptr<TransferConfirmView> view = view_;
    // Called through the local pointer because the owner may destroy the dialog during this call,
    // and view_ with it; the copy keeps the view alive until cancel returns.
    view->cancel();
}

// Makes one row per conflict, with the name and both items' details on the left and a picker on
// the right. The pickers start out empty and are stored in the order of conflictIndexes, which
// refresh relies on to fill them.
void TransferConfirmDialog::rebuildConflicts()
{
    rowPickers_.clear();
    for (const qsizetype index : view_->conflictIndexes()) {
        auto* row = new QWidget(rows_->parentWidget());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        rowLayout->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new MiddleElidedLabel({}, row);
        name->setFont(systemFont(12));
        name->setFullText(ItemNames::nameOf(view_->plan().items[index].source));
        texts->addWidget(name);
        const TransferItem& item = view_->plan().items[index];
        texts->addWidget(conflictDetailLine(TransferConfirmView::itemDetails(item.source),
                                            TransferConfirmView::itemDetails(item.destination), row));
        rowLayout->addLayout(texts, 1);
        auto* picker = new QComboBox(row);
        picker->setFixedWidth(130);
        // index is the item's place in the plan, not the row number: with conflicts at 2 and 5,
        // the second row's picker sets the resolution of item 5. It is captured by value because
        // the loop variable is gone by the time the user picks.
        connect(picker, &QComboBox::activated, this, [this, picker, index](int choice) {
            view_->setResolution(index, ConflictResolution(picker->itemData(choice).toInt()));
        });
        rowLayout->addWidget(picker);
        rows_->addWidget(row);
        rowPickers_.append(picker);
    }
    rows_->addStretch(1);
    // The frame is drawn inside the fixed height, so it is added to what the rows need; otherwise
    // the last few pixels would bring up the scroll bar. Rows of 100 with a frame 1 wide give 102,
    // rows of 300 give the limit of 180.
    const int frame = 2 * conflictList_->frameWidth();
    conflictList_->setFixedHeight(std::min(180, rows_->parentWidget()->sizeHint().height() + frame));
}

// Kept apart from refresh so that newly counted sizes do not refill the pickers, perhaps while one
// of them is open. Without a warning the whole line is hidden, icon included, and the sheet
// shrinks by its height.
void TransferConfirmDialog::refreshSizes()
{
    size_->setText(view_->sizeText());
    const std::optional<QString> warning = view_->freeSpaceWarning();
    warning_->setVisible(warning.has_value());
    warningText_->setText(warning.value_or(QString()));
}

// Reads everything anew from the view instead of tracking what changed, so it may run at any time
// and any number of times once the widgets exist.
void TransferConfirmDialog::refresh()
{
    const TransferConfirmView& view = *view_;
    title_->setText(view.title());
    // 440 is just under the room of the value column: 520 less the name column of 70 and the
    // spacing of 8 leaves 442.
    from_->setText(elidedMiddle(from_, view.fromText(), 440));
    to_->setText(elidedMiddle(to_, view.toText(), 440));
    refreshSizes();

    const QList<qsizetype> indexes = view.conflictIndexes();
    // The merge rule and the Trash note lie inside this part, so without conflicts they stay out
    // of sight whatever their own visibility is set to below.
    conflicts_->setVisible(!indexes.isEmpty());
    conflictHeader_->setText(view.conflictHeader());
    fillResolutions(applyToAll_, view.allChoices(), view.allResolution());
    // Pairs the pickers with the conflicts by position; the second bound keeps the loop within the
    // rows that were built if the view reports more conflicts than that.
    for (qsizetype i = 0; i < indexes.size() && i < rowPickers_.size(); ++i)
        fillResolutions(rowPickers_[i], view.choices(indexes[i]), view.plan().items[indexes[i]].resolution);
    mergePart_->setVisible(view.showsMergeRule());
    {
        // Keeps the index change from being signalled, as in fillResolutions, but without emptying
        // the box.
        const QSignalBlocker blocker(mergeRule_);
        mergeRule_->setCurrentIndex(mergeRule_->findData(int(view.mergeRule())));
    }
    trashNote_->setVisible(view.showsTrashNote());
    error_->setVisible(view.errorMessage().has_value());
    error_->setText(view.errorMessage().value_or(QString()));
    confirm_->setEnabled(view.canConfirm());
}
