/*
 * Compares two search errors, reading the message for engineFailure only.
 */
#include "SearchError.h"

bool SearchError::operator==(const SearchError& other) const
{
    if (kind != other.kind)
        return false;
    return kind != Kind::engineFailure || message == other.message;
}
