#pragma once
// The shell's application-modal alerts: a message, an informative text and
// buttons added in order (the first is the default). The answer is the index
// of the button chosen; -1 when the alert was dismissed otherwise. An alert
// stays above every window of the application (the transfer panel and the
// shelf float above the rest) and is titled by what it is about: its message,
// made a title by the function the application sets at start-up (the one its
// file alerts are titled with: one line, long names shortened). Tests replace
// the presenter. Main thread only.

#include <QString>
#include <QStringList>

class QWidget;

#include <functional>
#include <optional>

struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons; // empty: the single default button
    // Called once the alert is up, with a function that closes it unanswered
    // (the answer is then -1); the function may be kept and called later, and
    // does nothing once the alert has gone.
    std::function<void(std::function<void()> close)> onShown = {};
    bool critical = false; // a critical alert instead of a warning
    // When set, a check box with this title (unchecked) below the text; its
    // state is handed to onSuppression once the alert is answered.
    QString suppressionTitle = {};
    std::function<void(bool checked)> onSuppression = {};
    bool informational = false; // a success or a plain notice: the information icon
    // The button Escape answers with, by index, in place of the usual choice.
    std::optional<qsizetype> escapeButton = {};
};

using AlertPresenter = std::function<int(const Alert& alert)>;

// Shows the alert as a QMessageBox and waits for the answer. The box is a
// dialog of the window the user is in (questionWindow()): framed by the
// window manager as one, kept above that window and centred on it.
int presentAlertModally(const Alert& alert);

// The window a question that names none belongs to: the active window of
// the application when it is a window the window manager frames (a normal
// window, a dialog or a framed panel; never a menu, tooltip, splash or a
// frameless panel), else none. A dialog
// made with it as parent is transient for it and opens centred on it.
QWidget* questionWindow();

// Keeps the dialog above the application's floating panels (the transfer
// panel and the shelf stay above other windows): a question opened while
// one is up would be covered by it, and answered unseen. Before the dialog
// is shown, or as it is being shown.
void keepAboveFloatingPanels(QWidget* dialog);
// Does so for every modal dialog of the application (alerts, questions,
// sheets, choosers, whoever made them) as it is shown. Installed once by
// the start-up.
void keepQuestionsAboveFloatingPanels();

// How a message becomes the title of its alert. Until the application sets
// one, the title is the message as it is.
using AlertTitleMaker = QString (*)(const QString& message);
void setAlertTitleMaker(AlertTitleMaker maker);
QString alertTitleOf(const QString& message);
