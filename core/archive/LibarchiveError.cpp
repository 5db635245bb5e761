#include "LibarchiveError.h"

#include "core/platform/PlatformError.h"

#include <archive.h>

#include <cerrno>

QString libarchiveErrorText(archive* a)
{
    if (!a)
        return {};
    // libarchive marks its own complaints with EILSEQ (a format error),
    // EINVAL (a misuse) or -1; any other code is the errno of a system call.
    const int code = archive_errno(a);
    if (code > 0 && code != EILSEQ && code != EINVAL)
        return errnoSentence(code);
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text).trimmed() : QString();
}
