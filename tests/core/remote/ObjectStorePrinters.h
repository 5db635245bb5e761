/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so a failed comparison of
 * two records shows their fields instead of raw bytes.
 */
#pragma once
// Readable GoogleTest output for the object-store records.

#include "tests/support/QtPrinters.h"
#include "core/remote/ObjectStoreEntry.h"
#include "core/remote/ObjectStoreError.h"

#include <ostream>

// An absent code or message prints as "-", just like one that holds a single dash.
inline void PrintTo(const ObjectStoreError& e, std::ostream* os)
{
    *os << "ObjectStoreError{kind " << static_cast<int>(e.kind) << ", \"" << e.text.toStdString() << "\", status "
        << e.status << ", code " << e.code.value_or(QStringLiteral("-")).toStdString() << ", message "
        << e.message.value_or(QStringLiteral("-")).toStdString() << ", file "
        << e.file.localizedDescription().toStdString() << "}";
}

inline void PrintTo(const ObjectStoreEntry& e, std::ostream* os)
{
    *os << "{\"" << e.key.toStdString() << "\", \"" << e.name.toStdString() << "\", " << (e.isFolder ? "folder" : "object")
        << ", " << e.size << "}";
}
