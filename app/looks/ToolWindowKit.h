#pragma once
// The pieces the task windows (backups, folder syncs, organize rules,
// deploys) are built of: plain text lines, the centred line of an empty
// list, the scrolling list of task rows with its spacing, a row's frame,
// busy indicator and menu button, the folder question of their editors and
// the closing of the one sheet such a window shows. No model: each window
// fills the pieces from its own. Main thread only.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>

class MiddleElidedLabel;
class QDialog;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QUuid;
class QVBoxLayout;
class QWidget;

namespace ToolWindowKit {

// Paints the widget's window text in the colour.
void setTextColor(QWidget* widget, const QColor& color);
// A plain-text label in the font, its text in the colour when that is valid.
QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A name in one line (a task's, a rule's): like `line`, but shortened in the
// middle to the width it gets and whole in its tooltip, so a long name never
// pushes the row's buttons out of sight.
MiddleElidedLabel* nameLine(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A heading's sentence that names something ("“%@” would act on 3 items"),
// for a label `width` wide: the label wraps at blanks, and the name, on one
// line and shortened in the middle where it would not fit a line of its
// own, is put into the sentence by `sentence`; the whole sentence is the
// tooltip then.
void setNamingText(QLabel* label, int width, const QString& name,
                   const std::function<QString(const QString& name)>& sentence);
// "emptyText": the wrapping, centred 13-pixel line shown in place of an
// empty list, in the colour when that is valid.
QLabel* emptyText(const QString& text, const QColor& color, QWidget* parent);

// The rows of a window, top down in a scroll area that never scrolls
// sideways; a stretch below the last keeps them at the top.
struct RowList {
    QScrollArea* scroll = nullptr;
    QWidget* list = nullptr; // the parent of every row
    QVBoxLayout* layout = nullptr;

    // 8 pixels left and right of the rows, `verticalMargin` above and below.
    static RowList make(QWidget* parent, int verticalMargin);
    // The row widgets, in list order.
    QList<QWidget*> rows() const;
    // Takes every row out of the list at once and deletes it on a later
    // turn: a row's own button or menu may be what asked.
    void clear() const;
    // Puts the row below the last one.
    void append(QWidget* row) const;
    // The rows `make` makes of the items, in place of the ones shown; the
    // list hidden and `emptyText` shown when there are none.
    template <typename Item, typename Make>
    void refill(const QList<Item>& items, QWidget* emptyText, Make make) const
    {
        clear();
        for (const Item& item : items)
            append(make(item));
        emptyText->setVisible(items.isEmpty());
        scroll->setVisible(!items.isEmpty());
    }
};

// One task row: "row-" and the task's id, its parts side by side 10 apart
// with 4 pixels above and below.
struct Row {
    QWidget* widget = nullptr;
    QHBoxLayout* line = nullptr;
};
Row row(QWidget* list, const QUuid& id);

// "busy": the running indicator of a row, `width` wide and 6 high.
QWidget* busyIndicator(int width, QWidget* parent);
// A flat button showing the ellipsis symbol that opens its menu at once;
// the caller gives it the menu.
QToolButton* menuButton(const QString& objectName, QWidget* parent);

// Where a chooser opens: the folder `near` names, else the nearest folder
// above it that exists (for a file, its folder); the home folder when `near`
// is empty or nothing of it exists. Never the program's working folder.
QString chooserFolder(const QString& near);

// A folder chosen in the folder chooser (FolderChooserDialog) over `owner`,
// titled `title` and opened at chooserFolder(near); nothing when the user
// cancels.
// What the task editors ask with by default.
std::optional<QString> askForFolder(QWidget* owner, const QString& title, const QString& near);

// Hides the sheet and deletes it on a later turn (it may be what asked);
// the pointer is cleared first.
void dismissSheet(QPointer<QDialog>& sheet);

} // namespace ToolWindowKit
