#pragma once
// The Settings window's content: three tabs ("General", "Appearance",
// "Search") of titled groups over a SettingsModel, 600 by 560. Switches on
// plain user defaults write at once; the index scope is staged in the model
// and applied together. While shown, the model's health loop runs; hidden,
// any shortcut recording ends. Escape closes the window. Main thread only.

#include <QGroupBox>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppCoordinator;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class SettingsModel;
class DefaultProgramsSection;

// A looked-up text with a symbol.
struct LocalizedLabel {
    QIcon icon;
    QString text;
};
LocalizedLabel localizedLabel(const QString& key, const QString& symbol);

// A titled group: the title above a box of rows.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* rows() const { return rows_; }
    void addRow(QWidget* row);

private:
    QVBoxLayout* rows_;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `fileManagerChanged` runs after the default file manager switch wrote
    // the new choice.
    SettingsView(SettingsModel* model, std::function<void()> fileManagerChanged = {}, QWidget* parent = nullptr);

    SettingsModel* model() const { return model_; }
    QTabWidget* tabs() const { return tabs_; }

    // Named parts, for tests.
    QLabel* shortcutText() const { return shortcutText_; }
    QPushButton* changeButton() const { return changeButton_; }
    QLabel* hotkeyErrorLabel() const { return hotkeyError_; }
    QComboBox* familyPicker() const { return family_; }
    QComboBox* lookPicker() const { return look_; }
    QPushButton* wholeDiskButton() const { return wholeDisk_; }
    QPushButton* rebuildButton() const { return rebuild_; }
    QPushButton* applyButton() const { return apply_; }
    DefaultProgramsSection* defaultPrograms() const { return programs_; }

    static QString indexStateText(const struct IndexHealth& health);

    // The zsh line a terminal tab follows the folder with, and the bash one.
    static const QString& zshLine();
    static const QString& bashLine();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePage(const QList<QWidget*>& groups);
    QWidget* quickBarGroup();
    QWidget* terminalGroup();
    QWidget* gitGroup();
    QWidget* activityGroup();
    QWidget* layoutGroup();
    QWidget* styleGroup();
    QWidget* sidebarGroup();
    QWidget* indexStatusGroup();
    QWidget* indexScopeGroup();
    void refresh();
    void showExcludes(const QList<QUrl>& folders);
    void refreshLooks();

    SettingsModel* model_;
    QTabWidget* tabs_ = nullptr;
    // Quick bar
    QCheckBox* quickBarSwitch_ = nullptr;
    QWidget* shortcutBlock_ = nullptr;
    QLabel* shortcutText_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    QWidget* conflictBlock_ = nullptr;
    QLabel* conflictText_ = nullptr;
    QLabel* hotkeyError_ = nullptr;
    // Appearance
    QComboBox* layoutPicker_ = nullptr;
    QComboBox* family_ = nullptr;
    QComboBox* look_ = nullptr;
    // Search
    QLabel* stateValue_ = nullptr;
    QLabel* itemsValue_ = nullptr;
    QLabel* rootPath_ = nullptr;
    QPushButton* wholeDisk_ = nullptr;
    QWidget* excludeRows_ = nullptr;
    // The folders the rows show, so that a refresh that leaves them as they
    // are keeps the rows and the keyboard's place among them.
    std::optional<QList<QUrl>> shownExcludes_;
    QCheckBox* cloudDrive_ = nullptr;
    QLabel* wholeDiskNote_ = nullptr;
    QPushButton* rebuild_ = nullptr;
    QPushButton* apply_ = nullptr;
    DefaultProgramsSection* programs_ = nullptr;
    std::function<void()> fileManagerChanged_;
};

// "Default programs": the chosen program of each extension, sorted, with
// Remove, and Add… (an extension, then a desktop entry).
class DefaultProgramsSection : public SettingsGroup {
    Q_OBJECT
public:
    explicit DefaultProgramsSection(QWidget* parent = nullptr);

    // The Add… dialog: asks for the extension, then for the program.
    void addProgram();
    void reload();
    // The rows' extensions as shown (".pdf"); the empty text when none.
    QStringList shownExtensions() const;
    bool showsNoneYet() const;
    void removeExtension(const QString& extension);

    // The extension prompt; none when cancelled. Tests replace it.
    static inline std::function<std::optional<QString>()> askExtension;

private:
    QVBoxLayout* list_ = nullptr;
    QLabel* noneYet_ = nullptr;
    QStringList shown_;
};
