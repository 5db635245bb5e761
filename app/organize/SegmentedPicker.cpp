/*
 * Lines up one checkable button per title in an exclusive button group, with the title's index as
 * the button's id. That index is what callers pass in and get back, so the order of the titles is
 * part of the contract.
 */
#include "SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    // An exclusive group starts with nothing checked. Without titles there is no button 0, and
    // current() gives -1.
    if (!titles.isEmpty())
        group_->button(0)->setChecked(true);
    // Only user interaction triggers idClicked, not setChecked, so a picked handler may call
    // setCurrent without looping.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

int SegmentedPicker::current() const
{
    return group_->checkedId();
}

void SegmentedPicker::setCurrent(int index)
{
    // An index without a button leaves the choice as it was.
    if (QAbstractButton* button = group_->button(index))
        button->setChecked(true);
}

QAbstractButton* SegmentedPicker::button(int index) const
{
    return group_->button(index);
}

int SegmentedPicker::count() const
{
    return int(group_->buttons().size());
}
