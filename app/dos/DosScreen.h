#pragma once
// The DOS text-mode screen: one tab of the window's first pane drawn as a
// blue full-window text screen, top to bottom: the title line (the layout
// menu and a clock), the path and sort header, the banner of a lost network
// share, the listing in up to four framed columns, the status line, the
// prompt line and the key bar; the help box over it all when asked for.
//
// One widget paints every row; its only children are the keyboard catcher,
// the title line's drag area and layout menu, and the answer field of the
// prompt line. The listing shows whole pages of rows() × columns() entries
// in column order, the page holding the cursor. The cursor is an index into
// the entries (the parent folder first, except at "/", then the pane's
// items); it is published to the window model's panelCursors[0] whenever it
// changes, stays on its index when the same folder is listed again (pulled
// back when the list got shorter), goes to the top in another folder and
// onto an item that arrives (a new folder, a new name, the folder left when
// going back). Marks are the pane's selection, and only the user sets them.
// The screen always works on pane 0.
//
// Keys come through the catcher: the key table (arrows, pages, Home, End,
// Return, Backspace up, Space and Insert mark, F1 to F10, Delete trashes,
// Escape asks to leave), Ctrl+A marks all, single letters run the commands
// of the key bar and the help box; other keys held with Ctrl, Alt or Super
// go on to the window's shortcuts, and the Edit menu's Copy and Paste act on
// the pane. Questions are asked in the prompt line. Main thread only.

#include "app/dos/DosEntry.h"
#include "app/dos/DosPrompt.h"
#include "core/filemodel/FileSort.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>

class DosModeButton;
class KeyCatcher;
class PaneModel;
class QKeyEvent;
class QLineEdit;
class RuduzovaModel;
class WindowDragArea;

class DosScreen final : public QWidget {
    Q_OBJECT
public:
    // Row heights and the grid's measures, in pixels and characters.
    static constexpr int rowHeight = 19;
    static constexpr int titleHeight = 28;
    static constexpr int keyBarHeight = 21;
    static constexpr int statusPadding = 2;
    static constexpr int gridSideMargin = 6;
    static constexpr int gridChrome = 8; // frame and padding, above and below together
    static constexpr int narrowestColumn = 36;
    static constexpr int mostColumns = 4;
    static constexpr int narrowestName = 6;
    static constexpr int dateFromColumn = 44;
    static constexpr int titleLeading = 8;
    // Going up looks for the folder left this often, this many times.
    static constexpr std::chrono::milliseconds settleInterval{50};
    static constexpr int settleLooks = 20;

    // The grid for a listing area of width × height and a character width.
    struct Grid {
        int rows = 1;
        int columns = 1;
        qreal columnWidth = 0;
        bool operator==(const Grid&) const = default;
    };
    static Grid gridFor(qreal width, qreal height, qreal cw);
    // The fields of a cell in a column that wide.
    struct CellLayout {
        qreal nameWidth = 0;
        bool showsDate = false;
        bool operator==(const CellLayout&) const = default;
    };
    static CellLayout cellLayoutFor(qreal columnWidth, qreal cw);
    // The first entry of the page that holds the cursor.
    static qsizetype pageStart(qsizetype cursor, int rows, int columns);

    // The size field: "<UP-DIR>", "<APP>", "<SUB-DIR>" or the byte size.
    static QString entryLabel(const DosEntry& entry);
    static QColor entryColor(const DosEntry& entry);
    // A cell's text colour: black on the cursor bar, else bright yellow when
    // marked, else the entry's colour.
    static QColor cellTextColor(const DosEntry& entry, bool atCursor, bool marked);
    // The name and extension fields (".." and nothing for the parent entry).
    static std::pair<QString, QString> entryNameAndExtension(const DosEntry& entry);
    static QString dateText(const DosEntry& entry);
    // Cuts a text to `chars` characters, the middle given up for "…".
    static QString truncatedMiddle(const QString& text, int chars);
    // A byte count with the locale's grouping.
    static QString bytesText(qint64 bytes);
    // "Name", "Date", "Added", "Ext" or "Size".
    static QString sortName(FileSort::Key key);
    // The ten key-bar slots (key, label) and the help box's lines.
    static const QList<std::pair<QString, QString>>& keyBarItems();
    static const QStringList& helpLines();

    DosScreen(RuduzovaModel* model, PaneModel* pane, QWidget* parent = nullptr);
    ~DosScreen() override;

    PaneModel* pane() const { return pane_; }
    RuduzovaModel* model() const { return model_; }

