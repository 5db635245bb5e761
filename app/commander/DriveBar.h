#pragma once
// The top row of a commander panel, 22 pixels high: a menu labelled
// "[-name-]" with the name of the volume holding the panel's folder, which
// lists the mounted drives, "/" and "Home"; the volume's free space ("N k
// free", or "N k of T k free" where the total is known and the folder is not
// on a network share); a "\" button to the root folder and a ".." button to
// the parent. It acts on its own pane and never changes the active side.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class PaneModel;
class QLabel;
class QMenu;
class QToolButton;

class DriveBar : public QWidget {
    Q_OBJECT
public:
    explicit DriveBar(PaneModel* pane, QWidget* parent = nullptr);

    // The mount point of the network share holding the folder, else the
    // folder's own mount point, else "/".
    static QUrl volumeRoot(const QUrl& folder);
    // The name the drive menu shows for a volume: the drive list's name for
    // it, else the last part of its path; "/" is the root file system's label.
    static QString volumeName(const QUrl& volume);
    // "[-" name "-]".
    static QString driveLabel(const QUrl& folder);
    // Empty without a free count; whole kilobytes, truncated.
    static QString freeSpaceText(std::optional<qint64> freeBytes, std::optional<qint64> totalBytes, bool onShare);
    // The same for the pane's folder, from the pane's free space.
    QString freeSpaceText() const;

    // Fills the menu with the drives of now, a separator and "Home"; the
    // drive menu is filled this way each time it opens.
    void fillDriveMenu(QMenu* menu);

    QToolButton* driveButton() const { return drive_; }
    QLabel* freeSpaceLabel() const { return free_; }
    QToolButton* rootButton() const { return root_; }
    QToolButton* parentButton() const { return up_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void navigate(const QUrl& to);

    QPointer<PaneModel> pane_;
    QToolButton* drive_ = nullptr;
    QLabel* free_ = nullptr;
    QToolButton* root_ = nullptr;
    QToolButton* up_ = nullptr;
};
