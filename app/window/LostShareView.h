#pragma once
// What a pane shows in place of its list while the network share it was
// showing is gone: the share's name and the folder, "Connect Again" (only
// when the share's address is known; the default button) and "Go Home".

#include "app/explorer/PaneModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

class LostShareView : public QWidget {
    Q_OBJECT
public:
    LostShareView(PaneModel* pane, const PaneModel::LostShare& lost, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* pathLabel() const { return path_; }
    // Null when the share has no address.
    QPushButton* connectButton() const { return connect_; }
    QPushButton* homeButton() const { return home_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void elidePath();

    QPointer<PaneModel> pane_;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* home_ = nullptr;
};
