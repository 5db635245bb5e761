/*
 * Lets the user set up one rename rule for many items and shows at once what it would do to each.
 * Any change to mode, field, toggle, stepper or case style leads to refresh(), which builds the
 * rule from the current page, has BatchRenamer preview it on the items, and refills list, summary
 * and button from the result. The same previews_ are what the Rename button hands to onApply_, so
 * what is applied is what was last shown. Nothing is renamed in the dialog itself.
 */
#include "BatchRenameView.h"

#include "CaseStylePicker.h"
#include "FormatStepper.h"
#include "OrganizeTone.h"
#include "SegmentedPicker.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "core/compare/BatchRenamer.h"
#include "core/filemodel/NameEdit.h"
#include "core/localization/TextFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// An item without a problem gets an empty text, which leaves its last column blank. The return
// after the switch covers a value outside the listed cases.
QString BatchRenameView::problemText(RenamePreview::Problem problem)
{
    switch (problem) {
    case RenamePreview::Problem::none:
        return {};
    case RenamePreview::Problem::unchanged:
        return localized(u"No change"_s);
    case RenamePreview::Problem::invalid:
        return localized(u"Invalid name"_s);
    case RenamePreview::Problem::duplicate:
        return localized(u"Duplicate"_s);
    case RenamePreview::Problem::exists:
        return localized(u"Already exists"_s);
    case RenamePreview::Problem::tooLong:
        return localized(u"Name too long"_s);
    case RenamePreview::Problem::notPermitted:
        return localized(u"No permission"_s);
    }
    return {};
}

