#pragma once
// The tab strip of one side of the two-panel layout, shown only while the
// side has two or more tabs: one tab per PaneModel, 20 pixels high, the
// active one on the look's surface colour. A click shows the tab and makes
// its side the active, focused one; a tab's menu offers "Close Tab", which
// changes neither the active side nor the focus.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class PaneTabs;

class CommanderTabs : public QWidget {
    Q_OBJECT
public:
    CommanderTabs(PaneTabs* tabs, std::function<void()> select, QWidget* parent = nullptr);

    // The rectangle of the tab at the index of the strip's tabs.
    QRect tabRect(qsizetype index) const;
    QString tabTitle(qsizetype index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    qsizetype tabAt(QPoint point) const;

    QPointer<PaneTabs> tabs_;
    std::function<void()> select_;
};
