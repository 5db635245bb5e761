/*
 * Builds a title above a framed command label. The nested frame paints the rounded background and
 * outline itself and asks the box for colour and width at each paint, so the two are decided in
 * one place, by whether a warning colour was given. The label sits inside the frame's layout,
 * whose margins keep the text off the outline.
 */
#include "DeployStepBox.h"

#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/SymbolImage.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

class DeployStepBox::CommandFrame final : public QWidget {
public:
    CommandFrame(const DeployStepBox& box, QWidget* parent) : QWidget(parent), box_(box) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal width = box_.borderWidth();
        // A pen is centred on its path, so the path is moved in by half the width to keep the
        // stroke inside the widget. At width 2, a 100 by 40 frame gets a 98 by 38 path.
        const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath shape;
        shape.addRoundedRect(area, 4, 4);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(box_.borderColor(), width));
        painter.drawPath(shape);
    }

private:
    // Valid as long as the frame lives, since the box is its parent and owns it.
    const DeployStepBox& box_;
};

DeployStepBox::DeployStepBox(const QString& title, const QString& command, const std::optional<QColor>& warning,
                             QWidget* parent)
    : QWidget(parent), warning_(warning)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    title_ = new MiddleElidedLabel(title, this);
    title_->setObjectName(QStringLiteral("stepTitle"));
    title_->setFont(systemFont(12, QFont::DemiBold));
    layout->addWidget(title_);

    auto* frame = new CommandFrame(*this, this);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(6, 6, 6, 6);
    command_ = new QLabel(command, frame);
    command_->setObjectName(QStringLiteral("stepCommand"));
    command_->setTextFormat(Qt::PlainText);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command_->setWordWrap(true);
    command_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    command_->setFont(mono);
    inner->addWidget(command_);
    layout->addWidget(frame);
}

QColor DeployStepBox::borderColor() const
{
    if (warning_)
        return *warning_;
    // Derived from the current palette at each call, so it follows a change of theme.
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.2f);
    return separator;
}
