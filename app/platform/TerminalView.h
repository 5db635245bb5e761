#pragma once
// The terminal emulator widget: draws a TerminalScreen in the system's fixed
// font at 13 px (one repaint per frame at most), scrolls back through its
// scrollback (wheel, Shift+PageUp/PageDown), selects by character, word
// (double click) and line (triple click) into the primary selection, copies
// with Ctrl+Shift+C, and reports the mouse to programs that ask for it (Shift
// held keeps the mouse for selecting). Keys become bytes through the screen.
//
// Every paste (Ctrl+Shift+V, Shift+Insert, a middle click, a text drop)
// goes through pasteText(), which asks allowsPasteOf() first; the screen
// brackets it when the program asked for that. Ctrl+click on an http, https
// or mailto address is reported as linkOpened. Main thread only.

#include "core/terminal/TerminalScreen.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class TerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 13;
    static constexpr int frameMilliseconds = 16;
    static constexpr int wheelLines = 3;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalScreen& screen() { return screen_; }
    const TerminalScreen& screen() const { return screen_; }

    // Output of the program.
    void feed(const QByteArray& bytes);
    // Back to an empty screen and scrollback; the size stays.
    void resetScreen();

    int rows() const { return screen_.rows(); }
    int columns() const { return screen_.columns(); }
    bool showsAlternateScreen() const { return screen_.showsAlternateScreen(); }
    QSize cellSize() const { return cellSize_; }
    // How many lines the view is scrolled back from the live screen.
    int scrollOffset() const { return scrollOffset_; }
    void scrollBy(int lines);

    // The selected text, lines joined by line feeds; empty without a selection.
    QString selectedText() const;
    bool hasSelection() const { return selection_.has_value(); }
    // Puts the selection on the clipboard.
    void copySelection();
    // Types the text as a paste, when allowsPasteOf() lets it through.
    void pasteText(const QString& text);

    // The address under a cell of the visible screen, if any.
    QString linkAt(int row, int column) const;

Q_SIGNALS:
    // Keys, pastes, mouse reports and the terminal's answers, for the program.
    void bytesTyped(const QByteArray& bytes);
    void titleChanged(const QString& title);
    void bellRang();
    // OSC 7: a file URL with host and folder, as the shell sent it.
    void directoryReported(const QString& report);
    // OSC 52: bytes a program copied.
    void textCopied(const QByteArray& bytes);
    void linkOpened(const QString& link);
    void alternateScreenChanged(bool shows);
    void sizeChanged(int rows, int columns);

protected:
    virtual bool allowsPasteOf(const QString& text);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A place in the text: absolute line (0 is the oldest scrollback line)
    // and column.
    struct Place {
        qsizetype line{};
        int column{};
        auto operator<=>(const Place&) const = default;
        bool operator==(const Place&) const = default;
    };
    enum class SelectionUnit { character, word, line };
    struct Selection {
        Place anchor{};
        Place head{};
        SelectionUnit unit{SelectionUnit::character};
    };

    void screenChanged();
    void applyColors();
    void updateGeometryFromSize();
    Place placeAt(const QPoint& point) const;
    int screenLineOf(qsizetype absoluteLine) const;
    std::pair<Place, Place> selectionRange() const;
    bool isSelected(qsizetype absoluteLine, int column) const;
    bool wantsMouseReports(Qt::KeyboardModifiers modifiers) const;
    void reportMouse(QMouseEvent* event, bool pressed);
    void publishSelection();
    bool handleOwnKeys(QKeyEvent* event);
    void typeKey(QKeyEvent* event);
    void scrollToBottom();

    TerminalScreen screen_;
    QFont font_;
    QSize cellSize_;
    int ascent_ = 0;
    QTimer frame_;
    int scrollOffset_ = 0;
    std::optional<Selection> selection_;
    bool selecting_ = false;
    Place pressPlace_{};
    qint64 lastDoubleClick_ = -1;
    QPoint lastDoubleClickPoint_;
};
