#pragma once
// One button of the function-key bar: the key in semibold and its command,
// 11 pixels, centred, 22 high; raised and sunken bevels in the bevelled
// looks, else a rounded key outlined in the field-border colour and filled
// with the pressed colour while pressed. It never takes the focus.

#include <QAbstractButton>

class FunctionKeyButton : public QAbstractButton {
    Q_OBJECT
public:
    FunctionKeyButton(const QString& key, const QString& label, QWidget* parent = nullptr);

    QString key() const { return key_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString key_;
};
