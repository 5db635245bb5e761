#include "AlertPresenter.h"

#include "app/localization/Localization.h"

#include <QMessageBox>
#include <QPushButton>

int presentAlertModally(const Alert& alert)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    if (alert.buttons.isEmpty()) {
        buttons.append(box.addButton(localized(QStringLiteral("OK")), QMessageBox::AcceptRole));
    } else {
        for (const QString& title : alert.buttons)
            buttons.append(box.addButton(title, QMessageBox::ActionRole));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}
