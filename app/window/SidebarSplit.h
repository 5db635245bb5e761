#pragma once
// The sidebar beside the rest of the window: the sidebar at the model's
// width, a 1-point divider, then the rest. Over the divider lies an 8-point
// grip (left-right resize cursor) whose drag sets the width, 160 to 400
// points, through the model on every move; the model stores it. Hiding the
// sidebar hides the divider too.

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class RuduzovaModel;

class SidebarHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumWidth = 160;
    static constexpr double maximumWidth = 400;
    static constexpr int gripWidth = 8;

    // The sidebar width for a drag that began at `start` and moved by `translation`.
    static double draggedWidth(double start, double translation);

    explicit SidebarHandle(RuduzovaModel* model, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<RuduzovaModel> model_;
    std::optional<double> pressX_;
    std::optional<double> startWidth_;
};

class SidebarSplit : public QWidget {
    Q_OBJECT
public:
    // Takes over both widgets.
    SidebarSplit(RuduzovaModel* model, QWidget* sidebar, QWidget* rest, QWidget* parent = nullptr);

    QWidget* sidebar() const { return sidebar_; }
    QWidget* line() const { return line_; }
    SidebarHandle* handle() const { return handle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void placeHandle();

    QPointer<RuduzovaModel> model_;
    QWidget* sidebar_ = nullptr;
    QWidget* line_ = nullptr;
    SidebarHandle* handle_ = nullptr;
};
