/*
 * Builds a dialog from a command line and its output, and runs it modally. present() is the way in
 * that CommanderCommandLine uses by default; textFont() is shared with that class, so prompt,
 * input and output look alike.
 */
#include "CommanderOutputPanel.h"

#include "app/localization/Localization.h"
#include "app/looks/PlainTextArea.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QFont CommanderOutputPanel::textFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

CommanderOutputPanel::CommanderOutputPanel(const QString& line, const QString& output, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(line);
    resize(640, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    line_ = new QLabel(line, this);
    // Without this the label would guess the format and could render a line holding tags as rich
    // text.
    line_->setTextFormat(Qt::PlainText);
    line_->setFont(textFont());
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line_->setWordWrap(true);
    layout->addWidget(line_);

    output_ = new PlainTextArea(this);
    output_->setReadOnly(true);
    output_->setFont(textFont());
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setPlainText(output);
    layout->addWidget(output_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = new QPushButton(localized(QStringLiteral("OK")), this);
    ok_->setDefault(true);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    ok_->setFocus();
}

void CommanderOutputPanel::present(const QString& line, const QString& output, QWidget* over)
{
    // The panel lives on the stack: exec() runs its own event loop and returns once the panel is
    // dismissed, so the caller waits here.
    CommanderOutputPanel panel(line, output, over ? over->window() : nullptr);
    panel.setWindowModality(Qt::WindowModal);
    panel.exec();
}
