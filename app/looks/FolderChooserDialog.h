#pragma once
// The folder chooser every part of the program opens: the desktop's folder
// dialog (folders only) over `owner`, titled by what it asks for and opened at
// ToolWindowKit::chooserFolder(near). A path typed into its name field that
// names a folder is the folder chosen ("~" is the home folder, a relative
// path is taken from the folder shown), whatever the list beside it has
// selected: the list selects each folder the typed path passes on its way,
// and where the field did not hold the keys as the dialog saw it (another
// window took them meanwhile) one of those stays selected and the field is
// rewritten with the names of all of them, under the keys still being typed.
// So the keys are followed apart from the field: where the field names no
// folder, the path they typed counts, until the user chooses in the list
// instead. A typed path that names no folder is left to the dialog, which
// says so. GUI thread only.

#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class QLineEdit;

class FolderChooserDialog : public QFileDialog {
    Q_OBJECT
public:
    // `acceptLabel`, when given, names the confirming button.
    FolderChooserDialog(QWidget* owner, const QString& title, const QString& near = {},
                        const QString& acceptLabel = {});

    // The folder chosen, once the dialog was accepted; none before or after
    // Cancel.
    std::optional<QUrl> chosenFolder() const { return chosen_; }

    // The folder `typed` names, as the name field takes it while `shown` is
    // the folder the dialog shows; none when it names no folder.
    static std::optional<QString> typedFolder(const QString& typed, const QString& shown);

    // Runs the dialog modally; the folder chosen, or none.
    std::optional<QUrl> choose();

protected:
    void accept() override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows what the user types into the name field and chooses in the list.
    void watchField();
    // Lays the user's edit of the field (from before_ to `text`) over typed_.
    void followEdit(const QString& text);

    QPointer<QLineEdit> field_;
    QString before_;           // the field's text as the last key or click came
    QString typed_;            // the path the user typed, keys laid over keys
    bool typedCounts_ = false; // false once they chose in the list
    std::optional<QUrl> chosen_;
};
