/*
 * Builds a small modal form from a TagNameQuestion and runs it, or shows a warning box with one
 * button. ask and alert both block in exec until the user answers, and their dialogs live on the
 * stack, so nothing is left to delete afterwards.
 */
#include "TagNameDialog.h"

#include "app/localization/Localization.h"
#include "app/fileops/ItemNames.h"
#include "app/looks/OneLineText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TagNameDialog::TagNameDialog(const TagNameQuestion& question, QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow())
{
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(oneLineText(question.message));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);

    auto* message = new QLabel(question.message, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    // The message can quote a tag name, and with plain text a name such as "<b>x</b>" is shown as
    // typed instead of being read as markup.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* informative = new QLabel(question.informativeText, this);
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    layout->addWidget(informative);

    field_ = new QLineEdit(question.text, this);
    field_->setPlaceholderText(question.placeholder);
    field_->setFixedSize(240, 24);
    // The suggested text starts out selected, so typing replaces it at once, as when renaming.
    field_->selectAll();
    layout->addWidget(field_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* confirm = buttons->addButton(question.confirmTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(localized(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // Return in the field presses the default button, which accepts the dialog.
    confirm->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    field_->setFocus();
}

std::optional<QString> TagNameDialog::ask(const TagNameQuestion& question)
{
    TagNameDialog dialog(question);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text comes back exactly as typed, possibly empty; cleaning it is up to the caller. An
    // empty optional means only that the dialog was not accepted.
    return dialog.field()->text();
}

void TagNameDialog::alert(const QString& message, const QString& informativeText)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ItemNames::alertTitle(message));
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    box.addButton(localized(QStringLiteral("OK")), QMessageBox::AcceptRole);
    box.exec();
}
