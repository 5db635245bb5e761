/*
 * Shows one condition as a field picker, a value input and a remove button, and edits its own copy
 * of that condition. The value input is rebuilt by buildValueInput() whenever the field changes,
 * because its widget type depends on the field. Each input first stores its value in condition_
 * and then calls write(), which hands the whole condition to the owner.
 */
#include "ConditionRow.h"

#include "ConditionFieldTitle.h"
#include "FormatStepper.h"
#include "KindGroupTitle.h"
#include "OrganizeTone.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"

#include <QComboBox>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QString conditionRowPlaceholder(RuleCondition::Field field)
{
    using Field = RuleCondition::Field;
    switch (field) {
    case Field::extensions:
        return localized(u"pdf, docx"_s);
    case Field::nameContains:
        return localized(u"Text"_s);
    case Field::nameMatches:
        return localized(u"Regular expression, e.g. ^IMG_[0-9]+"_s);
    case Field::hasTag:
        return localized(u"Tag name"_s);
    case Field::downloadedFrom:
        // The sample domain is joined on after the lookup, so it stays the same in each language.
        return localized(u"Domain, e.g. "_s) + u"example.com"_s;
    default:
        return {};
    }
}

// Whole megabytes as typed; none for text that is not a number.
std::optional<qint64> conditionRowMegabytes(const QString& text)
{
    bool ok = false;
    const QLocale locale;
    // Whole numbers are tried first and exactly, in the user's locale, so "1,000" reads as 1000
    // where the comma groups digits.
    if (const qint64 whole = locale.toLongLong(text.trimmed(), &ok); ok)
        return whole;
    // A decimal falls through to here and loses its fraction: "2.7" gives 2. The range test comes
    // before the cast because converting a double that does not fit qint64 is undefined; it also
    // turns away infinity and NaN.
    if (const double value = locale.toDouble(text.trimmed(), &ok); ok && value > -9.0e18 && value < 9.0e18)
        return qint64(value);
    return std::nullopt;
}

} // namespace

RuleCondition ConditionRow::newCondition(RuleCondition::Field field)
{
    using Field = RuleCondition::Field;
    switch (field) {
    case Field::kind:
        // The kind must be one of the combo box's raw values, or the picker would open with
        // nothing selected.
        return RuleCondition::make(field, u"image"_s, 0);
    case Field::largerThan:
        return RuleCondition::make(field, {}, 100);
    case Field::smallerThan:
        return RuleCondition::make(field, {}, 1);
    case Field::modifiedOlderThan:
    case Field::addedOlderThan:
        return RuleCondition::make(field, {}, 7);
    default:
        return RuleCondition::make(field, {}, 0);
    }
}

ConditionRow::ConditionRow(const RuleCondition& condition, std::function<void(const RuleCondition&)> onChange,
                           std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), condition_(condition), onChange_(std::move(onChange)), onDelete_(std::move(onDelete))
{
    setFont(systemFont(12));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    picker_ = new QComboBox(this);
    picker_->setObjectName(u"field"_s);
    picker_->setFixedWidth(190);
    for (RuleCondition::Field field : RuleCondition::allFields)
        picker_->addItem(ConditionFieldTitle::title(field), int(field));
    picker_->setCurrentIndex(picker_->findData(int(condition_.field)));
    layout_->addWidget(picker_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(u"remove"_s);
    remove_->setAutoRaise(true);
    remove_->setIcon(SymbolImage::icon(u"minus.circle"_s));
    remove_->setToolTip(localized(u"Remove"_s));
    layout_->addWidget(remove_);
    // Runs after the picker and the remove button are in the layout, because the value input is
    // inserted at index 1, between them.
    buildValueInput();

    // activated reports a choice by the user only, so the setCurrentIndex call in changeField does
    // not lead back here.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { changeField(RuleCondition::Field(picker_->itemData(index).toInt())); });
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (onDelete_)
            onDelete_();
    });
}

