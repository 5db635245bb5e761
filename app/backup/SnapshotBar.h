#pragma once
// The bar a pane shows above its list while its folder lies inside a backup
// snapshot: which snapshot (its date), that it is read-only and how many
// items are selected, and the two ways back out: "Restore to Original
// Place" and "Restore To…" (a folder chooser). Both copy the selected items,
// or the pane's folder when nothing is selected, through Backups::restore.
// Nothing in the bar is ever disabled. Main thread only.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class Backups;
class PaneModel;
class QLabel;
class QPushButton;

class SnapshotBar final : public QWidget {
    Q_OBJECT
public:
    // Asks for the folder to restore into; none when the user cancels.
    using FolderChooser = std::function<std::optional<QUrl>(QWidget* parent)>;

    // Restores through `backups`, or the shared service when null.
    SnapshotBar(PaneModel* pane, const QUrl& snapshot, Backups* backups = nullptr, QWidget* parent = nullptr);

    const QUrl& snapshot() const { return snapshot_; }
    // "Backup snapshot <date> · read-only · …" for the pane as it is now.
    QString title() const;
    // The selected items, or the pane's folder when none is selected.
    QList<QUrl> restoreItems() const;

    void restoreToOriginalPlace();
    void restoreToFolder();

    QLabel* titleLabel() const { return title_; }
    QPushButton* originalPlaceButton() const { return original_; }
    QPushButton* restoreToButton() const { return restoreTo_; }

    // The folder chooser of "Restore To…" (tests replace it).
    static FolderChooser& chooseFolder();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    Backups& service() const;

    QPointer<PaneModel> pane_;
    QUrl snapshot_;
    QPointer<Backups> backups_;
    QLabel* title_ = nullptr;
    QPushButton* original_ = nullptr;
    QPushButton* restoreTo_ = nullptr;
};
