#pragma once
// The 44-pixel strip between the two text views of the compare editor:
// beside the first row of every difference two arrows, and a click on one
// copies that difference to the side it points to (the left arrow into the
// left file, the right arrow into the right file). Arrows follow the rows of
// the left view; a difference whose first row lies more than 20 pixels
// outside the strip gets none. The hit areas are the arrows' 16-pixel
// squares grown by 3 pixels, rebuilt at every drawing. Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class CompareTextView;

class CompareGutter : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 44;

    struct Hit {
        QRectF rect;
        int hunk = 0;
        TextCompareModel::Side side = TextCompareModel::Side::left;
    };

    explicit CompareGutter(QWidget* parent = nullptr);

    QPointer<CompareTextView> textView;
    QList<DiffHunk> hunks;
    std::optional<int> currentHunk;
    std::function<void(int hunk, TextCompareModel::Side side)> copy;

    const QList<Hit>& hits() const { return hits_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<Hit> hits_;
};
