#pragma once
// A file alert presenter that keeps what it was asked to show.

#include "app/fileops/FileAlertPresenter.h"

#include <QList>
#include <QString>

#include <utility>

struct RecordingAlerts : FileAlertPresenter {
    void alert(const QString& message, const QString& informativeText) override
    {
        alerts.append({message, informativeText});
    }
    QList<std::pair<QString, QString>> alerts;
};
