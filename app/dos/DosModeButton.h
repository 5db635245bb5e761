#pragma once
// The layout menu of the DOS title line: " Mode ▾ " in black on the title
// line's cyan, as wide as its text; a click pops up the three layouts, the
// current one ticked. Choosing one stores it in the shared preferences and
// the windows change their content on a later turn.

#include <QPointer>
#include <QWidget>

class QMenu;

class DosModeButton final : public QWidget {
    Q_OBJECT
public:
    explicit DosModeButton(QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;
    // The menu popped up by the last click while it is open.
    QMenu* menu() const { return menu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QMenu> menu_;
};
