#pragma once
// A check box whose text wraps onto further lines where the form is narrower
// than the text: a box without text and a word-wrapped label beside it. A
// click on the label toggles the box as a click on the box's own text would,
// and the label looks disabled while the box is. Main thread only.

#include <QWidget>

class QCheckBox;
class QLabel;

class WrappingCheckBox final : public QWidget {
    Q_OBJECT
public:
    WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QCheckBox* box() const { return box_; }
    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* box_ = nullptr;
    QLabel* label_ = nullptr;
};
