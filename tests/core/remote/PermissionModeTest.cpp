/*
 * Checks the conversions between a mode number and its two texts, the symbolic one of a listing
 * and the octal one a user types. Table tests feed each reader texts it must take and texts it
 * must refuse, where refusal is an empty optional and not 0, since 0 is a mode of its own. The
 * writing test also reads its symbolic result back, which ties both directions together.
 */
#include "core/remote/PermissionMode.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PermissionMode, ConstantsAreTheUnixBits)
{
    using namespace PermissionMode;
    EXPECT_EQ(ownerRead | ownerWrite | ownerExecute | groupRead | groupWrite | groupExecute | othersRead | othersWrite
                  | othersExecute,
              0777);
    EXPECT_EQ(setUID | setGID | sticky, 07000);
    // Compared element by element, so the order counts too: set-UID, set-GID, sticky, as their
    // letters stand in the three triplets.
    EXPECT_EQ(specialBits, (std::array<int, 3>{04000, 02000, 01000}));
}

TEST(PermissionMode, ReadsModeTexts)
{
    struct Case {
        QString text;
        std::optional<int> mode;
    };
    // A capital S or T sets the special bit without execute: "-rwSr-Sr-T" is 07000 plus rw-, r--,
    // r--, so 07644.
    const Case cases[] = {
        {u"-rwxr-xr-x"_s, 0755},  {u"rwxr-xr-x"_s, 0755},   {u"drwxr-x---"_s, 0750}, {u"-rw-r--r--@"_s, 0644},
        {u"-rw-r--r--+"_s, 0644}, {u"-rwsr-sr-t"_s, 07755}, {u"-rwSr-Sr-T"_s, 07644}, {u"---------"_s, 0},
        {u"rwxrwxrwxZ"_s, 0777},  {u"lrwxrwxrwx"_s, 0777},  {u"srwxrwxrwx"_s, 0777},
        {u"-rwxr-xr-s"_s, std::nullopt}, // "s" belongs to owner and group only
        {u"-rwtr-xr-x"_s, std::nullopt}, // "t" belongs to others only
        {u"-rwxr-xr-"_s, std::nullopt},  // nine characters: the first is not dropped
        {u"rwxr-xr-"_s, std::nullopt},   {u""_s, std::nullopt},
        {u"-wrxr-xr-x"_s, std::nullopt}, {u"drwxr-xr-X"_s, std::nullopt},
        {u"xrwxr-xr-x"_s, std::nullopt}, {u"-rw-r--r-\u00e9"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PermissionMode::modeFromSymbolic(c.text), c.mode) << c.text.toStdString();
}

TEST(PermissionMode, WritesSymbolicAndOctalTexts)
{
    struct Case {
        int mode;
        QString symbolic;
        QString octal;
    };
    const Case cases[] = {
        {04755, u"rwsr-xr-x"_s, u"4755"_s}, {04644, u"rwSr--r--"_s, u"4644"_s}, {01777, u"rwxrwxrwt"_s, u"1777"_s},
        {01666, u"rw-rw-rwT"_s, u"1666"_s}, {02750, u"rwxr-s---"_s, u"2750"_s}, {0, u"---------"_s, u"000"_s},
        {07, u"------rwx"_s, u"007"_s},     {0644, u"rw-r--r--"_s, u"644"_s},   {0100644, u"rw-r--r--"_s, u"644"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PermissionMode::symbolic(c.mode), c.symbolic) << c.mode;
        EXPECT_EQ(PermissionMode::octal(c.mode), c.octal) << c.mode;
        // Reading back gives the low twelve bits alone: 0100644 is written as "rw-r--r--" and
        // comes back as 0644.
        EXPECT_EQ(PermissionMode::modeFromSymbolic(c.symbolic), c.mode & 07777) << c.mode;
    }
}

TEST(PermissionMode, ReadsTypedOctal)
{
    struct Case {
        QString text;
        std::optional<int> mode;
    };
    // Blanks and tabs around the digits are dropped but a line break is not, and three or four
    // ASCII digits are needed.
    const Case cases[] = {
        {u" 0644 "_s, 0644},         {u"644"_s, 0644},          {u"\t7777\t"_s, 07777},    {u"000"_s, 0},
        {u"64"_s, std::nullopt},     {u"06440"_s, std::nullopt}, {u"648"_s, std::nullopt}, {u"6 4 4"_s, std::nullopt},
        {u"644\n"_s, std::nullopt},  {u""_s, std::nullopt},      {u"-644"_s, std::nullopt}, {u"\u0666\u0664\u0664"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PermissionMode::modeFromOctal(c.text), c.mode) << c.text.toStdString();
}
