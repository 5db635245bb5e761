#pragma once
// The classic copy card of a waiting, running or paused local job under the
// xp, seven and modern transfer looks, and the two views it embeds.
//
// - xp: the copy or move symbol, the route and the current name, a bar of
//   green 10-point blocks, "Remaining: …" with the speed, Pause/Resume and
//   Cancel.
// - seven: a blue title, the route, a gradient bar with curved corners and
//   its "… complete" label, the detail rows, and a details switch that shows
//   the file list.
// - modern: a percentage headline with symbol buttons, a subtitle, a speed
//   graph (with the details), a bar, the detail rows and the file list.
//
// The time-dependent texts move with a 1 s timer while the card is visible.
// Pause or resume on a queued job changes nothing. GUI thread only.

#include "TransferCards.h"
#include "TransferLook.h"

#include <QList>
#include <QPointF>
#include <QWidget>

// The transfer speed over time: an area in the accent colour at 18 % under
// a 1.5-point line, the largest sample a tenth of the height below the top;
// the current speed in the top-right corner.
class SpeedGraph : public QWidget {
    Q_OBJECT
public:
    SpeedGraph(const QList<double>& samples, const QString& currentSpeed, QWidget* parent = nullptr);

    // Where sample i lies in a plot of `size`.
    static QList<QPointF> points(const QList<double>& samples, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> samples_;
    QString currentSpeed_;
};

// The xp look's bar of green blocks.
class TransferBlockBar : public QWidget {
    Q_OBJECT
public:
    explicit TransferBlockBar(std::optional<double> ratio, QWidget* parent = nullptr);

    // Blocks that fit `width`, and how many of them are lit at `ratio`
    // (none without progress).
    static int blockCount(double width);
    static int litBlocks(int blocks, std::optional<double> ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> ratio_;
};

// The seven look's gradient bar with its label.
class TransferGradientBar : public QWidget {
    Q_OBJECT
public:
    TransferGradientBar(std::optional<double> ratio, const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> ratio_;
    QString label_;
};

// The last 12 files copied, newest first, and every transferred item with
// its state; scrolls within its maximum height.
class TransferFileListView : public QWidget {
    Q_OBJECT
public:
    TransferFileListView(const TransferJob& job, int maxHeight, QWidget* parent = nullptr);
};

class WindowsCopyCard : public QWidget {
    Q_OBJECT
public:
    WindowsCopyCard(std::shared_ptr<TransferJob> job, OperationCenter& center, TransferLook look,
                    QWidget* parent = nullptr);

    TransferLook look() const { return look_; }
    bool showsDetails() const { return showsDetails_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void buildXp(QVBoxLayout* rows);
    void buildSeven(QVBoxLayout* rows);
    void buildModern(QVBoxLayout* rows);
    QWidget* pauseButton(bool symbol);
    QWidget* cancelButton(bool symbol);
    QWidget* detailRows(const QColor& colour);
    QWidget* detailsButton(const QString& collapsedMark, const QString& expandedMark);

    std::shared_ptr<TransferJob> job_;
    OperationCenter& center_;
    const TransferLook look_;
    bool showsDetails_ = false;
    bool rebuildQueued_ = false;
    QTimer* timeline_ = nullptr;
    QWidget* content_ = nullptr;
};