BatchRenameView::BatchRenameView(const QList<QUrl>& items, ApplyAction onApply, std::function<void()> onCancel,
                                 QWidget* parent)
    : QDialog(parent), items_(items), onApply_(std::move(onApply)), onCancel_(std::move(onCancel))
{
    setWindowTitle(localized(u"Rename"_s));
    setFixedWidth(620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    title_ = OrganizeTone::label(localizedFormat(u"Rename %ld items"_s, {qlonglong(items_.size())}),
                                 systemFont(13, QFont::Bold), {}, this);
    title_->setObjectName(u"title"_s);
    layout->addWidget(title_);

    picker_ = RenameRuleFields::makeModePicker(this);
    layout->addWidget(picker_);

    // The pages are added in the order replace, number, affix, case, and setMode() uses the mode's
    // integer value as the page index. A new or moved page needs the same place in Mode and in the
    // picker.
    pages_ = new QStackedWidget(this);
    pages_->setMinimumHeight(60);

    auto* replace = new QWidget(pages_);
    auto* replaceRows = new QVBoxLayout(replace);
    replaceRows->setContentsMargins(0, 0, 0, 0);
    replaceRows->setSpacing(8);
    const RenameRuleFields::ReplaceFields replaceFields =
        RenameRuleFields::addReplaceFields(replaceRows, replace, "replacement");
    find_ = replaceFields.find;
    replacement_ = replaceFields.with;
    caseSensitive_ = replaceFields.caseSensitive;
    regex_ = replaceFields.regex;
    replaceRows->addStretch(1);
    pages_->addWidget(replace);

    auto* number = new QWidget(pages_);
    auto* numberRows = new QVBoxLayout(number);
    numberRows->setContentsMargins(0, 0, 0, 0);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(16);
    base_ = RenameRuleFields::makeField(localized(u"Name (optional)"_s), "base", number);
    base_->setFixedWidth(220);
    const RenameRuleFields::NumberSteppers steppers = RenameRuleFields::makeNumberSteppers(number);
    start_ = steppers.start;
    // The starting values are set before the steppers are connected to refresh(), which needs the
    // list and footer that are built further down.
    start_->setValue(1);
    digits_ = steppers.digits;
    digits_->setValue(3);
    numberRow->addWidget(base_);
    numberRow->addWidget(start_);
    numberRow->addWidget(digits_);
    numberRow->addStretch(1);
    numberRows->addLayout(numberRow);
    numberRows->addStretch(1);
    pages_->addWidget(number);

    auto* affix = new QWidget(pages_);
    auto* affixRows = new QVBoxLayout(affix);
    affixRows->setContentsMargins(0, 0, 0, 0);
    auto* affixRow = new QHBoxLayout;
    prefix_ = RenameRuleFields::makeField(localized(u"Add before name"_s), "prefix", affix);
    suffix_ = RenameRuleFields::makeField(localized(u"Add after name"_s), "suffix", affix);
    affixRow->addWidget(prefix_);
    affixRow->addWidget(suffix_);
    affixRows->addLayout(affixRow);
    affixRows->addStretch(1);
    pages_->addWidget(affix);

    auto* casePage = new QWidget(pages_);
    auto* caseRows = new QVBoxLayout(casePage);
    caseRows->setContentsMargins(0, 0, 0, 0);
    case_ = new CaseStylePicker(casePage);
    caseRows->addWidget(case_);
    caseRows->addStretch(1);
    pages_->addWidget(casePage);
    layout->addWidget(pages_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(u"previews"_s);
    // The columns are the current name, an arrow, the new name and the problem. They must exist
    // before the header can be given a resize mode for each.
    list_->setColumnCount(4);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setFixedHeight(240);
    list_->setFont(systemFont(12));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise the last section would take up spare width, although the problem column is meant
    // to be only as wide as its text; the two name columns share the rest.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    list_->header()->resizeSection(1, 24);
    layout->addWidget(list_);

    auto* footer = new QHBoxLayout;
    summary_ = OrganizeTone::label(QString(), systemFont(11), OrganizeTone::color(PaletteColor::Role::secondaryLabel),
                                   this);
    summary_->setObjectName(u"summary"_s);
    footer->addWidget(summary_);
    footer->addStretch(1);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    // Keeps Return for the Rename button, which is the default, even when Cancel has the focus.
    cancel_->setAutoDefault(false);
    rename_ = new QPushButton(localized(u"Rename"_s), this);
    rename_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(rename_);
    layout->addLayout(footer);

    connect(picker_, &SegmentedPicker::picked, this, [this](int mode) { setMode(Mode(mode)); });
    for (QLineEdit* field : {find_, replacement_, base_, prefix_, suffix_})
        connect(field, &QLineEdit::textChanged, this, &BatchRenameView::refresh);
    for (QCheckBox* toggle : {caseSensitive_, regex_})
        connect(toggle, &QCheckBox::toggled, this, &BatchRenameView::refresh);
    for (FormatStepper* stepper : {start_, digits_})
        connect(stepper, &QSpinBox::valueChanged, this, &BatchRenameView::refresh);
    connect(case_, &CaseStylePicker::picked, this, &BatchRenameView::refresh);
    connect(cancel_, &QPushButton::clicked, this, &BatchRenameView::reject);
    connect(rename_, &QPushButton::clicked, this, [this] {
        // The whole list is handed over, rows that will not be renamed included, so the receiver
        // has to tell them apart. The dialog is not closed here.
        if (onApply_ && renameCount_ > 0)
            onApply_(previews_);
    });

    // Comes after all widgets and connections, because it runs the first refresh(), which reads
    // the fields and fills the list, summary and button.
    setMode(Mode::replace);
    // The keys go to the first field from the start, so nothing typed at once is lost.
    find_->setFocus(Qt::OtherFocusReason);
}

// Reads only the fields of the current mode; what was typed on the other pages stays in them and
// counts again when their mode returns. The case mode leaves the switch and falls to the last
// return, so every path yields a rule.
RenameRule BatchRenameView::rule() const
{
    switch (mode_) {
    case Mode::replace:
        return RenameRule{RenameRule::Replace{find_->text(), replacement_->text(), caseSensitive_->isChecked(),
                                              regex_->isChecked()}};
    case Mode::number:
        return RenameRule{RenameRule::Number{base_->text(), start_->value(), digits_->value()}};
    case Mode::affix:
        return RenameRule{RenameRule::Affix{prefix_->text(), suffix_->text()}};
    case Mode::changeCase:
        break;
    }
    return RenameRule{case_->style()};
}

void BatchRenameView::setMode(Mode mode)
{
    mode_ = mode;
    // The picker is set here as well, since the constructor also calls this without a click on it.
    picker_->setCurrent(int(mode));
    pages_->setCurrentIndex(int(mode));
    refresh();
}

// Works out all previews anew on each change, because one item's result can depend on the others,
// as with a duplicate name. It may run on every keystroke, so the list rows are reused.
void BatchRenameView::refresh()
{
    previews_ = BatchRenamer::preview(items_, rule());
    renameCount_ = 0;
    problemCount_ = 0;
    for (const RenamePreview& preview : previews_) {
        // An item is counted once at most, and one that is neither renamed nor a problem is in
        // neither count. Of five items with three renamed, one duplicate and one in neither group,
        // the counts are 3 and 1.
        if (preview.willRename())
            ++renameCount_;
        else if (preview.hasProblem())
            ++problemCount_;
    }

    const QColor secondary = OrganizeTone::color(PaletteColor::Role::secondaryLabel);
    const QColor red = OrganizeTone::color(PaletteColor::Role::red);
    const QIcon arrow = QIcon(QPixmap::fromImage(SymbolImage::tinted(u"arrow.right"_s, QSize(12, 12), secondary)));
    QFont problemFont = systemFont(10);
    // Painting is held back until all rows are filled, so no half-updated list appears; it has to
    // be switched on again below.
    list_->setUpdatesEnabled(false);
    // Rows are kept and refilled; only the difference in count is made or dropped.
    while (list_->topLevelItemCount() > previews_.size())
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    // Going from 10 rows to 7 deletes the last three above, as a taken item belongs to the caller;
    // going from 7 to 9 appends two here. Afterwards row i exists for each preview i.
    while (list_->topLevelItemCount() < previews_.size())
        list_->addTopLevelItem(new QTreeWidgetItem);
    for (qsizetype i = 0; i < previews_.size(); ++i) {
        const RenamePreview& preview = previews_[i];
        QTreeWidgetItem* row = list_->topLevelItem(int(i));
        // Rows as tall as the font's lines cut off the marks above capitals
        // (the dots of "Ü"): a little room above and below keeps names whole.
        row->setSizeHint(0, QSize(0, list_->fontMetrics().height() + 6));
        const QString current = NameEdit::shown(preview.currentName());
        const QString next = NameEdit::shown(preview.newName);
        // The cell needs the name on one line, while the tooltip keeps the form before that step.
        row->setText(0, oneLineText(current));
        row->setToolTip(0, current);
        row->setIcon(1, arrow);
        row->setText(2, oneLineText(next));
        row->setToolTip(2, next);
        // Rows are reused, so text and colours are set in every case; a row that was red for a
        // duplicate would otherwise stay red once the name is fine.
        const bool problem = preview.hasProblem();
        if (problem)
            row->setForeground(2, red);
        else if (preview.problem == RenamePreview::Problem::unchanged)
            row->setForeground(2, secondary);
        else
            row->setForeground(2, palette().color(QPalette::Text));
        row->setText(3, problemText(preview.problem));
        row->setFont(3, problemFont);
        row->setForeground(3, problem ? red : secondary);
    }
    list_->setUpdatesEnabled(true);

    // Skipped items are mentioned only when there are some: counts of 3 and 1 give "3 items will
    // be renamed · 1 skipped because of problems".
    summary_->setText(problemCount_ > 0
                          ? localizedFormat(u"%ld items will be renamed · %ld skipped because of problems"_s,
                                            {qlonglong(renameCount_), qlonglong(problemCount_)})
                          : localizedFormat(u"%ld items will be renamed"_s, {qlonglong(renameCount_)}));
    rename_->setEnabled(renameCount_ > 0);
}

// Both Escape and the Cancel button arrive here. With onCancel_ set, that callback alone decides
// what happens to the dialog; without it the dialog closes in the usual way.
void BatchRenameView::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
