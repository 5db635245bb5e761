/*
 * Fills a modal dialog with the message, initial text and button labels of a NamePrompt. The
 * button box's signals end the dialog as accepted or rejected, and text() reads the field
 * directly. It therefore answers after a cancel as well, so the caller has to look at the dialog's
 * result first.
 */
#include "SavedSearchNameDialog.h"

#include "app/looks/OneLineText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SavedSearchNameDialog::SavedSearchNameDialog(const SavedSearchPresenter::NamePrompt& prompt, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(oneLineText(prompt.message)); // "Save Search", "Rename “…”"
    setWindowModality(Qt::ApplicationModal);

    auto* message = new QLabel(prompt.message, this);
    message->setObjectName(u"message"_s);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    field_ = new QLineEdit(prompt.text, this);
    field_->setObjectName(u"nameField"_s);
    field_->setFixedSize(260, 24);
    // With the suggestion selected, the first key typed replaces it.
    field_->selectAll();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* confirm = buttons->addButton(prompt.confirmButton, QDialogButtonBox::AcceptRole);
    confirm->setObjectName(u"confirmButton"_s);
    confirm->setDefault(true);
    QPushButton* cancel = buttons->addButton(prompt.cancelButton, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(field_);
    layout->addWidget(buttons);
    // Ties the dialog to its layout's size hint, so it grows with a long message and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (prompt.focusesField)
        field_->setFocus(Qt::OtherFocusReason);
}

QString SavedSearchNameDialog::text() const
{
    return field_->text();
}
