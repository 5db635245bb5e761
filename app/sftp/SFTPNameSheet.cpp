/*
 * Runs one name question as a dialog and reports its outcome once. An edit goes to `edited` first,
 * then showButton() asks `accepts` about the new text. The confirm handler and reject(), which
 * Cancel, Escape and closing the window all reach, both test and set `finished_`, so `confirmed`
 * and `cancelled` cannot both run for one sheet.
 */
#include "SFTPNameSheet.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SFTPNameSheet::SFTPNameSheet(Setup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(setup_.title);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(setup_.title, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(13, QFont::Bold));
    title->setWordWrap(true);
    column->addWidget(title);
    field_ = new QLineEdit(setup_.text, this);
    field_->setPlaceholderText(localized(u"Name"_s));
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(setup_.confirmTitle, this);
    confirm_->setAutoDefault(false);
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (setup_.edited)
            setup_.edited(text);
        showButton();
    });
    connect(cancel_, &QPushButton::clicked, this, &SFTPNameSheet::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (finished_ || !confirm_->isEnabled())
            return;
        // Set before the callback, because `confirmed` may close the sheet itself: close() runs
        // reject(), which would otherwise report a cancel as well.
        finished_ = true;
        if (setup_.confirmed)
            setup_.confirmed();
        accept();
    });
    // The starting text went in before textChanged was connected, so the button's first state has
    // to be worked out here.
    showButton();
    field_->selectAll();
    field_->setFocus();
}

void SFTPNameSheet::reject()
{
    if (!finished_) {
        finished_ = true;
        if (setup_.cancelled)
            setup_.cancelled();
    }
    QDialog::reject();
}

void SFTPNameSheet::showButton()
{
    confirm_->setEnabled(!setup_.accepts || setup_.accepts(field_->text()));
}
