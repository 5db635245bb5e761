/*
 * Draws and times the notice. show() replaces current_, puts the new child widget over the window
 * and starts its timer; fadeOut() then animates the opacity and ends by deleting the notice. An
 * event filter on the parent keeps the capsule centred when the window is resized.
 */
#include "app/shell/TransientNotice.h"

#include "app/looks/SymbolImage.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int noticeSidePadding = 14;
constexpr int noticeTopPadding = 6;
} // namespace

TransientNotice::TransientNotice(const QString& text, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"transientNotice"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    label_ = new QLabel(text, this);
    label_->setFont(systemFont(12, QFont::Medium));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->adjustSize();
    label_->move(noticeSidePadding, noticeTopPadding);
    // A label of 100 by 16 gives a notice of 128 by 28. place() below needs this size for the
    // centring.
    resize(label_->width() + 2 * noticeSidePadding, label_->height() + 2 * noticeTopPadding);
    parent->installEventFilter(this);
    place();
}

void TransientNotice::show(const QString& text, QWidget* on, double duration)
{
    if (!on)
        return;
    if (current_) {
        // deleteLater() alone would leave the old notice visible until the event loop runs.
        current_->hide();
        current_->deleteLater();
        current_ = nullptr;
    }
    auto* notice = new TransientNotice(text, on->window());
    notice->raise();
    // The static show() hides the one of QWidget, hence the qualified call.
    notice->QWidget::show();
    current_ = notice;
    // The timer belongs to the notice: a notice replaced meanwhile takes it along.
    QTimer::singleShot(std::chrono::milliseconds(qint64(duration * 1000)), notice,
                       [notice] { notice->fadeOut(); });
}

TransientNotice* TransientNotice::current()
{
    return current_;
}

QString TransientNotice::text() const
{
    return label_->text();
}

void TransientNotice::place()
{
    const QWidget* parent = parentWidget();
    // In a window 1000 wide a notice 200 wide starts at x = 400.
    move((parent->width() - width()) / 2, topOffset);
}

void TransientNotice::fadeOut()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(int(fadeDuration.count()));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        hide();
        // A notice replaced during its fade must not clear the pointer to its successor.
        if (current_ == this)
            current_ = nullptr;
        deleteLater();
    });
    animation->start();
}

void TransientNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.75 * 255)));
    // Half the height makes the ends full semicircles.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(rect(), radius, radius);
}

bool TransientNotice::eventFilter(QObject* watched, QEvent* event)
{
    // Moves of the parent need nothing, as the position is relative to it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
