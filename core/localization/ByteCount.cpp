#include "ByteCount.h"

#include <QLocale>

namespace ByteCount {

QString fileStyle(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace ByteCount
