/*
 * Compares two index states; a leftover message matters only for failed ones.
 */
#include "IndexHealth.h"

bool IndexHealth::State::operator==(const State& other) const
{
    if (kind != other.kind)
        return false;
    return kind != Kind::failed || message == other.message;
}
