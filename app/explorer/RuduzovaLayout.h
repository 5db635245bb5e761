#pragma once
// The three layouts of an explorer window: the explorer itself (sidebar,
// address bar, one or two panes), the two-panel commander and the full-window
// DOS text mode. Stored by its raw value under "ruduzova.layout".

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class RuduzovaLayout { ruduzova, commander, dos };

inline constexpr std::array allRuduzovaLayouts{RuduzovaLayout::ruduzova, RuduzovaLayout::commander,
                                               RuduzovaLayout::dos};

// Raw values "ruduzova", "commander", "dos"; exact, case-sensitive.
QString toString(RuduzovaLayout layout);
std::optional<RuduzovaLayout> ruduzovaLayoutFromString(QStringView rawValue);
