#pragma once
// A flat button titled by a text that opens its menu at once ("New Rule"),
// its menu's arrow drawn after the text. Styles draw the arrow of such a
// button in its bottom right corner without making room for it, over the
// end of the text; this button is as wide as its text and the arrow side by
// side. GUI thread only.

#include <QToolButton>

class TextMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit TextMenuButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the text is laid out and where the arrow is drawn.
    QRect textRect() const;
    QRect arrowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int arrowRoom() const;
};
