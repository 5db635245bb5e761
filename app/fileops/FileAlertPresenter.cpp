#include "FileAlertPresenter.h"

#include "app/fileops/ItemNames.h"

#include "app/localization/Localization.h"
#include "app/looks/FolderChooserDialog.h"
#include "app/looks/OneLineText.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/X11WindowHints.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The texts of an alert: plain text (a name is never read as markup), and a
// name longer than a line shortened in the middle, so that the alert keeps
// its width; the whole texts are its tooltip then.
void showTexts(QMessageBox& box, const QString& message, const QString& informativeText)
{
    box.setTextFormat(Qt::PlainText);
    const QString shownMessage = ItemNames::withLongWordsShortened(message);
    const QString shownInformative = ItemNames::withLongWordsShortened(informativeText);
    box.setText(shownMessage);
    box.setInformativeText(shownInformative);
    if (shownMessage != message || shownInformative != informativeText)
        box.setToolTip(informativeText.isEmpty() ? message : message + u'\n' + informativeText);
}

class MessageBoxFileAlerts : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString& informativeText) override
    {
        // A dialog of the window the user is in, framed and centred on it;
        // it goes unanswered with that window.
        const QPointer<QMessageBox> made = new QMessageBox(questionWindow());
        QMessageBox& box = *made;
        box.setWindowTitle(ItemNames::alertTitle(message)); // the title names what the alert is about
        box.setIcon(QMessageBox::Warning);
        showTexts(box, message, informativeText);
        box.setStandardButtons(QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        X11WindowHints::useScreenColormap(&box); // read back as drawn, as the other alerts are
        box.exec();
        delete made.data();
    }
};

FileAlertPresenter*& installedFileAlerts()
{
    static FileAlertPresenter* presenter = nullptr;
    return presenter;
}

// Window-modal on a living window, else application-modal; the dialog
// deletes itself once closed. `window` is the one the caller named, not the
// dialog's parent (a question without a window is placed on the user's).
void openOn(QWidget* window, QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    X11WindowHints::useScreenColormap(dialog); // read back as drawn, as the other alerts are
    if (window) {
        dialog->open(); // window-modal
        return;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

// An alert with a text field: message, informative text, the field, the buttons.
QDialog* makeFieldDialog(QWidget* window, const FileQuestion& question, QLineEdit*& field, QPushButton*& confirm)
{
    auto* dialog = new QDialog(window ? window : questionWindow());
    dialog->setWindowTitle(ItemNames::alertTitle(question.message));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(question.message, dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    if (!question.informativeText.isEmpty()) {
        auto* informative = new QLabel(question.informativeText, dialog);
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }
    field = new QLineEdit(question.field.value_or(QString()), dialog);
    if (question.fieldSize.isValid())
        field->setFixedSize(question.fieldSize);
    else
        field->setFixedWidth(320);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    for (qsizetype i = 0; i < question.buttons.size(); ++i) {
        QPushButton* button = buttons->addButton(
            question.buttons[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        if (i == 0)
            confirm = button;
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

void FileAlertPresenter::alert(QWidget* window, const QString& message)
{
    FileQuestion question;
    question.message = message;
    question.buttons = {localized(QStringLiteral("OK"))};
    ask(window, question, {});
}

void FileAlertPresenter::ask(QWidget* window, const FileQuestion& question, Answer answer)
{
    if (question.field) {
        QLineEdit* field = nullptr;
        QPushButton* confirm = nullptr;
        QDialog* dialog = makeFieldDialog(window, question, field, confirm);
        if (confirm)
            confirm->setDefault(true);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, field, answer](int result) {
            if (answer)
                answer(result == QDialog::Accepted, field->text());
            (void)dialog;
        });
        openOn(window, dialog);
        field->setFocus();
        // Select once the dialog is up, so that showing it does not reset the selection.
        const int selection = question.fieldSelection;
        QTimer::singleShot(0, field, [field, selection] {
            if (selection >= 0)
                field->setSelection(0, selection);
        });
        return;
    }
    // Without a window of its own it is still a dialog of the window the
    // user is in: framed, centred on it (and application-modal, below).
    auto* box = new QMessageBox(window ? window : questionWindow());
    // Named by its question, as the questions with a field are.
    box->setWindowTitle(ItemNames::alertTitle(question.message));
    box->setIcon(question.critical ? QMessageBox::Critical : QMessageBox::Warning);
    showTexts(*box, question.message, question.informativeText);
    QAbstractButton* first = nullptr;
    const QStringList buttons = question.buttons.isEmpty() ? QStringList{localized(QStringLiteral("OK"))}
                                                           : question.buttons;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? (question.destructive ? QMessageBox::DestructiveRole
                                                                            : QMessageBox::AcceptRole)
                                                    : QMessageBox::RejectRole;
        QPushButton* button = box->addButton(buttons[i], role);
        if (i == 0)
            first = button;
        if (i == buttons.size() - 1 && i > 0)
            box->setEscapeButton(button);
    }
    if (auto* push = qobject_cast<QPushButton*>(first))
        box->setDefaultButton(push);
    QObject::connect(box, &QMessageBox::finished, box, [box, first, answer](int) {
        if (answer)
            answer(box->clickedButton() == first, QString());
    });
    openOn(window, box);
}

void FileAlertPresenter::chooseFolder(QWidget* window, const QString& prompt, const QString& message,
                                      std::function<void(const QUrl&)> chosen)
{
    auto* dialog = new FolderChooserDialog(window, message, {}, prompt);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
        if (result != QDialog::Accepted || !chosen)
            return;
        if (const std::optional<QUrl> folder = dialog->chosenFolder())
            chosen(*folder);
    });
    dialog->open();
}

FileAlertPresenter& FileAlertPresenter::current()
{
    static MessageBoxFileAlerts messageBox;
    FileAlertPresenter* installed = installedFileAlerts();
    return installed ? *installed : messageBox;
}

void FileAlertPresenter::install(FileAlertPresenter* presenter)
{
    installedFileAlerts() = presenter;
}
