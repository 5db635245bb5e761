#pragma once
// One step of a deploy as the confirmation shows it: its title and the
// command exactly as stored, monospaced and selectable, on a rounded box
// outlined 2 px in the step's warning colour, or 1 px in the separator
// colour without one. Main thread only.

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

class DeployStepBox final : public QWidget {
    Q_OBJECT
public:
    DeployStepBox(const QString& title, const QString& command, const std::optional<QColor>& warning,
                  QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* commandLabel() const { return command_; }
    // The outline: its colour and width.
    QColor borderColor() const;
    int borderWidth() const { return warning_ ? 2 : 1; }

private:
    class CommandFrame;

    QLabel* title_ = nullptr;
    QLabel* command_ = nullptr;
    std::optional<QColor> warning_;
};
