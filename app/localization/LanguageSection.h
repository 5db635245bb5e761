#pragma once
// The "Language" section of Settings (its General pane hosts it): the
// interface-language picker, the restart row while the choice differs from
// the running language, the installed packs with their Remove buttons, the
// Add / Export / Open Packs Folder buttons and the status line. It draws
// LanguageSettings and forwards every action to it; each time it is shown it
// re-reads the language list and the stored choice.

#include <QGroupBox>

class LanguageSettings;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

class LanguageSection : public QGroupBox {
    Q_OBJECT
public:
    explicit LanguageSection(LanguageSettings& settings, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildPicker();
    void rebuildPacks();
    void updateRestartRow();
    void updateMessage();

    LanguageSettings& settings_;
    QComboBox* picker_ = nullptr;
    QWidget* restartRow_ = nullptr;
    QVBoxLayout* packsLayout_ = nullptr;
    QLabel* message_ = nullptr;
};
