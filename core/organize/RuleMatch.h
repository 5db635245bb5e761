#pragma once
// What one rule takes from its folder in a plan: the files it acts on, and
// the files that meet its conditions but that a rule above it on the same
// folder takes instead. Both in listing order.

#include "OrganizeRule.h"

#include "core/filemodel/FileItem.h"

#include <QList>

struct RuleMatch {
    OrganizeRule rule{};
    QList<FileItem> items{};
    QList<FileItem> claimedByEarlier{};

    bool operator==(const RuleMatch&) const = default;
};