    // -- Entries and cursor
    std::optional<QUrl> parentURL() const;
    const QList<DosEntry>& entries() const;
    std::optional<DosEntry> currentEntry() const;
    bool isMarked(const DosEntry& entry) const;
    qsizetype cursor() const { return cursor_; }
    void setCursor(qsizetype index);
    void publishCursor();
    void clampCursor();
    void screenDidAppear();
    void tapEntry(qsizetype index);
    int rowsPerColumn() const { return rowsPerColumn_; }
    int columns() const { return columns_; }
    void setGrid(int rows, int columns);
    // Where the listing, the cells and the lines are on screen now.
    QRectF gridRect() const;
    std::optional<qsizetype> entryIndexAt(const QPointF& point) const;
    QRectF cellRect(qsizetype index) const;

    // -- Texts of the lines
    QString titleText() const;
    QString clockText() const;
    QString pathText() const;
    QString sortText() const;
    std::optional<QString> bannerText() const;
    QString filesText() const;
    std::optional<QString> markedText() const;
    QString freeText() const;
    // The prompt line when no question is open: a message, the pane's error,
    // "Loading…" or the folder prompt, with its colour.
    std::pair<QString, QColor> promptLineText() const;
    // That text as the line shows it: shortened in the middle to the
    // screen's width (its whole text is the line's tooltip).
    QString shownPromptLineText() const;

    // -- Keys and commands
    bool handleKey(QKeyEvent* event);
    bool runLetterCommand(const QString& text);
    void moveCursor(qsizetype by);
    void toggleMarkAtCursor();
    void openEntry(qsizetype index);
    void goUp();
    void cycleSort();

    // -- Prompts
    void showPrompt(const DosPrompt& prompt, const QString& answer);
    void askTransfer(const QList<FileItem>& items, bool move);
    void askRename();
    void askTrash();
    void askMakeFolder();
    void submit();
    void cancelPrompt();
    std::optional<QUrl> resolveTarget(const QString& typed) const;
    const std::optional<DosPrompt>& prompt() const { return prompt_; }
    QString answer() const;
    std::optional<QString> message() const { return message_; }
    QString lastTarget() const { return lastTarget_; }
    bool showsHelp() const { return showsHelp_; }
    void setShowsHelp(bool shows);
    QRectF helpRect() const;

    KeyCatcher* keyCatcher() const { return catcher_; }
    QLineEdit* answerField() const { return answerField_; }
    DosModeButton* modeButton() const { return modeButton_; }
    WindowDragArea* dragArea() const { return dragArea_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Rows;
    Rows rows() const;
    void layoutChildren();
    void listingChanged();
    void folderChanged();
    void selectionChanged();
    void setMessage(const std::optional<QString>& message);
    void setAllMarks(int how); // 1 all, 0 none, -1 invert
    void raiseFocusRequest();
    void activate();
    void transferItems(bool move);
    void openTerminal();
    void viewItems();
    void editItems();
    void goToRoot();
    void seekFolder(const QUrl& left);
    void paintTitle(QPainter& painter, const QRectF& line) const;
    void paintHeader(QPainter& painter, const QRectF& line) const;
    void paintGrid(QPainter& painter, const QRectF& area) const;
    void paintStatus(QPainter& painter, const QRectF& line) const;
    void paintPromptLine(QPainter& painter, const QRectF& line) const;
    void paintKeyBar(QPainter& painter, const QRectF& line) const;
    void paintHelp(QPainter& painter) const;
    // The marks' count and bytes, worked out once per selection.
    std::pair<qsizetype, qint64> markedCounts() const;

    QPointer<RuduzovaModel> model_;
    QPointer<PaneModel> pane_;
    qsizetype cursor_ = 0;
    int rowsPerColumn_ = 20;
    int columns_ = 3;
    int focusRequest_ = 0;
    std::optional<DosPrompt> prompt_;
    std::optional<QString> message_;
    bool showsHelp_ = false;
    QString lastTarget_;
    bool appeared_ = false;

    mutable bool entriesValid_ = false;
    mutable QList<DosEntry> entries_;
    struct ListedCounts {
        qint64 files = 0;
        qint64 folders = 0;
        qint64 bytes = 0;
    };
    mutable std::optional<ListedCounts> listedCounts_;

    KeyCatcher* catcher_ = nullptr;
    WindowDragArea* dragArea_ = nullptr;
    DosModeButton* modeButton_ = nullptr;
    QLineEdit* answerField_ = nullptr;
};
