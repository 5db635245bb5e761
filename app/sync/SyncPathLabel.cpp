/*
 * Keeps the whole text in full_ and shows a shortened form of it, worked out again on each new
 * text and each resize.
 */
#include "SyncPathLabel.h"

SyncPathLabel::SyncPathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SyncPathLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    elide();
}

QSize SyncPathLabel::minimumSizeHint() const
{
    return {40, QLabel::minimumSizeHint().height()};
}

void SyncPathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void SyncPathLabel::elide()
{
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(1, width())));
}
