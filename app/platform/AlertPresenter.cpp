#include "AlertPresenter.h"

#include "app/localization/Localization.h"
#include "app/platform/X11WindowHints.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

AlertTitleMaker titleMaker = nullptr;

// Puts every modal dialog above the floating panels as it is shown.
class QuestionStacking final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->windowModality() == Qt::NonModal)
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Dialog || type == Qt::Sheet)
            keepAboveFloatingPanels(widget);
        return false;
    }
};

} // namespace

void keepAboveFloatingPanels(QWidget* dialog)
{
    if (dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    if (!dialog->testAttribute(Qt::WA_WState_Created)) {
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        return;
    }
    // Its native window exists already (it is being shown): the state goes
    // to that window, before the window manager maps it. Changing the
    // widget's flags now would make the window anew.
    X11WindowHints::keepAbove(dialog);
}

void keepQuestionsAboveFloatingPanels()
{
    static QPointer<QuestionStacking> stacking; // goes with the application
    if (stacking || !qApp)
        return;
    stacking = new QuestionStacking(qApp);
    qApp->installEventFilter(stacking);
}

void setAlertTitleMaker(AlertTitleMaker maker)
{
    titleMaker = maker;
}

QString alertTitleOf(const QString& message)
{
    return titleMaker ? titleMaker(message) : message;
}

QWidget* questionWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active->windowFlags().testFlag(Qt::FramelessWindowHint))
        return nullptr;
    switch (active->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return active;
    default:
        return nullptr;
    }
}

int presentAlertModally(const Alert& alert)
{
    // Made on the heap as a dialog of its window: should that window go
    // while the question is up, the question goes with it (unanswered).
    const QPointer<QMessageBox> made = new QMessageBox(questionWindow());
    QMessageBox& box = *made;
    // Named by its subject, as the other dialogs are. Without a title the
    // window's WM_NAME is empty, and programs that find windows by name
    // (window lists, xdotool, screenshot tools) pass it by.
    const QString title = alertTitleOf(alert.message);
    box.setWindowTitle(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
    box.setIcon(alert.critical        ? QMessageBox::Critical
                : alert.informational ? QMessageBox::Information
                                      : QMessageBox::Warning);
    if (!alert.suppressionTitle.isEmpty())
        box.setCheckBox(new QCheckBox(alert.suppressionTitle, &box));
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
    // Escape answers with the button that declines: the one titled Cancel,
    // else the second of two ("Not Now", "Later"). With more choices and no
    // Cancel it does nothing, as none of them is safe to pick unseen.
    const qsizetype cancel = alert.buttons.indexOf(localized(QStringLiteral("Cancel")));
    if (alert.escapeButton && *alert.escapeButton >= 0 && *alert.escapeButton < buttons.size())
        box.setEscapeButton(buttons.at(*alert.escapeButton));
    else if (cancel >= 0)
        box.setEscapeButton(buttons.at(cancel));
    else if (buttons.size() == 2)
        box.setEscapeButton(buttons.at(1));
    keepAboveFloatingPanels(&box);
    X11WindowHints::useScreenColormap(&box);
    QTimer::singleShot(0, &box, [&box, &alert] {
        box.raise();
        box.activateWindow();
        if (alert.onShown)
            alert.onShown([shown = QPointer<QMessageBox>(&box)] {
                if (shown)
                    shown->done(-1);
            });
    });
    box.exec();
    if (!made)
        return -1;
    if (alert.onSuppression && box.checkBox())
        alert.onSuppression(box.checkBox()->isChecked());
    const int answer = int(buttons.indexOf(box.clickedButton()));
    delete made.data();
    return answer;
}
