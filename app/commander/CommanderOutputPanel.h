#pragma once
// What a line of the command line printed: a modal panel with the line as its
// title and heading, the output in 12-pixel monospace (read-only, selectable,
// lines unwrapped, scrolled both ways) and an OK button that closes it, as
// Return and Escape do. Main thread only.

#include <QDialog>
#include <QFont>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class CommanderOutputPanel final : public QDialog {
    Q_OBJECT
public:
    CommanderOutputPanel(const QString& line, const QString& output, QWidget* parent = nullptr);

    // Shows the panel over the window of `over` until it is dismissed.
    static void present(const QString& line, const QString& output, QWidget* over);

    // The monospaced face of command lines and their output.
    static QFont textFont();

    QLabel* lineLabel() const { return line_; }
    QPlainTextEdit* outputView() const { return output_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* line_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QPushButton* ok_ = nullptr;
};
