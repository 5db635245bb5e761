#pragma once
// Unix permission bits held as a plain integer (only the low twelve bits
// mean anything): the bit constants, the mode text "ls -l" prints, the
// nine-character form the permission editor shows and the octal text a user
// types. Pure functions; any thread.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace PermissionMode {

inline constexpr int ownerRead = 0400;
inline constexpr int ownerWrite = 0200;
inline constexpr int ownerExecute = 0100;
inline constexpr int groupRead = 040;
inline constexpr int groupWrite = 020;
inline constexpr int groupExecute = 010;
inline constexpr int othersRead = 04;
inline constexpr int othersWrite = 02;
inline constexpr int othersExecute = 01;
inline constexpr int setUID = 04000;
inline constexpr int setGID = 02000;
inline constexpr int sticky = 01000;

// The special bit that shares the execute character of the owner, group and
// others triplet, in that order.
inline constexpr std::array<int, 3> specialBits{setUID, setGID, sticky};

// Reads a mode text as "ls -l" prints it, with or without the type letter
// ("-dlcbps", dropped only from a text of ten characters or more); anything
// after the ninth mode character ("@", "+") is ignored. Nothing when a
// character does not belong in its place.
std::optional<int> modeFromSymbolic(QStringView symbolic);

// Nine characters such as "rwxr-xr-x"; s/S and t/T for the special bits.
QString symbolic(int mode);

// The low twelve bits in octal, at least three digits ("007", "644", "4755").
QString octal(int mode);

// Reads a typed octal mode: blanks and tabs trimmed from both ends, then
// exactly three or four digits 0-7. Nothing otherwise.
std::optional<int> modeFromOctal(QStringView octal);

} // namespace PermissionMode
