#pragma once
// One file panel of the two-panel layout: the active tab of one side shown
// as a keyboard-driven list under its drive bar, title line, lost-share
// banner and sorting header, with a status line of sizes and counts.
//
// The panel keeps a cursor (the URL of the row under the cursor bar: the
// parent row ".." or an item), publishes it to the window model's
// panelCursors (none for the parent row) and keeps it on a row when the
// listing changes: on its item while listed, else on the item that replaced
// it (a new name), else on the first row. Marks are the pane's selection,
// written back whole, and only the user sets them; the parent row is never
// marked. Keys come through a KeyCatcher: cursor moves,
// marking, opening, the function keys (handed to the window model), marking
// all, none or the inverse, back and forward, swapping the panels, the
// cursor row's menu (Shift+F10 and the Menu key) and
// type-ahead (a prefix typed within a second of the last character jumps to
// the first item whose name starts with it). Refused actions beep.
//
// Rows, their index and the status line are worked out once per listing and
// selection; only the rows in view are drawn. Main thread only.

#include "core/filemodel/FileItem.h"
#include "core/filemodel/FileSort.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class CommanderColumnHeader;
class CommanderRowList;
class CommanderStatusLine;
class CommanderTitleLine;
class DriveBar;
class KeyCatcher;
class PaneModel;
class QKeyEvent;
class QMenu;
class QMimeData;
class RuduzovaModel;

class CommanderPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 20;
    // The clock type-ahead judges its one-second window by; tests replace it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static Clock& clock();

    CommanderPanel(RuduzovaModel* model, PaneModel* pane, int paneIndex, std::function<void(int)> focus,
                   QWidget* parent = nullptr);
    ~CommanderPanel() override;

    RuduzovaModel* model() const { return model_; }
    PaneModel* pane() const { return pane_; }
    int paneIndex() const { return paneIndex_; }
    bool isActive() const;

    // -- Rows and cursor
    // The folder above the pane's folder; none at "/".
    std::optional<QUrl> parentURL() const;
    // The parent row (when there is one), then every item in listed order.
    const QList<QUrl>& rows() const;
    // The row's index; none when the URL is no row.
    std::optional<qsizetype> rowIndex(const QUrl& url) const;
    // The item of a row; none for the parent row or a URL of no item.
    const FileItem* item(const QUrl& url) const;
    bool isMarked(const QUrl& url) const;
    std::optional<QUrl> cursor() const { return cursor_; }
    // Moves the cursor (publishing it and scrolling it into view).
    void setCursor(const std::optional<QUrl>& cursor);
    void placeCursorOnAppear();
    void publishCursor();
    void keepCursorInRows();

    int visibleRows() const { return visibleRows_; }
    // max(h / rowHeight, 1) for a list area h pixels high.
    static int visibleRowsFor(int height);
    void listHeightChanged(int height);

    // -- Texts
    // A folder's name in brackets, ".." for the parent row.
    static QString nameText(const FileItem* item);
    static QString extensionText(const FileItem* item);
    static QString sizeText(const FileItem* item);
    static QString dateText(const FileItem* item);
    // Files (everything but folders) with their byte sum, and folders.
    struct Counts {
        qint64 files = 0;
        qint64 folders = 0;
        qint64 bytes = 0;
        static Counts of(const QList<FileItem>& items);
        void add(const FileItem& item);
    };
    // "s / S in f / F file(s), d / D dir(s)", sizes in kilobytes rounded up.
    static QString statusText(const Counts& listed, const Counts& marked);
    static QString statusText(const QList<FileItem>& items, const QList<FileItem>& marked);
    static QString kilobytes(qint64 bytes);
    QString statusText() const;
    QString title() const;

    // -- Commands
    bool handleKey(QKeyEvent* event);
    void moveCursor(qsizetype by, bool marking);
    void toggleMark(const QUrl& url);
    void openCursorRow();
    void goUp();
    bool typeAhead(const QString& text, Qt::KeyboardModifiers modifiers);
    QString quickSearch() const { return quickSearch_; }
    void sort(FileSort::Key key, bool isCurrent);
    void goHome();
    void rowTapped(const QUrl& url, Qt::KeyboardModifiers modifiers);
    // Makes this side the active, focused one (a click outside the rows).
    void focusSelf();
    // The row's context menu (none for the parent row); the caller pops it up.
    QMenu* rowMenu(const QUrl& url, QWidget* parent);
    // The cursor row's menu under the row (Shift+F10, the Menu key); a beep
    // where the cursor row has none.
    void showCursorMenu();
    // Drops: a row takes files only when it is a folder. The modifiers held
    // at the drop choose copy or move (FileDrop's rule).
    bool dropOnRow(const QMimeData* data, const QUrl& row, Qt::KeyboardModifiers modifiers);
    bool dropOnPanel(const QMimeData* data, Qt::KeyboardModifiers modifiers);
    void transferDrop(const QList<QUrl>& urls, const QUrl& to, Qt::KeyboardModifiers modifiers);
    bool isDropTarget() const { return isDropTarget_; }
    void setDropTarget(bool target);

    // Raising the value asks the panel to take the keyboard focus.
    void setFocusRequest(int request);
    KeyCatcher* keyCatcher() const { return catcher_; }
    CommanderRowList* list() const { return list_; }
    DriveBar* driveBar() const { return driveBar_; }
    CommanderColumnHeader* columnHeader() const { return header_; }
    CommanderStatusLine* statusLine() const { return status_; }
    QWidget* lostShareBanner() const { return banner_; }

Q_SIGNALS:
    void cursorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void activate();
    void listingChanged();
    void selectionChanged();
    void rebuildBanner();
    void setAllMarks(int how); // 1 all, 0 none, -1 invert

    QPointer<RuduzovaModel> model_;
    QPointer<PaneModel> pane_;
    int paneIndex_ = 0;
    std::function<void(int)> focus_;

    std::optional<QUrl> cursor_;
    bool cursorLost_ = false; // the last listing no longer held the cursor's row
    // The folder whose listing the rows show: the path line keeps it while
    // another folder is being listed, so path and rows change together.
    QUrl listedFolder_;
    int visibleRows_ = 20;
    QString quickSearch_;
    std::optional<std::chrono::steady_clock::time_point> quickSearchTime_;
    bool isDropTarget_ = false;

    mutable bool rowsValid_ = false;
    mutable QList<QUrl> rows_;
    mutable QHash<QUrl, qsizetype> rowIndex_;
    mutable std::optional<QString> status_text_;
    mutable std::optional<Counts> listedCounts_;

    KeyCatcher* catcher_ = nullptr;
    DriveBar* driveBar_ = nullptr;
    CommanderTitleLine* titleLine_ = nullptr;
    QWidget* banner_ = nullptr;
    CommanderColumnHeader* header_ = nullptr;
    CommanderRowList* list_ = nullptr;
    CommanderStatusLine* status_ = nullptr;
};
