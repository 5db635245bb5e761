#pragma once
// The status line of a commander panel, 20 pixels high: marked and total
// kilobytes and the counts of marked and listed files and folders, on the
// look's status-bar gradient under a 1-pixel separator line.

#include <QWidget>

class CommanderPanel;

class CommanderStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit CommanderStatusLine(CommanderPanel* panel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CommanderPanel* panel_ = nullptr;
};
