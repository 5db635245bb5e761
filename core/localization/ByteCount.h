#pragma once
// Byte counts as the file lists show them: decimal units with one decimal
// ("1.5 GB" for 1,500,000,000 bytes, "512 bytes"), in the system locale.
// Any thread.

#include <QString>
#include <QtGlobal>

namespace ByteCount {

QString fileStyle(qint64 bytes);

} // namespace ByteCount
