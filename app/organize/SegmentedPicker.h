#pragma once
// A segmented control: adjoining checkable buttons, exactly one of them on.
// Choosing a segment by click or key emits picked(index); setCurrent changes
// the segment without a signal. Main thread only.

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    int current() const;
    void setCurrent(int index);
    QAbstractButton* button(int index) const;
    int count() const;

Q_SIGNALS:
    void picked(int index);

private:
    QButtonGroup* group_ = nullptr;
};
