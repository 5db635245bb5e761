#pragma once
// The first window of the application until the explorer window exists: a
// window model on the home folder and Downloads, shown in the current look
// by the themed content view (which shows the interim view for now).

#include <QMainWindow>

class RuduzovaModel;

class PlaceholderWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);

    RuduzovaModel* model() const { return model_; }

private:
    RuduzovaModel* model_ = nullptr;
};
