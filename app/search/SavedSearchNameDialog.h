#pragma once
// The dialog that asks for a saved search's name: a message, a 260 by 24
// name field and two buttons, the confirming one first and default.
// Accepting it keeps the field's text in text().

#include "SavedSearchPresenter.h"

#include <QDialog>

class QLineEdit;

class SavedSearchNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit SavedSearchNameDialog(const SavedSearchPresenter::NamePrompt& prompt, QWidget* parent = nullptr);

    QString text() const;

private:
    QLineEdit* field_ = nullptr;
};
