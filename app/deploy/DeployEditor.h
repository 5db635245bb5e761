#pragma once
// The recipe editor: works on its own copy of a recipe; nothing reaches the
// model before "Save" (Return), which copies the name into the sync task,
// fills an empty command folder with the local folder and hands the recipe
// to onSave. "Save" is disabled while the recipe is not ready or its name
// is blank. "Cancel" (Escape) calls onCancel. Main thread only.

#include "core/deploy/DeployRecipe.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class DeployEditor final : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder under a title, starting near a path (the field's
    // folder); nothing when the user cancels.
    using FolderChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& near)>;

    DeployEditor(const DeployRecipe& recipe, std::function<void(const DeployRecipe&)> onSave,
                 std::function<void()> onCancel, QWidget* parent = nullptr);

    // The recipe as edited so far.
    const DeployRecipe& recipe() const { return recipe_; }

    // The patterns of a typed leave-out text: split at commas, spaces and
    // tabs trimmed, empty pieces dropped.
    static QStringList splitExcludes(const QString& text);
    // A new recipe: the name "Deploy", the first saved site (else a blank
    // one) and its start folder as the server folder.
    static DeployRecipe newRecipe(const QList<SFTPServer>& savedSites);

    // The open panel by default; tests replace it.
    FolderChooser chooseFolder;

    QLineEdit* nameField() const { return name_; }
    QLabel* folderLabel() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    QComboBox* serverPicker() const { return server_; }
    QLineEdit* serverFolderField() const { return serverFolder_; }
    QCheckBox* archiveToggle() const { return archive_; }
    QLineEdit* excludesField() const { return excludes_; }
    QLineEdit* beforeField() const { return before_; }
    QLineEdit* afterField() const { return after_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    void fillServers();
    void update();

    DeployRecipe recipe_;
    std::function<void(const DeployRecipe&)> onSave_;
    std::function<void()> onCancel_;
    QList<SFTPServer> pickerSites_;

    QLineEdit* name_ = nullptr;
    QLabel* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QComboBox* server_ = nullptr;
    QLineEdit* serverFolder_ = nullptr;
    QCheckBox* archive_ = nullptr;
    QLineEdit* excludes_ = nullptr;
    QLineEdit* before_ = nullptr;
    QLineEdit* after_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
