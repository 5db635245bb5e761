#pragma once
// The file drawer's content: the items of a ShelfModel as rows (icon, name,
// a button that forgets the item), or a hint while there are none, over the
// buttons Copy Here, Move Here and Empty. Files dropped anywhere on it are
// added; a row drags its file out. Forgets the items whose files are gone
// each time it is shown. Main thread only.

#include "ShelfModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

class ShelfView : public QWidget {
    Q_OBJECT
public:
    ShelfView(ShelfModel& model, ShelfModel::Transfer transfer, QWidget* parent = nullptr);

    // A drag the drawer accepts is over it (drawn as an accent outline).
    bool isTargeted() const { return isTargeted_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildRows();
    void handOver(TransferKind kind);
    void setTargeted(bool targeted);

    QPointer<ShelfModel> model_;
    ShelfModel::Transfer transfer_;
    bool isTargeted_ = false;

    QStackedWidget* content_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPushButton* copyHere_ = nullptr;
    QPushButton* moveHere_ = nullptr;
    QToolButton* empty_ = nullptr;
};
