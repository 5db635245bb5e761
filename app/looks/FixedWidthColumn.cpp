/*
 * Nests two layouts in a dialog that must not have a layout yet; the dialog owns all that is
 * created here.
 */
#include "FixedWidthColumn.h"

#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout* fixedWidthColumn(QWidget* dialog, int width)
{
    auto* frame = new QVBoxLayout(dialog);
    // Margins here would make the dialog wider than the column.
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    auto* column = new QWidget(dialog);
    column->setFixedWidth(width);
    frame->addWidget(column);
    return new QVBoxLayout(column);
}
