/*
 * Builds a new name dialog for each question and returns its text, or none unless the dialog was
 * accepted.
 */
#include "DialogSavedSearchPresenter.h"

#include "SavedSearchNameDialog.h"

void DialogSavedSearchPresenter::setWindow(QWidget* window)
{
    window_ = window;
}

std::optional<QString> DialogSavedSearchPresenter::askForName(const NamePrompt& prompt)
{
    SavedSearchNameDialog dialog(prompt, window_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}
