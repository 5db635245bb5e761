#pragma once
// A one-line label of the folder-sync windows that shortens its text in the
// middle to the width it is given; the whole text stays in its tool tip.
// GUI thread only.

#include <QLabel>

class SyncPathLabel final : public QLabel {
    Q_OBJECT
public:
    explicit SyncPathLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
};
