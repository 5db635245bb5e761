#pragma once
// Reads the progress lines sftp draws in a pseudo-terminal ("name  45%
// 1234KB  1.2MB/s  00:03 ETA"). The pattern is compiled once, on first use,
// and shared; any thread. Unreadable lines give nothing, and so does an
// amount whose byte count would not fit in 64 bits.

#include "SFTPProgressLine.h"

#include <QStringList>
#include <QStringView>

#include <optional>

namespace SFTPProgressParser {

// The pieces of terminal output between line-break characters (LF, VT, FF,
// CR, U+0085, U+2028, U+2029), empty ones dropped: each redraw sftp ends with
// a carriage return becomes a line of its own.
QStringList parseAll(QStringView output);

// One line; nothing for an echo ("sftp>..."), an empty name or a line
// without rate and time. Units are powers of 1024; the percentage is capped at 100.
std::optional<SFTPProgressLine> parse(QStringView line);

// Where a meter drawn at the start of `line` ends when more text follows it
// on the same line, as when sftp prints a message right after its last
// redraw ("a.bin 2% 71MB 27.4MB/s 01:49 ETAConnection closed"): the length
// of the meter's text; nothing when the line does not begin with a meter.
std::optional<qsizetype> meterEnd(QStringView line);

} // namespace SFTPProgressParser
