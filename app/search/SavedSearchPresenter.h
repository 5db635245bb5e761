#pragma once
// The one dialog of saved searches, asking for a name, behind a small
// interface so that tests can answer it. The application uses
// DialogSavedSearchPresenter.

#include <QString>

#include <optional>

class SavedSearchPresenter {
public:
    struct NamePrompt {
        QString message;       // the dialog's message
        QString text;          // the name field's initial text
        QString confirmButton; // first button, the default
        QString cancelButton;
        bool focusesField = false; // the field takes the keyboard focus at once

        bool operator==(const NamePrompt&) const = default;
    };

    virtual ~SavedSearchPresenter() = default;

    // Runs the dialog modally: the field's text when the user confirmed,
    // nullopt when the dialog was cancelled or closed.
    virtual std::optional<QString> askForName(const NamePrompt& prompt) = 0;
};
