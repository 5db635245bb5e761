#pragma once
// The settings group "Default file manager": a switch that makes this
// application the desktop's file manager (SystemFileViewer), a warning while
// the desktop's default names an application that is not installed, and a
// note on what the choice covers. The switch reads the stored default each
// time the group refreshes; the group keeps the default it last read in
// current(). Main thread only.

#include <QGroupBox>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;

class SystemFileViewerSection : public QGroupBox {
    Q_OBJECT
public:
    // `changed` runs after the switch wrote the new choice.
    SystemFileViewerSection(std::optional<QString> current, std::function<void()> changed = {},
                            QWidget* parent = nullptr);

    const std::optional<QString>& current() const { return current_; }
    QCheckBox* toggle() const { return toggle_; }
    QLabel* warning() const { return warning_; }

    // Reads the switch and the warning from the stored default again.
    void refresh();

private:
    void switched(bool on);

    std::optional<QString> current_;
    std::function<void()> changed_;
    QCheckBox* toggle_ = nullptr;
    QLabel* warning_ = nullptr;
};
