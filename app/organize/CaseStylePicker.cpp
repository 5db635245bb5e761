/*
 * Builds one radio button per letter-case style in an exclusive group and uses the style's integer
 * value as the button's id. Reading, setting and signalling the style convert between that id and
 * the enum, so the group itself holds the choice and no second copy can disagree with it.
 */
#include "CaseStylePicker.h"

#include "app/localization/Localization.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QList<CaseStylePicker::Choice> CaseStylePicker::choices()
{
    return {
        {RenameRule::CaseStyle::lower, localized(u"lowercase"_s)},
        {RenameRule::CaseStyle::upper, localized(u"UPPERCASE"_s)},
        {RenameRule::CaseStyle::title, localized(u"Title Case"_s)},
    };
}

CaseStylePicker::CaseStylePicker(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const Choice& choice : choices()) {
        auto* button = new QRadioButton(choice.title, this);
        button->setObjectName(RenameRule::toString(choice.style));
        group_->addButton(button, int(choice.style));
        layout->addWidget(button);
    }
    setStyle(RenameRule::CaseStyle::lower);
    // idClicked comes from a click by the user, not from setChecked, so setStyle stays silent.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT picked(RenameRule::CaseStyle(id)); });
}

RenameRule::CaseStyle CaseStylePicker::style() const
{
    // With no button checked the id would be -1, which is no style; the constructor checks
    // "lowercase" to rule that out.
    return RenameRule::CaseStyle(group_->checkedId());
}

void CaseStylePicker::setStyle(RenameRule::CaseStyle style)
{
    if (QAbstractButton* button = group_->button(int(style)))
        button->setChecked(true);
}

QRadioButton* CaseStylePicker::button(RenameRule::CaseStyle style) const
{
    return static_cast<QRadioButton*>(group_->button(int(style)));
}
