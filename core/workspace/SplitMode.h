#pragma once
// How a window shows its two panes: one pane, side by side, or one above the
// other. Stored by its raw value in the settings ("ruduzova.splitMode") and in
// workspace files.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class SplitMode { single, horizontal, vertical };

inline constexpr std::array allSplitModes{SplitMode::single, SplitMode::horizontal, SplitMode::vertical};

// Raw values "single", "horizontal", "vertical"; exact, case-sensitive.
QString toString(SplitMode mode);
std::optional<SplitMode> splitModeFromString(QStringView rawValue);

// The orientation switch: horizontal gives vertical; single and vertical give horizontal.
SplitMode toggled(SplitMode mode);
