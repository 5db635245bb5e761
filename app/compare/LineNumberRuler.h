#pragma once
// The line-number margin of a compare text view: 46 pixels on the view's
// left, one number per row (the document line plus one), none for a
// placeholder row; 10-pixel digits, right-aligned 6 pixels inside the
// margin, centred in the row. Main thread only.

#include <QList>
#include <QWidget>

#include <optional>

class CompareTextView;

class LineNumberRuler : public QWidget {
    Q_OBJECT
public:
    explicit LineNumberRuler(CompareTextView* client);

    QList<std::optional<int>> numbers;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CompareTextView* client_;
};
