#pragma once
// The 14-pixel strip at the right edge of the compare area: every difference
// at its place in the whole comparison (at least 3 pixels high; the current
// one in the accent colour), and a click that goes to the nearest
// difference (the earlier on a tie), or, without differences, scrolls the
// clicked row into the middle. Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QPointer>
#include <QWidget>

class OverviewMap : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 14;

    explicit OverviewMap(TextCompareModel* model, QWidget* parent = nullptr);

    // The row a click at height y picks in a strip of the given height.
    static int rowAt(double y, double height, int rowCount);
    // The difference nearest to a row, the earlier on a tie; none without differences.
    static std::optional<int> nearestHunk(const QList<DiffHunk>& hunks, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<TextCompareModel> model_;
};
