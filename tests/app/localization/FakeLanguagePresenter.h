#pragma once
// Answers the Language settings' panels and alerts from a script and records
// what was asked.

#include "app/localization/LanguagePresenter.h"

#include <QList>

class FakeLanguagePresenter : public LanguagePresenter {
public:
    std::optional<QString> chosenItem;  // the next open panel's answer
    int pressedButton = 0;              // the next alert's answer

    QList<OpenPanel> panels;
    QStringList alerts;                 // message texts
    QStringList alertTitles;
    QStringList alertButtons;
    QStringList revealed;
    QStringList opened;
    int quitRequests = 0;

    std::optional<QString> chooseItem(const OpenPanel& panel) override
    {
        panels << panel;
        return chosenItem;
    }

    int alert(const QString& title, const QString& message, const QString& informativeText,
              const QStringList& buttons) override
    {
        alertTitles << title;
        alerts << message + u'\n' + informativeText;
        alertButtons = buttons;
        return pressedButton;
    }

    void reveal(const QString& path) override { revealed << path; }
    void openFolder(const QString& path) override { opened << path; }
    void quitApplication() override { ++quitRequests; }
};
