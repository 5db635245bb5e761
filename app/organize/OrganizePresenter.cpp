/*
 * Supplies the alert and file panels as replaceable functions held in one shared object. Callers
 * go through shared() at the time of use, so a function swapped in there takes effect on the next
 * call, and reset() puts the standard dialogs back.
 */
#include "OrganizePresenter.h"

#include "app/localization/Localization.h"
#include "app/fileops/ItemNames.h"
#include "app/looks/ToolWindowKit.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

OrganizePresenter& OrganizePresenter::shared()
{
    static OrganizePresenter presenter = defaults();
    return presenter;
}

void OrganizePresenter::reset()
{
    // Assigns into the shared object instead of making another, so references obtained earlier
    // stay valid.
    shared() = defaults();
}

OrganizePresenter OrganizePresenter::defaults()
{
    OrganizePresenter presenter;
    presenter.alert = [](QWidget* window, const Alert& alert) {
        QMessageBox box(window);
        box.setWindowTitle(ItemNames::alertTitle(alert.message));
        box.setIcon(alert.critical ? QMessageBox::Critical : QMessageBox::Warning);
        box.setText(alert.message);
        box.setInformativeText(alert.informativeText);
        box.setTextFormat(Qt::PlainText);
        QList<QPushButton*> buttons;
        const QStringList titles = alert.buttons.isEmpty() ? QStringList{localized(u"OK"_s)} : alert.buttons;
        // The first title becomes the accepting and default button and the later ones get the
        // reject role. The order of the titles therefore decides what Return does.
        for (const QString& title : titles)
            buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        box.setDefaultButton(buttons.first());
        box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
        // The answer is the position in the title list. If no button was clicked the pointer is
        // null, which is not in the list, so the result is -1.
        return int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    };
    presenter.chooseFolder = ToolWindowKit::askForFolder;
    presenter.saveFile = [](QWidget* window, const QString& proposedName) -> std::optional<QString> {
        const QString file = QFileDialog::getSaveFileName(window, QString(), QDir::home().filePath(proposedName));
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    };
    presenter.openFile = [](QWidget* window, const QStringList& extensions) -> std::optional<QString> {
        QStringList patterns;
        // The extensions become one filter: "json" and "txt" give "(*.json *.txt)".
        for (const QString& extension : extensions)
            patterns.append(u"*."_s + extension);
        const QString file = QFileDialog::getOpenFileName(window, QString(), QDir::homePath(),
                                                          u"(%1)"_s.arg(patterns.join(u' ')));
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    };
    return presenter;
}
