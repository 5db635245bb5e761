#pragma once
// The "Backup" tool window: the tab "Backups" with one row per task (its
// folders and disk, its status line, the orange offer of old snapshots,
// a progress indicator while it runs, "Back Up Now" and a menu with
// "Edit…", "Snapshots…", "Show in File Manager" and "Delete Backup Task"),
// "New Backup…" below, and the tab "Activity" with the logged backup runs.
// One sheet at a time over the window, named "edit-" or "snapshots-" and
// the task's id: the task editor or the snapshot list. Requests from
// outside (a task to open, a proposed task to edit) are taken from the
// service, cleared there and answered on a later turn. The rows follow the
// disk: each task's folder (or, while it is missing, the nearest of
// "Vorel Backups" and the destination) is watched, and a snapshot or task
// folder that comes or goes, by any program, redraws the rows shortly
// after. Main thread only.

#include "app/backup/Backups.h"
#include "app/looks/ToolWindowKit.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ActivityLog;
class FolderWatcher;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolButton;

class BackupView final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { tasks, activity };
    enum class SheetKind { edit, snapshots };
    // Shows a folder in an explorer window (the snapshot list's "Open").
    using OpenFolder = std::function<void(const QUrl& folder)>;
    // Shows a folder in the desktop's file manager.
    using ShowFolder = std::function<void(const QUrl& folder)>;

    // How long the rows wait after a change on the disk, so that a burst redraws once.
    static constexpr std::chrono::milliseconds diskSettle{100};

    BackupView(Backups& model, OpenFolder openFolder, ActivityLog* log = nullptr, QWidget* parent = nullptr);
    ~BackupView() override;

    // Registers the maker of the "backups" tool window.
    static void install(OpenFolder openFolder);

    // A new task as "New Backup…" makes it (not stored).
    static BackupTask newTask();
    // "3 folders → ~/Backups".
    static QString routeText(const BackupTask& task);
    // The row's status line, read from the disk and the scheduler now.
    QString statusText(const BackupTask& task) const;

    Tab tab() const;
    void setTab(Tab tab);
    QString sheetID() const { return sheetID_; }
    QDialog* sheet() const { return sheet_; }
    void showSheet(SheetKind kind, const BackupTask& task);
    void closeSheet();

    QTabBar* tabPicker() const { return tabs_; }
    QPushButton* newBackupButton() const { return newBackup_; }
    QLabel* emptyText() const { return empty_; }
    QWidget* activityView() const { return activity_; }
    // The row widgets, in list order. Inside a row: the labels "name",
    // "route", "status", the button "offer", the indicator "busy", the
    // button "backUpNow" and the menu button "menu".
    QList<QWidget*> rows() const;

    // How "Show in File Manager" shows a task's folder (tests replace it).
    ShowFolder showFolder;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* makeRow(const BackupTask& task);
    void takeRequests();
    void watchFolders();

    QPointer<Backups> model_;
    OpenFolder openFolder_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* empty_ = nullptr;
    ToolWindowKit::RowList rowList_;
    QPushButton* newBackup_ = nullptr;
    QWidget* activity_ = nullptr;
    QPointer<QDialog> sheet_;
    QString sheetID_;
    std::vector<std::unique_ptr<FolderWatcher>> watchers_;
    QTimer* diskChanged_ = nullptr;
};
