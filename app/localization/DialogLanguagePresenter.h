#pragma once
// The real panels and alerts of the Language settings: a file dialog that
// accepts a file or a folder, window-modal message boxes, and the desktop's
// file manager for revealing and opening folders.

#include "LanguagePresenter.h"

#include <QPointer>
#include <QWidget>

class DialogLanguagePresenter : public LanguagePresenter {
public:
    // Dialogs are made modal to `window` when it is set.
    void setWindow(QWidget* window);

    std::optional<QString> chooseItem(const OpenPanel& panel) override;
    int alert(const QString& title, const QString& message, const QString& informativeText,
              const QStringList& buttons) override;
    void reveal(const QString& path) override;
    void openFolder(const QString& path) override;
    void quitApplication() override;

private:
    QPointer<QWidget> window_;
};
