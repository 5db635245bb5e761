#include "TransferWindowPresenter.h"

#include "OperationCenter.h"

TransferWindowPresenter::TransferWindowPresenter(OperationCenter& center, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(center);
}
