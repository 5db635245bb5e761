/*
 * Checks how an error becomes a kind of failure: the errno inside a TransferError or PlatformError
 * decides, unless the flag for a vanished volume is set, which outranks it. The text form of each
 * kind and the choice of kinds that stall a run are pinned as well.
 */
#include "core/transfer/FailureKind.h"
#include "core/transfer/TransferError.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

TEST(FailureKind, ClassifiesPosixErrorNumbers)
{
    struct Case {
        int code;
        FailureKind kind;
    };
    const Case cases[] = {
        {EPERM, FailureKind::permission},   {EACCES, FailureKind::permission},
        {EROFS, FailureKind::permission},   {ENOSPC, FailureKind::noSpace},
        {EDQUOT, FailureKind::noSpace},     {ENAMETOOLONG, FailureKind::nameTooLong},
        {ENOENT, FailureKind::other},       {EIO, FailureKind::other},
        {EXDEV, FailureKind::other},
    };
    for (const Case& c : cases) {
        // Both error types carry the same number here and must lead to the same kind.
        EXPECT_EQ(failureKind(TransferError::copyFailed(u"a.txt"_s, c.code), false), c.kind) << c.code;
        EXPECT_EQ(failureKind(PlatformError::posix(c.code, u"/x"_s), false), c.kind) << c.code;
    }
}

TEST(FailureKind, ErrorsWithoutAnErrorNumberAreOther)
{
    // The result is nullopt rather than 0, so a caller can tell "no errno" from a number.
    EXPECT_EQ(posixCode(TransferError::verificationFailed(u"a"_s)), std::nullopt);
    EXPECT_EQ(failureKind(TransferError::sourceNotRemoved(u"a"_s), false), FailureKind::other);
    // A process's exit status or a format error never reads as an errno.
    EXPECT_EQ(failureKind(PlatformError::process(ENOSPC, u"tar"_s), false), FailureKind::other);
    EXPECT_EQ(failureKind(PlatformError::format(u"bad"_s), false), FailureKind::other);
    EXPECT_EQ(posixCode(PlatformError::posix(ENOSPC, u"/x"_s)), ENOSPC);
}

TEST(FailureKind, AGoneVolumeWinsOverTheError)
{
    EXPECT_EQ(failureKind(TransferError::copyFailed(u"a"_s, EACCES), true), FailureKind::volumeGone);
    EXPECT_EQ(failureKind(TransferError::verificationFailed(u"a"_s), true), FailureKind::volumeGone);
    // Once the volume is gone, no error is needed at all.
    EXPECT_EQ(failureKind(std::nullopt, true), FailureKind::volumeGone);
}

TEST(FailureKind, RawValuesAndStalls)
{
    QStringList raw;
    for (FailureKind kind : allFailureKinds) {
        raw.append(toString(kind));
        EXPECT_EQ(failureKindFromString(toString(kind)), kind);
        EXPECT_EQ(isStall(kind), kind == FailureKind::volumeGone || kind == FailureKind::noSpace);
    }
    // Pins the order of allFailureKinds as well as the texts, so a new kind has to be added here
    // too.
    EXPECT_EQ(raw, (QStringList{u"volumeGone"_s, u"noSpace"_s, u"permission"_s, u"nameTooLong"_s, u"other"_s,
                                u"nameRefused"_s}));
    // Matching is exact down to letter case: "nospace" is not "noSpace".
    EXPECT_EQ(failureKindFromString(u"nospace"_s), std::nullopt);
    EXPECT_EQ(failureKindFromString(u"disk"_s), std::nullopt);
}
