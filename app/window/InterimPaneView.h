#pragma once
// A plain view of one pane until the explorer window exists: the folder's
// path, Back, Forward and Up, a switch for hidden files, the filter field,
// the items in the details table and a status line (how many items, the
// folder's size, the git branch, the listing's error). Double-clicking an
// item opens it; a name edited in place is renamed; a right-click on items or
// on the background shows the window's context menu and performs the choice
// with the same items. It draws the pane and forwards what the user does.

#include "filelist/FileTableView.h"

#include <QPointer>
#include <QWidget>

struct FileMenuAction;
struct FileItem;
class PaneModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class RuduzovaModel;

class InterimPaneView : public QWidget {
    Q_OBJECT
public:
    explicit InterimPaneView(PaneModel* pane, QWidget* parent = nullptr);

    FileTableView* table() const { return table_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* statusLine() const { return status_; }
    QLabel* pathLine() const { return path_; }

    // The status line's text for the pane as it is now.
    static QString statusText(const PaneModel& pane);

    // Shows the window's context menus in the table and hands the chosen
    // commands to the window for pane `paneIndex`.
    void attachWindow(RuduzovaModel* window, int paneIndex);

private:
    void showLocation();
    void showStatus();
    // The file commands the interim view carries out itself: the rename typed
    // in place; the others go to the attached window.
    void perform(const FileMenuAction& action, const QList<FileItem>& items);
    FileTableView::Callbacks callbacks();

    QPointer<PaneModel> pane_;
    QPointer<RuduzovaModel> window_;
    int paneIndex_ = 0;
    QLabel* path_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* up_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QLineEdit* filter_ = nullptr;
    FileTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
};
