// The body of an object store's error answer, read for its code and message.
#include "core/remote/S3XML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto fields = S3XML::errorFields(body);
    if (fields && fields->first.isEmpty())
        __builtin_trap();
    return 0;
}
