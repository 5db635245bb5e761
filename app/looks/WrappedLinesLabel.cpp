#include "WrappedLinesLabel.h"

#include <QEvent>
#include <QTextLayout>

#include <algorithm>

WrappedLinesLabel::WrappedLinesLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false); // the lines are broken here, also inside a word
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

QStringList WrappedLinesLabel::lines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList found;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        found.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (found.isEmpty())
        found.append(QString());
    return found;
}

QString WrappedLinesLabel::elidedMiddle(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || lines(text, font, width).size() <= maxLines)
        return text;
    const auto shortened = [&](qsizetype removed) -> QString {
        const qsizetype kept = text.size() - removed;
        const qsizetype head = (kept + 1) / 2;
        return text.left(head) + u'\u2026' + text.right(kept - head);
    };
    qsizetype low = 1, high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (lines(shortened(middle), font, width).size() <= maxLines)
            high = middle;
        else
            low = middle + 1;
    }
    return shortened(low);
}

void WrappedLinesLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    refit();
    updateGeometry();
}

QStringList WrappedLinesLabel::shownLines(int contentsWidth) const
{
    return lines(elidedMiddle(full_, font(), contentsWidth, maxLines_), font(), contentsWidth);
}

int WrappedLinesLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int contentsWidth = width - margins.left() - margins.right();
    const qsizetype count = contentsWidth > 0 ? shownLines(contentsWidth).size() : 1;
    return int(count) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappedLinesLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(full_) + 4 + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappedLinesLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4,
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

void WrappedLinesLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void WrappedLinesLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        updateGeometry();
    }
}

void WrappedLinesLabel::refit()
{
    const int width = contentsRect().width();
    const QString shown = width > 0 ? shownLines(width).join(u'\n') : full_;
    if (shown != text())
        QLabel::setText(shown);
}
