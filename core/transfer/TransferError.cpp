/*
 * Builds the error values for single items and turns them into text. The factories store only a
 * case, a name and a code; wording is made on demand, so equality compares payloads and never
 * sentences.
 */
#include "TransferError.h"

#include "core/localization/TextFormat.h"

#include <cstring>

using namespace Qt::StringLiterals;

TransferError TransferError::copyFailed(const QString& name, int32_t code)
{
    return {Kind::copyFailed, name, code};
}

TransferError TransferError::verificationFailed(const QString& name)
{
    // Code stays 0 where there is no error number, so the defaulted == then depends on kind and
    // name alone.
    return {Kind::verificationFailed, name, 0};
}

TransferError TransferError::sourceNotRemoved(const QString& name)
{
    return {Kind::sourceNotRemoved, name, 0};
}

TransferError TransferError::replacedChanged(const QString& name)
{
    return {Kind::replacedChanged, name, 0};
}

TransferError TransferError::sourceChanged(const QString& name)
{
    return {Kind::sourceChanged, name, 0};
}

TransferError TransferError::folderIsLink(const QString& name)
{
    return {Kind::folderIsLink, name, 0};
}

QString TransferError::errorDescription() const
{
    switch (kind) {
    case Kind::copyFailed: {
        char buffer[256];
        // Read the returned pointer, since glibc may leave buffer unwritten. Code 28 for "a.txt"
        // gives "a.txt: No space left on device" in an English locale.
        const char* text = strerror_r(code, buffer, sizeof buffer); // GNU form: may not use the buffer
        return name + u": "_s + QString::fromLocal8Bit(text);
    }
    case Kind::verificationFailed:
        return localizedFormat(u"The copy of %@ did not match the original, so the original was kept."_s, {name});
    case Kind::sourceNotRemoved:
        return localizedFormat(u"%@ was copied, but the original could not be removed."_s, {name});
    case Kind::replacedChanged:
        // The text has no placeholder, so the stored name does not appear in it.
        return localizedFormat(u"Changed since the check."_s, {});
    case Kind::sourceChanged:
        return changedWhileReadText(name, ReadFor::copy);
    case Kind::folderIsLink:
        return localizedFormat(u"“%@” is a link now; nothing was written through it."_s, {name});
    }
    // Reached only when kind holds a value outside the enum.
    return {};
}

QString changedWhileReadText(const QString& name, ReadFor reading)
{
    switch (reading) {
    case ReadFor::copy:
        return localizedFormat(u"“%@” changed while it was copied."_s, {name});
    case ReadFor::compress:
        return localizedFormat(u"“%@” changed while it was compressed."_s, {name});
    }
    return {};
}
