#pragma once
// The Connect to Server form, embedded in another dialog that supplies the
// buttons and the recent servers: the heading, the address field (Return
// connects; a spinner beside it while connecting), the error line in red and
// the note on signing in.

#include <QWidget>

#include <functional>

class ConnectToServerModel;
class QLabel;
class QLineEdit;
class QProgressBar;

class ConnectToServerView : public QWidget {
    Q_OBJECT
public:
    ConnectToServerView(ConnectToServerModel& model, std::function<void()> onClose, bool dialogMode,
                        QWidget* parent = nullptr);

    QLineEdit* addressField() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QProgressBar* spinner() const { return spinner_; }

private:
    void update();

    ConnectToServerModel& model_;
    std::function<void()> onClose_;
    bool dialogMode_ = false;
    QLineEdit* field_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* error_ = nullptr;
};
