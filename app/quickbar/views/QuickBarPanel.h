#pragma once
// The quick bar's window: one frameless tool window, 680 × 440, on top of
// the others; on X11 also on every desktop and out of the task bar. It is
// made once and shown and hidden again, never closed. Losing activation
// calls onDeactivated.

#include <QWidget>

#include <functional>

class QuickBarPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickBarPanel(QWidget* parent = nullptr);

    std::function<void()> onDeactivated;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
