/*
 * Asks for a workspace name and cleans it in two separate steps: the prompt returns the text as
 * typed, and trimmedWorkspaceName() strips it. Either result can be an empty string, which the
 * caller has to expect.
 */
#include "app/shell/SaveWorkspaceDialog.h"

#include "app/localization/Localization.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

std::optional<QString> askWorkspaceNameModally(const QString& proposedName)
{
    QDialog dialog;
    dialog.setWindowTitle(localized(u"Save Workspace"_s));
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(localized(u"Save Workspace"_s), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(localized(u"Saves this window's layout and the tabs in each pane."_s), &dialog));
    auto* field = new QLineEdit(proposedName, &dialog);
    field->setObjectName(u"workspaceName"_s);
    field->setFixedSize(280, 24);
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* save = buttons->addButton(localized(u"Save"_s), QDialogButtonBox::AcceptRole);
    buttons->addButton(localized(u"Cancel"_s), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    // The button box just emits signals; without these connections neither button would end
    // exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // Escape and closing the window also reject the dialog, so they give none like "Cancel".
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

QString trimmedWorkspaceName(const QString& typed)
{
    qsizetype begin = 0, end = typed.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // For a tab, a space, "My work" and a space (10 characters) begin stops at 2 and end at 9,
    // giving the 7 characters between. In a text of blanks alone begin reaches end, and the result
    // is empty.
    while (begin < end && blank(typed[begin]))
        ++begin;
    while (end > begin && blank(typed[end - 1]))
        --end;
    return typed.mid(begin, end - begin);
}
