/*
 * Edits one RenameRule through a mode picker and a stack with one page of fields per mode.
 * display() carries a rule into the widgets, and the edit handlers rebuild a whole rule from the
 * visible page and pass it to write(), which stores it and calls the callback. The showing_ flag
 * separates the two directions, so filling the widgets is not taken for an edit. The static makers
 * build the picker, fields and steppers without an instance, so other forms can use the same
 * controls.
 */
#include "RenameRuleFields.h"

#include "CaseStylePicker.h"
#include "FormatStepper.h"
#include "SegmentedPicker.h"

#include "app/localization/Localization.h"

#include <QCheckBox>

#include <algorithm>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The position of a title is the number the picker reports, which is cast straight to Mode, so the
// titles must stay in the order of Mode.
QStringList RenameRuleFields::modeTitles()
{
    return {localized(u"Replace Text"_s), localized(u"Number"_s), localized(u"Add Text"_s),
            localized(u"Change Case"_s)};
}

SegmentedPicker* RenameRuleFields::makeModePicker(QWidget* parent)
{
    auto* picker = new SegmentedPicker(modeTitles(), parent);
    picker->setObjectName(u"modePicker"_s);
    return picker;
}

QLineEdit* RenameRuleFields::makeField(const QString& placeholder, const char* objectName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setObjectName(QLatin1String(objectName));
    return field;
}

// Appends two rows to `rows`: the text fields, then the check boxes. The widgets belong to `page`;
// the returned struct only points at them. The caller chooses the object name of the second field,
// while the first is named "find" in each case.
RenameRuleFields::ReplaceFields RenameRuleFields::addReplaceFields(QVBoxLayout* rows, QWidget* page,
                                                                   const char* withName)
{
    ReplaceFields made;
    auto* fields = new QHBoxLayout;
    made.find = makeField(localized(u"Find"_s), "find", page);
    made.with = makeField(localized(u"Replace with"_s), withName, page);
    fields->addWidget(made.find);
    fields->addWidget(made.with);
    rows->addLayout(fields);
    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(16);
    made.caseSensitive = new QCheckBox(localized(u"Match case"_s), page);
    made.regex = new QCheckBox(localized(u"Regular expression"_s), page);
    toggles->addWidget(made.caseSensitive);
    toggles->addWidget(made.regex);
    toggles->addStretch(1);
    rows->addLayout(toggles);
    return made;
}

// The ranges set here are also the limits display() clamps to, since it reads them back from the
// steppers.
RenameRuleFields::NumberSteppers RenameRuleFields::makeNumberSteppers(QWidget* parent)
{
    NumberSteppers made;
    made.start = new FormatStepper(localized(u"Start at %ld"_s), 0, 999999, parent);
    made.start->setObjectName(u"start"_s);
    made.digits = new FormatStepper(localized(u"%ld digits"_s), 1, 8, parent);
    made.digits->setObjectName(u"digits"_s);
    return made;
}

// Uses the variant's index as the mode, so RenameRule's alternatives, the Mode values,
// modeTitles() and the order in which the constructor adds pages must all agree. A Number rule,
// for example, has index 1, the second title and the second page.
RenameRuleFields::Mode RenameRuleFields::modeOf(const RenameRule& rule)
{
    return Mode(rule.value.index());
}

RenameRule RenameRuleFields::defaultRule(Mode mode)
{
    switch (mode) {
    case Mode::replace:
        return RenameRule{RenameRule::Replace{QString(), QString(), false, false}};
    case Mode::number:
        return RenameRule{RenameRule::Number{QString(), 1, 3}};
    case Mode::affix:
        return RenameRule{RenameRule::Affix{QString(), QString()}};
    case Mode::changeCase:
        break;
    }
    // Reached for changeCase; standing after the switch, it also gives the function a result for a
    // value outside the enum.
    return RenameRule{RenameRule::CaseStyle::lower};
}

