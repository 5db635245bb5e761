/*
 * Sorts an error into the category that tells a stall from a failed item. The overloads for the
 * two error types first reduce the error to an optional POSIX number through posixCode, then share
 * one switch. The names of the categories come from a single table used in both directions.
 */
#include "FailureKind.h"

#include "core/platform/NameTable.h"

#include "TransferError.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

constexpr auto failureKindNames = nameTable<FailureKind>({{FailureKind::volumeGone, u"volumeGone"},
    {FailureKind::noSpace, u"noSpace"}, {FailureKind::permission, u"permission"},
    {FailureKind::nameTooLong, u"nameTooLong"}, {FailureKind::other, u"other"},
    {FailureKind::nameRefused, u"nameRefused"}});

} // namespace

QString toString(FailureKind kind)
{
    return failureKindNames.name(kind);
}

std::optional<FailureKind> failureKindFromString(const QString& raw)
{
    return failureKindNames.value(raw);
}

bool isStall(FailureKind kind)
{
    return kind == FailureKind::volumeGone || kind == FailureKind::noSpace;
}

std::optional<int32_t> posixCode(const TransferError& error)
{
    // The code of any other kind is not taken for an errno, so such an error ends as other unless
    // the volume is gone.
    if (error.kind == TransferError::Kind::copyFailed)
        return error.code;
    return std::nullopt;
}

std::optional<int32_t> posixCode(const PlatformError& error)
{
    if (error.domain == ErrorDomain::Posix)
        return error.code;
    return std::nullopt;
}

FailureKind failureKind(std::optional<int32_t> posixCode, bool volumeGone)
{
    // Tested before the number: EACCES with volumeGone set gives volumeGone, which is a stall, and
    // not permission.
    if (volumeGone)
        return FailureKind::volumeGone;
    if (!posixCode)
        return FailureKind::other;
    switch (*posixCode) {
    case EPERM:
    case EACCES:
    case EROFS:
        return FailureKind::permission;
    case ENOSPC:
    case EDQUOT:
        return FailureKind::noSpace;
    case ENAMETOOLONG:
        return FailureKind::nameTooLong;
    default:
        return FailureKind::other;
    }
}

FailureKind failureKind(const TransferError& error, bool volumeGone)
{
    return failureKind(posixCode(error), volumeGone);
}

FailureKind failureKind(const PlatformError& error, bool volumeGone)
{
    return failureKind(posixCode(error), volumeGone);
}
