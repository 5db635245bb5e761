#pragma once
// What a pane can show instead of a folder: every file carrying one tag, or
// the recently used files. Two tag locations are the same only when their
// names are exactly equal (case-sensitive).

#include <QString>

struct VirtualLocation {
    enum class Kind { tag, recents };

    Kind kind = Kind::recents;
    QString tagName; // tag only

    static VirtualLocation tag(const QString& name) { return {Kind::tag, name}; }
    static VirtualLocation recents() { return {Kind::recents, {}}; }

    bool isTag() const { return kind == Kind::tag; }
    bool operator==(const VirtualLocation&) const = default;
};