RenameRuleFields::RenameRuleFields(const RenameRule& rule, std::function<void(const RenameRule&)> onChange,
                                   QWidget* parent)
    : QWidget(parent), rule_(rule), onChange_(std::move(onChange))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    picker_ = makeModePicker(this);
    layout->addWidget(picker_);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    auto* replace = new QWidget(pages_);
    auto* replaceRows = new QVBoxLayout(replace);
    replaceRows->setContentsMargins(0, 0, 0, 0);
    replaceRows->setSpacing(6);
    const ReplaceFields replaceFields = addReplaceFields(replaceRows, replace, "with");
    find_ = replaceFields.find;
    with_ = replaceFields.with;
    caseSensitive_ = replaceFields.caseSensitive;
    regex_ = replaceFields.regex;
    pages_->addWidget(replace);

    auto* number = new QWidget(pages_);
    auto* numberRow = new QHBoxLayout(number);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->setSpacing(12);
    base_ = makeField(localized(u"Name (optional)"_s), "base", number);
    const NumberSteppers steppers = makeNumberSteppers(number);
    start_ = steppers.start;
    digits_ = steppers.digits;
    numberRow->addWidget(base_, 1);
    numberRow->addWidget(start_);
    numberRow->addWidget(digits_);
    pages_->addWidget(number);

    auto* affix = new QWidget(pages_);
    auto* affixRow = new QHBoxLayout(affix);
    affixRow->setContentsMargins(0, 0, 0, 0);
    prefix_ = makeField(localized(u"Add before name"_s), "prefix", affix);
    suffix_ = makeField(localized(u"Add after name"_s), "suffix", affix);
    affixRow->addWidget(prefix_);
    affixRow->addWidget(suffix_);
    pages_->addWidget(affix);

    case_ = new CaseStylePicker(pages_);
    pages_->addWidget(case_);

    // Fills the widgets before any signal is connected, so opening the form reports no change.
    display(rule_);

    // Picking a mode starts from that mode's default rule, and what the former page held is not
    // carried over. display() comes first and clears showing_ at its end, so the write() after it
    // goes through and reports the change once.
    connect(picker_, &SegmentedPicker::picked, this, [this](int mode) {
        const RenameRule chosen = defaultRule(Mode(mode));
        display(chosen);
        write(chosen);
    });
    const auto replaceEdited = [this] {
        write(RenameRule{RenameRule::Replace{find_->text(), with_->text(), caseSensitive_->isChecked(),
                                             regex_->isChecked()}});
    };
    // textEdited fires for typing but not for setText(); toggled and the steppers' valueChanged
    // also fire when set from code, which is why display() needs showing_.
    connect(find_, &QLineEdit::textEdited, this, replaceEdited);
    connect(with_, &QLineEdit::textEdited, this, replaceEdited);
    connect(caseSensitive_, &QCheckBox::toggled, this, replaceEdited);
    connect(regex_, &QCheckBox::toggled, this, replaceEdited);
    const auto numberEdited = [this] {
        write(RenameRule{RenameRule::Number{base_->text(), start_->value(), digits_->value()}});
    };
    connect(base_, &QLineEdit::textEdited, this, numberEdited);
    connect(start_, &QSpinBox::valueChanged, this, numberEdited);
    connect(digits_, &QSpinBox::valueChanged, this, numberEdited);
    const auto affixEdited = [this] { write(RenameRule{RenameRule::Affix{prefix_->text(), suffix_->text()}}); };
    connect(prefix_, &QLineEdit::textEdited, this, affixEdited);
    connect(suffix_, &QLineEdit::textEdited, this, affixEdited);
    connect(case_, &CaseStylePicker::picked, this, [this](RenameRule::CaseStyle style) { write(RenameRule{style}); });
}

// Without showing_, setting the widgets one at a time would write half-filled rules: a new start
// value would be reported together with the old digits. The flag also keeps rule_ unchanged while
// `rule` may refer to it, as in the constructor's call.
void RenameRuleFields::display(const RenameRule& rule)
{
    showing_ = true;
    const Mode mode = modeOf(rule);
    picker_->setCurrent(int(mode));
    pages_->setCurrentIndex(int(mode));
    if (const auto* replace = std::get_if<RenameRule::Replace>(&rule.value)) {
        find_->setText(replace->find);
        with_->setText(replace->with);
        caseSensitive_->setChecked(replace->caseSensitive);
        regex_->setChecked(replace->regex);
    } else if (const auto* number = std::get_if<RenameRule::Number>(&rule.value)) {
        base_->setText(number->base);
        // Clamped as 64-bit before the cast to int, so a huge number cannot wrap. A start of
        // 2000000 shows as 999999; rule_ keeps 2000000 until a number field is edited, when the
        // shown value is written.
        start_->setValue(int(std::clamp<int64_t>(number->start, start_->minimum(), start_->maximum())));
        digits_->setValue(int(std::clamp<int64_t>(number->digits, digits_->minimum(), digits_->maximum())));
    } else if (const auto* affix = std::get_if<RenameRule::Affix>(&rule.value)) {
        prefix_->setText(affix->prefix);
        suffix_->setText(affix->suffix);
    } else {
        // The last alternative is taken without a test; std::get would throw here if RenameRule
        // gained a further kind with no branch above.
        case_->setStyle(std::get<RenameRule::CaseStyle>(rule.value));
    }
    showing_ = false;
}

void RenameRuleFields::write(const RenameRule& rule)
{
    if (showing_)
        return;
    // Stored before the callback runs, so rule_ is already the new rule by then. An empty callback
    // is allowed.
    rule_ = rule;
    if (onChange_)
        onChange_(rule_);
}
