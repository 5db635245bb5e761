#pragma once
// The panels, alerts and desktop hand-offs of the Language settings, behind
// one small interface so that tests can answer them. The application uses
// DialogLanguagePresenter.

#include <QString>
#include <QStringList>

#include <optional>

class LanguagePresenter {
public:
    struct OpenPanel {
        QString message;
        QString prompt;               // the confirming button
        bool canChooseFiles = false;
        bool canChooseFolders = true;
        bool canCreateFolders = false;
    };

    virtual ~LanguagePresenter() = default;

    // One chosen local path, or nullopt when the user cancelled.
    virtual std::optional<QString> chooseItem(const OpenPanel& panel) = 0;
    // A modal alert titled by its subject; returns the index of the pressed
    // button (buttons in the order given; the first is the default), or -1
    // when it was dismissed.
    virtual int alert(const QString& title, const QString& message, const QString& informativeText,
                      const QStringList& buttons) = 0;
    // Shows the item in the file manager, selected.
    virtual void reveal(const QString& path) = 0;
    virtual void openFolder(const QString& path) = 0;
    // Asks the application to quit through its normal quit path.
    virtual void quitApplication() = 0;
};
