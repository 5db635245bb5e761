/*
 * Keeps the whole text in full_ and hands QLabel only the shortened form. A new text, a resize and
 * a font change each lead to refit, which cuts full_ to the present content width, so the label
 * regains its text when it widens.
 */
#include "MiddleElidedLabel.h"
#include "OneLineText.h"

#include <QEvent>
#include <QFontMetrics>

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

QString MiddleElidedLabel::elided(const QFontMetrics& metrics, const QString& text, int width)
{
    // Margins can leave a content width below zero, which counts as none.
    return metrics.elidedText(oneLineText(text), Qt::ElideMiddle, std::max(0, width));
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    refit();
    updateGeometry();
}

bool MiddleElidedLabel::isElided() const
{
    // Compared with the one-line form, as marks put in for line breaks are not a shortening.
    return text() != oneLineText(full_);
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The 4 spare pixels keep rounding from eliding a text that was given just the width it asked
    // for.
    return {fontMetrics().horizontalAdvance(oneLineText(full_)) + 4 + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void MiddleElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        updateGeometry();
    }
}

void MiddleElidedLabel::refit()
{
    const QString shown = elided(fontMetrics(), full_, contentsRect().width());
    if (shown != text())
        QLabel::setText(shown);
}
