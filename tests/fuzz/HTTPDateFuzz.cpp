// Date texts from servers (Last-Modified, getlastmodified). A date that
// reads is a valid moment, and written again in the usual form it reads back
// as the same moment.
#include "core/remote/HTTPDate.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QDateTime> date = HTTPDate::parse(text);
    if (!date)
        return 0;
    if (!date->isValid() || date->timeSpec() != Qt::UTC)
        __builtin_trap();
    const int year = date->date().year();
    if (year < 1000 || year > 9999)
        return 0;
    const QString again = QLocale::c().toString(*date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (HTTPDate::parse(again) != date)
        __builtin_trap();
    return 0;
}
