#pragma once
// What a check of a finished snapshot against its own file list found. Plain value.

#include <QStringList>

#include <cstdint>

struct VerifyReport {
    int64_t checked = 0;  // entries in the file list
    QStringList damaged{};  // listed files that exist but cannot be read or whose SHA-256 differs
    QStringList missing{};  // listed files that are gone; listed links unreadable or holding another target
    QStringList unlisted{}; // regular files the list does not name (manifest and list apart)

    // Nothing damaged and nothing missing; unlisted files do not count against it.
    bool isIntact() const { return damaged.isEmpty() && missing.isEmpty(); }

    bool operator==(const VerifyReport&) const = default;
};
