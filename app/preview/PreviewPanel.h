#pragma once
// The one preview panel of the process: a tool window showing a
// PreviewWidget for the current of its items, titled with that item's name
// ("Preview" with none). Whoever controls the panel (an explorer window, the
// quick bar) sets itself as the data source, which lists the items, and as
// the delegate, which sees the panel's key presses first, and opens it over
// its own window. With two or more items the arrow keys move between them;
// Escape or Space closes the panel.
//
// The panel does not own its data source or delegate: a controller clears
// both (setDataSource(nullptr), setDelegate(nullptr)) before it goes away.

#include <QPointer>
#include <QUrl>
#include <QWidget>

class PreviewPanel;
class PreviewWidget;
class QKeyEvent;

class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual int numberOfPreviewItems(PreviewPanel& panel) = 0;
    // Asked only for indexes below the count.
    virtual QUrl previewItemAt(PreviewPanel& panel, int index) = 0;
};

class PreviewPanelDelegate {
public:
    virtual ~PreviewPanelDelegate() = default;
    // A key press the panel received; true when the delegate handled it and
    // the panel is to do nothing more with it.
    virtual bool handlePreviewKey(PreviewPanel& panel, QKeyEvent* event) = 0;
};

class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    // The process's panel, made on first use.
    static PreviewPanel* shared();
    // Whether the process's panel has been made (it is never made by asking).
    static bool sharedExists();

    ~PreviewPanel() override;

    void setDataSource(PreviewPanelDataSource* source) { dataSource_ = source; }
    PreviewPanelDataSource* dataSource() const { return dataSource_; }
    void setDelegate(PreviewPanelDelegate* delegate) { delegate_ = delegate; }
    PreviewPanelDelegate* delegate() const { return delegate_; }

    // Places the panel centred over `opener` (kept on the opener's screen),
    // shows it, raises it and makes it the active window.
    void showOver(const QWidget* opener);
    // Where showOver puts a panel of `size` for an opener with that frame, on
    // a screen with that available area: centred over the frame, moved
    // inside the area where it would stick out.
    static QPoint originOver(const QRect& openerFrame, const QSize& size, const QRect& available);

    // Reads the items again from the data source and shows the first. The
    // preview of an item that is still shown is kept as it is.
    void reloadData();

    int itemCount() const { return urls_.size(); }
    int currentIndex() const { return current_; }
    // Shows the item at `index` (ignored outside the items).
    void setCurrentIndex(int index);
    // The URL shown; empty with no items.
    QUrl currentURL() const;
    PreviewWidget* previewWidget() const { return preview_; }

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewPanel();
    void showCurrent();
    void dropPreview();

    PreviewPanelDataSource* dataSource_ = nullptr;
    PreviewPanelDelegate* delegate_ = nullptr;
    QList<QUrl> urls_;
    int current_ = -1;
    PreviewWidget* preview_ = nullptr;
};
