#include "FailureKind.h"

#include "TransferError.h"

#include <cerrno>

using namespace Qt::StringLiterals;

QString toString(FailureKind kind)
{
    switch (kind) {
    case FailureKind::volumeGone: return u"volumeGone"_s;
    case FailureKind::noSpace: return u"noSpace"_s;
    case FailureKind::permission: return u"permission"_s;
    case FailureKind::nameTooLong: return u"nameTooLong"_s;
    case FailureKind::other: return u"other"_s;
    }
    return {};
}

std::optional<FailureKind> failureKindFromString(const QString& raw)
{
    for (FailureKind kind : allFailureKinds)
        if (toString(kind) == raw)
            return kind;
    return std::nullopt;
}

bool isStall(FailureKind kind)
{
    return kind == FailureKind::volumeGone || kind == FailureKind::noSpace;
}

std::optional<int32_t> posixCode(const TransferError& error)
{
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