void ConditionRow::changeField(RuleCondition::Field field)
{
    // Choosing the field already shown must not replace the typed value with the defaults.
    if (field == condition_.field)
        return;
    const RuleCondition fresh = newCondition(field);
    // Copied member by member, since assigning the fresh condition whole would also replace the
    // line's id.
    condition_.field = field;
    condition_.text = fresh.text;
    condition_.number = fresh.number;
    picker_->setCurrentIndex(picker_->findData(int(field)));
    buildValueInput();
    write();
}

void ConditionRow::buildValueInput()
{
    if (value_) {
        layout_->removeWidget(value_);
        // deleteLater waits for the event loop; hiding the old input now keeps it from being drawn
        // over the new one until then.
        value_->hide();
        value_->deleteLater();
        value_ = nullptr;
    }
    using Field = RuleCondition::Field;
    switch (condition_.field) {
    case Field::kind: {
        auto* kinds = new QComboBox(this);
        for (KindGroup::Group group : KindGroup::all)
            kinds->addItem(KindGroup::title(group), KindGroup::rawValue(group));
        kinds->setCurrentIndex(kinds->findData(condition_.text));
        connect(kinds, &QComboBox::activated, this, [this, kinds](int index) {
            condition_.text = kinds->itemData(index).toString();
            write();
        });
        value_ = kinds;
        break;
    }
    case Field::largerThan:
    case Field::smallerThan: {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* number = new QLineEdit(QLocale().toString(condition_.number), box);
        number->setObjectName(u"megabytes"_s);
        number->setFixedWidth(80);
        row->addWidget(number);
        row->addWidget(new QLabel(localized(u"MB"_s), box));
        row->addStretch(1);
        // Runs when editing ends, not per key, so half-typed numbers are not handed on. The text
        // is then rewritten from the stored number: "2.7" becomes 2, and "abc" goes back to the
        // earlier value without a write.
        connect(number, &QLineEdit::editingFinished, this, [this, number] {
            if (const std::optional<qint64> megabytes = conditionRowMegabytes(number->text())) {
                condition_.number = *megabytes;
                write();
            }
            number->setText(QLocale().toString(condition_.number));
        });
        value_ = box;
        break;
    }
    case Field::modifiedOlderThan:
    case Field::addedOlderThan: {
        auto* days = new FormatStepper(localized(u"%ld days"_s), 1, 3650, this);
        // The value is set before the signal is connected, so building the row reports no change.
        // A stored 5000 shows as 3650, while the condition keeps 5000 until the stepper is moved.
        days->setValue(int(std::clamp<qint64>(condition_.number, 1, 3650)));
        connect(days, &QSpinBox::valueChanged, this, [this](int value) {
            condition_.number = value;
            write();
        });
        value_ = days;
        break;
    }
    default: {
        auto* text = new QLineEdit(condition_.text, this);
        text->setPlaceholderText(conditionRowPlaceholder(condition_.field));
        const bool pattern = condition_.field == Field::nameMatches;
        // Only a pattern field can turn red, and an empty pattern keeps the normal colour, so a
        // new line does not open looking wrong. The lambda judges condition_, not the line edit's
        // text.
        const auto tint = [this, text, pattern] {
            const bool bad = pattern && !condition_.text.isEmpty() && !condition_.isValid();
            OrganizeTone::paint(text, bad ? OrganizeTone::color(PaletteColor::Role::red)
                                          : palette().color(QPalette::Text));
        };
        tint();
        connect(text, &QLineEdit::textEdited, this, [this, tint](const QString& typed) {
            // The text is stored before tint() is called; the other way round the colour would lag
            // one key behind. An invalid pattern is still handed on, so the owner sees it too.
            condition_.text = typed;
            tint();
            write();
        });
        value_ = text;
        break;
    }
    }
    value_->setObjectName(value_->objectName().isEmpty() ? u"value"_s : value_->objectName());
    layout_->insertWidget(1, value_, 1);
}

void ConditionRow::write()
{
    if (onChange_)
        onChange_(condition_);
}
