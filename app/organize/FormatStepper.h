#pragma once
// A stepper whose title carries its number: "Start at %ld" or "%ld days"
// shows "Start at 5" or "7 days" with up and down arrows, kept within its
// range. The format is looked up by the caller; the text around "%ld" is
// the stepper's prefix and suffix. Main thread only.

#include <QSpinBox>

class FormatStepper final : public QSpinBox {
    Q_OBJECT
public:
    FormatStepper(const QString& format, int minimum, int maximum, QWidget* parent = nullptr);
};
