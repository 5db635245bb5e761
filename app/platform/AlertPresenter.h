#pragma once
// The shell's application-modal alerts: a message, an informative text and
// buttons added in order (the first is the default). The answer is the index
// of the button chosen; -1 when the alert was dismissed otherwise. Tests
// replace the presenter. Main thread only.

#include <QString>
#include <QStringList>

#include <functional>

struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons; // empty: the single default button
};

using AlertPresenter = std::function<int(const Alert& alert)>;

// Shows the alert as a QMessageBox and waits for the answer.
int presentAlertModally(const Alert& alert);
