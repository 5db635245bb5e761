#pragma once
// The compare editor's frame: the left side, the gutter and the right side,
// laid out from the container's width W: each side is
// w = max(floor((W - 44) / 2), 60) wide, the gutter 44 at w, the right side
// takes the rest. A side is its text view with its find bar below.
// didLayout runs after every layout. Main thread only.

#include <QWidget>

#include <functional>

class CompareGutter;

class CompareContainer : public QWidget {
    Q_OBJECT
public:
    CompareContainer(QWidget* leftSide, QWidget* rightSide, QWidget* parent = nullptr);

    static int sideWidth(int containerWidth);

    QWidget* leftSide() const { return left_; }
    QWidget* rightSide() const { return right_; }
    CompareGutter* gutter() const { return gutter_; }
    std::function<void()> didLayout;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* left_;
    QWidget* right_;
    CompareGutter* gutter_;
};
