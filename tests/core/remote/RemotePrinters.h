/*
 * Prints a remote entry as one braced line, its kind as a plain number, so a failed GoogleTest
 * comparison shows the record's field values.
 */
#pragma once
// Readable GoogleTest output for the remote records.

#include "tests/support/QtPrinters.h"
#include "core/remote/RemoteEntry.h"

#include <ostream>

inline void PrintTo(const RemoteEntry& e, std::ostream* os)
{
    *os << "{\"" << e.name.toStdString() << "\", kind " << static_cast<int>(e.kind) << ", " << e.size << ", \""
        << e.modified.toStdString() << "\", " << e.permissions.toStdString() << ", " << e.owner.toStdString() << ", "
        << e.group.toStdString() << "}";
}
