/*
 * Places three child widgets side by side by hand: the constructor adopts them, resizeEvent sets
 * their geometry and then calls didLayout, and showEvent calls it again for work that needs a
 * visible container.
 */
#include "CompareContainer.h"

#include "app/compare/CompareGutter.h"

#include <algorithm>
#include <cmath>

CompareContainer::CompareContainer(QWidget* leftSide, QWidget* rightSide, QWidget* parent)
    : QWidget(parent)
    , left_(leftSide)
    , right_(rightSide)
    , gutter_(new CompareGutter)
{
    left_->setParent(this);
    gutter_->setParent(this);
    right_->setParent(this);
    setMinimumWidth(2 * 60 + CompareGutter::width);
}

int CompareContainer::sideWidth(int containerWidth)
{
    // At 1001 each side gets floor(957 / 2) = 478 and the right one ends up with 479; at 100 the
    // minimum of 60 applies.
    return std::max(int(std::floor((containerWidth - CompareGutter::width) / 2.0)), 60);
}

void CompareContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = sideWidth(width());
    left_->setGeometry(0, 0, w, height());
    gutter_->setGeometry(w, 0, CompareGutter::width, height());
    right_->setGeometry(w + CompareGutter::width, 0, std::max(width() - w - CompareGutter::width, 0), height());
    if (didLayout)
        didLayout();
}

void CompareContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (didLayout)
        didLayout();
}
