#pragma once
// The alerts and panels of the organize-rules window and its editor, in one
// place that tests replace: a modal alert answering the index of the button
// chosen (-1 when dismissed otherwise), the folder chooser, the save panel
// and the open panel (paths, none when cancelled). The defaults show
// window-modal message boxes and file dialogs. Main thread only.

#include "app/platform/AlertPresenter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

struct OrganizePresenter {
    std::function<int(QWidget* window, const Alert& alert)> alert{};
    // A folder that may be made in the panel, asked for under a title and
    // starting near a path (the row's folder).
    std::function<std::optional<QString>(QWidget* window, const QString& title, const QString& near)> chooseFolder{};
    // Proposes the name; answers the chosen file's path.
    std::function<std::optional<QString>(QWidget* window, const QString& proposedName)> saveFile{};
    // Offers files with one of the extensions (without dots).
    std::function<std::optional<QString>(QWidget* window, const QStringList& extensions)> openFile{};

    // The one in use; made with the defaults.
    static OrganizePresenter& shared();
    // Puts the defaults back.
    static void reset();
    static OrganizePresenter defaults();
};
