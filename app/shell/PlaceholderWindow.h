#pragma once
// The first window of the application until the explorer window exists: one
// pane on the home folder.

#include <QMainWindow>

class PlaceholderWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};
