#pragma once
// Byte counts as the file lists show them: decimal units with one decimal
// ("1.5 GB" for 1,500,000,000 bytes, "512 bytes", "1 byte"), in the system
// locale. Every place that shows a byte count of a file uses it. Any thread.

#include <QString>
#include <QtGlobal>

namespace ByteCount {

QString fileStyle(qint64 bytes);

} // namespace ByteCount
