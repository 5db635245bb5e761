#pragma once
// The four looks of the transfer panel, taken from the explorer look the
// user chose: xp (segmented green bar), seven (gradient bar with curved
// corners), modern (flat, with a speed graph) and mac (every local job on a
// local transfer card). The panel's title and first size follow the same
// groups. Read each time a view is built; nothing follows later changes.

#include "app/looks/RuduzovaStyle.h"

#include <QSize>
#include <QString>

#include <array>

enum class TransferLook { xp, seven, modern, mac };

namespace TransferLooks {

// Indexed by the explorer look's case.
inline constexpr std::array<TransferLook, 9> table{
    TransferLook::xp,     // windows95
    TransferLook::xp,     // windowsXP
    TransferLook::seven,  // windows7
    TransferLook::modern, // windows10
    TransferLook::modern, // windows11
    TransferLook::mac,    // macOS9
    TransferLook::mac,    // macOSX
    TransferLook::mac,    // macOS
    TransferLook::mac,    // finder
};

inline TransferLook of(RuduzovaStyle style) { return table[size_t(style.value())]; }
// The look of the application-wide current explorer look.
TransferLook current();

} // namespace TransferLooks
