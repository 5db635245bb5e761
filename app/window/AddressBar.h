#pragma once
// The navigation row of a tab that shows a local folder (AddressRow) and the
// breadcrumb path field inside it (AddressBar).
//
// AddressBar shows the folder's icon and one clickable segment per path
// component, the last one kept at the right edge; a click on its free area
// turns it into a text field. Return trims blanks and tabs, expands "~" and
// standardizes the text, and needs an absolute path that exists: a folder is
// opened, a file opens its folder (nothing selected); anything else plays
// the alert sound and leaves the field open with the text. Escape, the loss
// of focus or a new folder leave editing without navigating.
//
// Segments that do not fit give way from the left: a "…" segment stands for
// them and opens the nearest of them.
//
// AddressRow holds Back, Forward, Up and Refresh, then the breadcrumb (or,
// for Recents and tags, a fixed label), then the pane's search field. It
// reads the pane and forwards what the user does; the buttons act on the
// pane directly, the breadcrumb first makes the pane active. Edit Address
// (Ctrl+L) opens the field with the folder's path selected; over Recents or
// a tag it opens an empty field in place of the label, which comes back when
// editing ends without a folder opened. A typed path opened and Escape in
// the address or in the search field call returnFocus, which gives the keys
// back to the pane's list.
//
// Main thread only. Focusing the field and scrolling the strip happen on the
// next turn of the event loop.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class FolderSearchField;
class PaneModel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

// The label of the Back, Forward, Up and Refresh buttons of every address
// row: the symbol at 14 pixels coloured as a toolbar icon (dimmed when not
// enabled), centred in a 30 by 28 frame.
struct NavigationButtonLabel {
    static constexpr QSize frame{30, 28};
    QString symbol;
    bool enabled = true;

    void paint(QPainter& painter, const QRectF& rect, bool dark) const;
};
NavigationButtonLabel navigationButtonLabel(const QString& symbol, bool enabled);

// A borderless, never focused button showing a navigation label; its help
// text is a looked-up tooltip.
class NavigationButton final : public QAbstractButton {
    Q_OBJECT
public:
    NavigationButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QSize sizeHint() const override { return NavigationButtonLabel::frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

class AddressBar final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString name;
        QUrl url;
        bool operator==(const Segment&) const = default;
    };

    static constexpr int fieldHeight = 30;

    AddressBar(const QUrl& url, std::function<void(const QUrl&)> navigate, QWidget* parent = nullptr);

    // Called after Escape has left editing.
    std::function<void()> onEscape;
    // Called whenever editing ends: Escape, the loss of focus, a new folder
    // or a typed path opened (before it is opened).
    std::function<void()> onEndEditing;

    // One segment per component of the standardized path, the root first
    // (named "Computer"); names decoded from the file system's bytes.
    static QList<Segment> segments(const QUrl& of);

    QUrl url() const { return url_; }
    // A new folder: leaves editing and shows its segments.
    void setUrl(const QUrl& url);
    bool isEditing() const { return isEditing_; }
    QString text() const;
    // With `selectingPath`, the whole path is selected once the field has the focus.
    void beginEditing(bool selectingPath = false);
    void commitTypedPath();
    // Leaves editing without navigating.
    void endEditing();
    // On the next turn, scrolls the strip so that its last segment sits at the right edge.
    void scrollToLastSegment();

    QLineEdit* editor() const { return editor_; }
    QScrollArea* strip() const { return strip_; }
    QList<QAbstractButton*> segmentButtons() const { return segmentButtons_; }
    // The "…" segment, shown while leading segments do not fit.
    QAbstractButton* elisionButton() const { return elision_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSegments();
    // Hides the leading segments that do not fit and shows "…" for them.
    void fitSegments();

    QUrl url_;
    std::function<void(const QUrl&)> navigate_;
    bool isEditing_ = false;
    int editCount_ = 0; // each beginEditing counts
    QWidget* browsing_ = nullptr;
    QLabel* icon_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    QList<QAbstractButton*> segmentButtons_;
    QList<QUrl> segmentURLs_;
    QAbstractButton* elision_ = nullptr;
    QUrl elidedURL_;
    QLineEdit* editor_ = nullptr;
};

class AddressRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchFieldWidth = 280;

    AddressRow(PaneModel* pane, std::function<void()> activate, std::function<void()> returnFocus = {},
               QWidget* parent = nullptr);

    PaneModel* pane() const { return pane_; }
    NavigationButton* backButton() const { return back_; }
    NavigationButton* forwardButton() const { return forward_; }
    NavigationButton* upButton() const { return up_; }
    NavigationButton* refreshButton() const { return refresh_; }
    // Null while the pane shows Recents or a tag.
    AddressBar* addressBar() const { return bar_; }
    // The field for a typed path over Recents or a tag, while it is open.
    AddressBar* typedPlaceBar() const { return typed_; }
    // Null while the pane shows a folder.
    QWidget* locationLabel() const { return label_; }
    FolderSearchField* searchField() const { return search_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLocation();
    void showButtons();
    // A breadcrumb that opens what it is given in the pane.
    AddressBar* makeAddressBar(const QUrl& url);
    void editTypedPlace();
    void closeTypedPlace();

    QPointer<PaneModel> pane_;
    std::function<void()> activate_;
    std::function<void()> returnFocus_;
    NavigationButton* back_ = nullptr;
    NavigationButton* forward_ = nullptr;
    NavigationButton* up_ = nullptr;
    NavigationButton* refresh_ = nullptr;
    QHBoxLayout* locationLayout_ = nullptr;
    AddressBar* bar_ = nullptr;
    AddressBar* typed_ = nullptr;
    QWidget* label_ = nullptr;
    FolderSearchField* search_ = nullptr;
};
