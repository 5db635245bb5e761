#pragma once
// The bottom row of the two-panel layout: seven equally wide buttons that
// name a function key and its command ("F3 View" … "F8 Delete", "Ctrl+W
// Exit"). A click does what the key does in the active panel (read at the
// click); "Exit" closes the window. The buttons never take the keyboard
// focus. Bevelled looks draw them raised and sunken while pressed; the
// others as rounded outlined keys filled with the pressed colour.

#include "app/commander/FunctionKeyButton.h"
#include "app/explorer/PanelCommand.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class RuduzovaModel;

class FunctionKeyBar : public QWidget {
    Q_OBJECT
public:
    explicit FunctionKeyBar(RuduzovaModel* model, QWidget* parent = nullptr);

    void press(PanelCommand command);
    const QList<FunctionKeyButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RuduzovaModel> model_;
    QList<FunctionKeyButton*> buttons_;
};
