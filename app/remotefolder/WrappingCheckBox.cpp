/*
 * Joins a textless check box and a wrapping label through one event filter installed on both. A
 * change of the box's enabled state flows to the label, and a left click on the label flows back
 * to the box as a click of its own.
 */
#include "WrappingCheckBox.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    box_ = new QCheckBox(this);
    box_->setAccessibleName(text);
    row->addWidget(box_, 0, Qt::AlignTop);
    label_ = new QLabel(text, this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop); // beside the box, also when the row is given more height
    label_->setTextFormat(Qt::PlainText);
    // An ignored width lets the layout make the label narrower than its text, so the text wraps
    // instead of widening the form.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setMinimumWidth(1);
    row->addWidget(label_, 1);
    label_->installEventFilter(this);
    box_->installEventFilter(this);
    label_->setEnabled(box_->isEnabled());
}

bool WrappingCheckBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::EnabledChange) {
        label_->setEnabled(box_->isEnabled());
    } else if (watched == label_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // The release must still lie within the label: a press that is dragged off it changes
        // nothing, as with a button.
        if (release->button() == Qt::LeftButton && label_->rect().contains(release->position().toPoint())
            && box_->isEnabled()) {
            box_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
