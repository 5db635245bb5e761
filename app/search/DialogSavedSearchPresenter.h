#pragma once
// The real name dialog of saved searches: a SavedSearchNameDialog run modally
// for the whole application.

#include "SavedSearchPresenter.h"

#include <QPointer>
#include <QWidget>

class DialogSavedSearchPresenter : public SavedSearchPresenter {
public:
    // The dialog is centred on `window` when it is set.
    void setWindow(QWidget* window);

    std::optional<QString> askForName(const NamePrompt& prompt) override;

private:
    QPointer<QWidget> window_;
};
