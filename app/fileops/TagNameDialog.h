#pragma once
// The real tag dialogs: a modal question with a name field (the add and
// rename dialogs) and a modal alert with one button. Tags.cpp shows them
// unless a presenter is installed. Main thread only.

#include "Tags.h"

#include <QDialog>

#include <optional>

class QLineEdit;

class TagNameDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TagNameDialog(const TagNameQuestion& question, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }

    // Runs the dialog; the field's text when the confirming button ended it.
    static std::optional<QString> ask(const TagNameQuestion& question);
    static void alert(const QString& message, const QString& informativeText);

private:
    QLineEdit* field_ = nullptr;
};
