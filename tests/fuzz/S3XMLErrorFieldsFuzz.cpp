// The body of an object store's answer, read for an error's code and message
// and as the result of a copy.
#include "core/remote/S3XML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto fields = S3XML::errorFields(body);
    if (fields && fields->first.isEmpty())
        __builtin_trap();
    (void)S3XML::isCopyResult(body);
    return 0;
}
