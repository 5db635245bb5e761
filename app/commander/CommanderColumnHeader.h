#pragma once
// The sorting header of a commander panel, 20 pixels high: "Name" (as wide
// as the others leave), "Ext" 56, "Size" 90 (right-aligned), "Date" 124,
// each with a 1-pixel line at its right edge; the cell of the pane's sort
// key shows an up or down triangle. A click on the current cell inverts the
// order, on another cell sorts by it ascending.

#include "core/filemodel/FileSort.h"

#include <QWidget>

#include <optional>

class CommanderPanel;

class CommanderColumnHeader : public QWidget {
    Q_OBJECT
public:
    explicit CommanderColumnHeader(CommanderPanel* panel);

    // The rectangle of a key's cell.
    QRect cellRect(FileSort::Key key) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CommanderPanel* panel_ = nullptr;
};
