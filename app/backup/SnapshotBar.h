#pragma once
// The bar a pane shows above its list while its folder lies inside a backup
// snapshot: which snapshot (its date), that it is read-only and how many
// items are selected, and the two ways back out: "Restore to Original
// Place" and "Restore To…" (a folder chooser). Both copy the selected items,
// or the pane's folder when nothing is selected (the service asks first),
// through Backups::restore. Once a restore has ended, a line under the row
// names the places it wrote, with "Show", which shows them selected in this
// pane. Nothing in the bar is ever disabled. Where the row is too narrow
// for the whole title beside the buttons, the buttons go to a line of their
// own (one above the other where they do not fit side by side) and the
// title wraps, so every part shows inside the bar; a title longer than its
// lines is shortened in the middle with the whole on hover. Main thread only.

#include "Backups.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PaneModel;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class WrappedLinesLabel;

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

    WrappedLinesLabel* titleLabel() const { return title_; }
    QPushButton* originalPlaceButton() const { return original_; }
    QPushButton* restoreToButton() const { return restoreTo_; }
    // The line of the last restore that ended, and its "Show" (hidden before).
    WrappedLinesLabel* restoredLabel() const { return restored_; }
    QPushButton* showButton() const { return show_; }
    // What the last restore wrote.
    const QList<QUrl>& written() const { return written_; }
    // Shows what the last restore wrote, selected, in the pane: the folder
    // that holds them all, with them (or the folders leading to them) selected.
    void showWritten();

    // The folder chooser of "Restore To…" (tests replace it).
    static FolderChooser& chooseFolder();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Puts the buttons beside the title or on a line of their own, as the
    // width allows.
    void arrange();
    void restoreInto(const QList<QUrl>& items, const std::optional<QUrl>& destination);
    void restoreEnded(const Backups::RestoreOutcome& outcome);
    Backups& service() const;

    QPointer<PaneModel> pane_;
    QUrl snapshot_;
    QPointer<Backups> backups_;
    WrappedLinesLabel* title_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QHBoxLayout* buttonsRow_ = nullptr;
    QWidget* buttons_ = nullptr;
    QBoxLayout* buttonsLayout_ = nullptr;
    QPushButton* original_ = nullptr;
    QPushButton* restoreTo_ = nullptr;
    QWidget* result_ = nullptr;
    WrappedLinesLabel* restored_ = nullptr;
    QPushButton* show_ = nullptr;
    QList<QUrl> written_;
};
