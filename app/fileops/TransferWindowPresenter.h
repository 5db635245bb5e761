#pragma once
// Shows the floating transfer panel while the operation center holds jobs
// and hides it when they have ended. One for the application, made at
// launch and never stopped. The panel itself comes with the transfer views;
// until then the presenter only follows the center.

#include <QObject>

class OperationCenter;

class TransferWindowPresenter : public QObject {
    Q_OBJECT
public:
    explicit TransferWindowPresenter(OperationCenter& center, QObject* parent = nullptr);
};
