/*
 * Scales the rows of the comparison to the height of a narrow strip for painting, and scales a
 * click back to a row. Nothing is cached: the model's changed signal only asks for a repaint,
 * which reads the hunks again. A click goes through rowAt and nearestHunk to the model.
 */
#include "OverviewMap.h"

#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

OverviewMap::OverviewMap(TextCompareModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(u"overviewMap"_s);
    setFixedWidth(width);
    setToolTip(localized(u"Where the differences are. Click to go there."_s));
    connect(model, &TextCompareModel::changed, this, qOverload<>(&QWidget::update));
}

// rowCount must be at least 1, since 0 would give -1. The fraction is clamped because a drag can
// be released outside the strip. With 10 rows and a height of 200, y 50 gives row 2, while y 200
// gives 10 and is cut to 9.
int OverviewMap::rowAt(double y, double height, int rowCount)
{
    const double f = std::clamp(height > 0 ? y / height : 0.0, 0.0, 1.0);
    return std::min(rowCount - 1, int(std::floor(rowCount * f)));
}

std::optional<int> OverviewMap::nearestHunk(const QList<DiffHunk>& hunks, int row)
{
    std::optional<int> best;
    int bestDistance = 0;
    for (int i = 0; i < hunks.size(); ++i) {
        const int a = hunks[i].rows.lowerBound, b = hunks[i].rows.upperBound;
        // The upper bound is one past the last row: for bounds 5 and 8 the distance is 2 from row
        // 3, 0 from row 6 and 2 from row 9.
        const int distance = row < a ? a - row : std::max(row - (b - 1), 0);
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void OverviewMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    painter.fillRect(rect(), PaletteColor::system(PaletteColor::Role::windowBackground).resolved(dark));
    // The divider over the left edge.
    painter.fillRect(QRect(0, 0, 1, height()), PaletteColor::system(PaletteColor::Role::tertiaryLabel).resolved(dark));
    if (!model_ || model_->hunks().isEmpty())
        return;
    const double n = model_->rows().isEmpty() ? 1.0 : double(model_->rows().size());
    const double h = height();
    const QColor orange = PaletteColor::system(PaletteColor::Role::orange).resolved(dark);
    const QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(dark);
    const QList<DiffHunk>& hunks = model_->hunks();
    for (int i = 0; i < hunks.size(); ++i) {
        const double a = hunks[i].rows.lowerBound, b = hunks[i].rows.upperBound;
        // Rows 100 and 101 of 1000 in a strip 500 high start at pixel 50 and would be 1 pixel
        // high, so the mark is raised to 3.
        const QRectF mark(2, a * h / n, width - 4, std::max((b - a) * h / n, 3.0));
        painter.fillRect(mark, model_->currentHunk() == i ? accent : orange);
    }
}

void OverviewMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (!model_ || model_->rows().isEmpty())
        return;
    const int row = rowAt(event->position().y(), height(), int(model_->rows().size()));
    if (model_->hunks().isEmpty()) {
        model_->requestScroll(row);
        return;
    }
    if (const std::optional<int> hunk = nearestHunk(model_->hunks(), row))
        model_->goToHunk(*hunk);
}
