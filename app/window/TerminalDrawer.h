#pragma once
// The terminal strip under the panes: a 4-point handle (up-down resize
// cursor) whose drag sets the height, 100 to 700 points, live in the model
// and stored under "drawer.height" when the drag ends; a header with
// "Terminal", "Use This Pane's Terminal" (only while the drawer's shell does
// not belong to the active pane), "Move to Tab" and the hide button; then the
// terminal panel of the drawer's session. The drawer follows the active
// pane's folder through the model.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class PaneModel;
class QLabel;
class QToolButton;
class RuduzovaModel;
class TerminalSession;

class DrawerHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleHeight = 4;

    explicit DrawerHandle(RuduzovaModel* model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<RuduzovaModel> model_;
    std::optional<double> pressY_;
    std::optional<double> dragStart_;
};

class TerminalDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumHeight = 100;
    static constexpr double maximumHeight = 700;

    // The drawer height for a drag that began at `start` and moved down by `translation`.
    static double draggedHeight(double start, double translation);

    TerminalDrawer(RuduzovaModel* model, std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

    DrawerHandle* handle() const { return handle_; }
    QToolButton* useThisPaneButton() const { return useThisPane_; }
    QToolButton* moveToTabButton() const { return moveToTab_; }
    QToolButton* hideButton() const { return hide_; }
    QWidget* panel() const { return panel_; }

private:
    void followPane();
    void refresh();

    QPointer<RuduzovaModel> model_;
    std::shared_ptr<TerminalSession> session_;
    QPointer<PaneModel> pane_;
    QMetaObject::Connection paneConnection_;
    DrawerHandle* handle_ = nullptr;
    QToolButton* useThisPane_ = nullptr;
    QToolButton* moveToTab_ = nullptr;
    QToolButton* hide_ = nullptr;
    QWidget* panel_ = nullptr;
};
