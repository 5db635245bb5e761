#pragma once
// The title line of a commander panel, 22 pixels high: the folder's path (or
// "Recents", or a tag's name) cut at its head, and the filter between
// asterisks at the right. On the accent colour with white text while the
// panel is active, else on the look's first navigation-selection colour. A
// click makes the panel active.

#include <QWidget>

class CommanderPanel;

class CommanderTitleLine : public QWidget {
    Q_OBJECT
public:
    explicit CommanderTitleLine(CommanderPanel* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CommanderPanel* panel_ = nullptr;
};
