#pragma once
// The Folder Sync window: the sync tasks, one row each (name, route, last
// run and, when items of it failed, why; after a run that found nothing left
// to do, a line that says so; a progress indicator while it runs, "Waiting for you" while an
// unattended run is held, "Check and Sync…" and a menu with "Edit…", the
// archive actions and "Delete"), "New Sync…" below, and an Activity tab
// with the log of sync runs. It changes nothing itself: it calls the
// folder-sync service and shows one sheet at a time over the window, the
// task editor or the check sheet, known as "edit-" or "check-" and the
// task's id; a sheet with another id replaces the one shown.
//
// Requests from elsewhere arrive as the service's pendingCheck and
// pendingNew: the window takes one of them (a check first) when it is
// shown and on each later change of either, clears it, and opens its sheet
// on a later turn of the event loop.
//
// Main thread only.

#include "app/looks/ToolWindowKit.h"
#include "app/sync/FolderSync.h"
#include "app/sync/SyncArchiveActions.h"
#include "app/sync/SyncEditor.h"

#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class ActivityLog;
class ActivityLogView;
class QAbstractButton;
class QButtonGroup;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

class FolderSyncView final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { tasks, activity };

    struct Sheet {
        enum class Kind { edit, check };
        Kind kind = Kind::edit;
        SyncTask task{};
        std::optional<QSet<QString>> only{}; // a check limited to these paths; no part of the identity
        // "edit-" or "check-" and the task's id (upper-case UUID).
        QString id() const;
    };

    static constexpr QSize windowSize{720, 460};

    FolderSyncView(FolderSync& model, ActivityLog& log, QWidget* parent = nullptr);
    ~FolderSyncView() override;

    // Registers the maker of the "folder-sync" tool window over the shared
    // service and the shared activity log.
    static void install();

    Tab tab() const { return tab_; }
    void setTab(Tab tab);

    // The sheet shown, or none; setting one with another id replaces it.
    const std::optional<Sheet>& sheet() const { return sheet_; }
    QDialog* sheetDialog() const { return sheetDialog_; }
    void setSheet(const std::optional<Sheet>& sheet);

    // Takes one pending request of the service (a check before a new task).
    void takePending();
    // Opens the check of the record's task limited to its failed paths.
    void retryFailed(const ActivityRecord& run);

    void showArchive(const SyncTask& task);
    void emptyOldArchives(const SyncTask& task);

    // How the archive actions and the editor reach the user; tests replace them.
    SyncArchiveActions::Services archiveServices;
    SyncEditor::FolderChooser chooseFolder;

    QAbstractButton* tabButton(Tab tab) const;
    QPushButton* newSyncButton() const { return newSync_; }
    QLabel* emptyText() const { return empty_; }
    ActivityLogView* activityView() const { return activity_; }
    // The row widgets, in task order; each is named "row-" and the task's id.
    QList<QWidget*> rows() const;
    // Inside a row: "name", "route", "lastRun", "busy", "waiting", "check",
    // "menu" (the ones not shown are absent).
    template <typename T>
    static T* rowPart(QWidget* row, const char* name)
    {
        return row->findChild<T*>(QString::fromLatin1(name));
    }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* makeRow(const SyncTask& task);
    // Under a last run with failures: why they failed, from the task's newest logged run.
    QLabel* failuresLine(const SyncTask& task, QWidget* row) const;
    void closeSheetDialog();
    void openSheetDialog(const Sheet& sheet);

    QPointer<FolderSync> model_;
    ActivityLog& log_;
    Tab tab_ = Tab::tasks;
    std::optional<Sheet> sheet_;
    QPointer<QDialog> sheetDialog_;
    bool shownOnce_ = false;

    QButtonGroup* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* tasksPage_ = nullptr;
    QLabel* empty_ = nullptr;
    ToolWindowKit::RowList rowList_;
    QPushButton* newSync_ = nullptr;
    ActivityLogView* activity_ = nullptr;
};
