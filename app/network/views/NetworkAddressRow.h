#pragma once
// The bar above a pane that shows the network location, in place of the
// folder's address row: Back (leave the network location), Refresh (search
// the network again), a title field reading "Network" and "Add Server…".
// While its owner edits a typed location (Edit Address), a field it hands in
// stands in place of the title.

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;
class RuduzovaModel;

class NetworkAddressRow : public QWidget {
    Q_OBJECT
public:
    explicit NetworkAddressRow(RuduzovaModel& explorer, QWidget* parent = nullptr);

    // Opens the window's Add Server tool; nothing happens while unset.
    std::function<void()> addServer;

    QToolButton* backButton() const { return back_; }
    QToolButton* refreshButton() const { return refresh_; }
    QPushButton* addServerButton() const { return addServerButton_; }

    // Shows `field` (taken over) in place of the title; null shows the title
    // again and drops the field on a later turn.
    void showLocationField(QWidget* field);
    QWidget* locationField() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RuduzovaModel> explorer_;
    QToolButton* back_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QPushButton* addServerButton_ = nullptr;
    QWidget* title_ = nullptr;
    QPointer<QWidget> field_;
};
