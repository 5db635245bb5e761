#include "ByteCount.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace ByteCount {

QString fileStyle(qint64 bytes)
{
    QString text = QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // The locale has one word for every count of bytes: one byte is "1 byte".
    if ((bytes == 1 || bytes == -1) && text.endsWith(u" bytes"_s))
        text.chop(1);
    return text;
}

} // namespace ByteCount
