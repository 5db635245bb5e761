/*
 * Keeps one current request identity; begin replaces it, which makes earlier answers outdated.
 */
#include "RequestGate.h"

QUuid RequestGate::begin()
{
    current = QUuid::createUuid();
    return *current;
}

bool RequestGate::isCurrent(const QUuid& requestID) const
{
    return current && *current == requestID;
}

void RequestGate::reset()
{
    current.reset();
}
