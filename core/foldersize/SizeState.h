#pragma once
// What is known of a size that is being measured: nothing (idle), a partial
// total while measuring, or the final total. A plain value.

#include "FolderSize.h"

struct SizeState {
    enum class Kind { measuring, done, idle };

    Kind kind = Kind::idle;
    FolderSize size; // all zero when idle

    static SizeState measuring(const FolderSize& partial) { return {Kind::measuring, partial}; }
    static SizeState done(const FolderSize& total) { return {Kind::done, total}; }
    static SizeState idle() { return {}; }

    bool isMeasuring() const { return kind == Kind::measuring; }
    bool isDone() const { return kind == Kind::done; }
    bool isIdle() const { return kind == Kind::idle; }

    bool operator==(const SizeState&) const = default;
};
