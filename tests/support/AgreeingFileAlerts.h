#pragma once
// The file operations' alerts and questions for interface tests where a
// command that asks must go ahead: every question is answered with its
// first button (its field as it starts), and what was said is kept.
// Install it with FileAlertPresenter::install and put nullptr back.

#include "app/fileops/FileAlertPresenter.h"

#include <QString>
#include <QStringList>

class AgreeingFileAlerts final : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString&) override { alerts << message; }
    void alert(QWidget*, const QString& message) override { alerts << message; }
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        asked << question.message + QStringLiteral(" | ") + question.informativeText;
        if (answer)
            answer(true, question.field.value_or(QString()));
    }

    // Each alert's message, with or without a window.
    QStringList alerts;
    // Each question's message and informative text, joined by " | ".
    QStringList asked;
};
