#pragma once
// The Workspaces window: the saved workspaces of the library, one row each
// (split symbol, name, the panes' tab names, the date saved), and a bar to
// save the current window, delete the selected workspace, or open it in the
// front window (Open, Return, double click) or in a new one. Deleting asks
// nothing; a failed delete keeps the list as it is.
//
// Main thread only.

#include "core/workspace/WorkspaceSnapshot.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QLabel;
class WorkspaceLibrary;

class WorkspacesView final : public QWidget {
    Q_OBJECT
public:
    using OpenHandler = std::function<void(const WorkspaceSnapshot& snapshot, bool newWindow)>;

    WorkspacesView(WorkspaceLibrary& library, OpenHandler open, std::function<void()> saveCurrent,
                   QWidget* parent = nullptr);

    // The workspace whose id is selected, while it is still in the library.
    std::optional<WorkspaceSnapshot> selectedWorkspace() const;
    const std::optional<QUuid>& selection() const { return selection_; }
    void setSelection(const std::optional<QUuid>& id);

    void openSelected(bool newWindow);
    // Deletes the selected workspace from the library's store.
    void deleteSelected();

    // The row's second line: the tab names of the panes shown, pane by pane,
    // and the number of server tabs among them.
    static QString subtitle(const WorkspaceSnapshot& snapshot);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reload();
    void updateButtons();

    WorkspaceLibrary& library_;
    OpenHandler open_;
    std::function<void()> saveCurrent_;
    std::optional<QUuid> selection_;
    bool reloading_ = false;

    QListWidget* list_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* openNewButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
};
