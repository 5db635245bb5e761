#pragma once
// The two-panel layout of an explorer window: the toolbar, a separator, the
// two sides in a splitter (each at least 300 × 200), the command line and
// the function-key bar, at least 760 × 440 in all. Side 0 is the left, side
// 1 the right; the window model's active pane is the side that the toolbar,
// the command line and the function keys act on. When shown, the active
// side (the left one for an out-of-range value) takes the keyboard focus.
// The content makers build it for the commander layout (install()).

#include <QPointer>
#include <QWidget>

#include <array>

class CommanderCommandLine;
class CommanderPanelHost;
class CommanderToolbar;
class FunctionKeyBar;
class QSplitter;
class RuduzovaModel;

class CommanderView : public QWidget {
    Q_OBJECT
public:
    // Makes the window content maker build this view for the commander layout.
    static void install();

    explicit CommanderView(RuduzovaModel* model, QWidget* parent = nullptr);

    // Side i becomes the active pane and takes the keyboard focus.
    void focusPanel(int side);
    const std::array<int, 2>& focusRequests() const { return focusRequests_; }

    CommanderToolbar* toolbar() const { return toolbar_; }
    CommanderPanelHost* host(int side) const { return hosts_.at(size_t(side)); }
    QSplitter* splitter() const { return splitter_; }
    CommanderCommandLine* commandLine() const { return commandLine_; }
    FunctionKeyBar* functionKeys() const { return functionKeys_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void viewDidAppear();

    QPointer<RuduzovaModel> model_;
    std::array<int, 2> focusRequests_{0, 0};
    bool appeared_ = false;
    CommanderToolbar* toolbar_ = nullptr;
    std::array<CommanderPanelHost*, 2> hosts_{};
    QSplitter* splitter_ = nullptr;
    CommanderCommandLine* commandLine_ = nullptr;
    FunctionKeyBar* functionKeys_ = nullptr;
};
