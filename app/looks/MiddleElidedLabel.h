#pragma once
// A one-line label that shortens its text in the middle ("~/Pro…/report")
// to the width it is given; the whole text is its tooltip. Plain text
// always: paths and names are never read as markup. GUI thread only.

#include <QLabel>

class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    QString full_;
};
