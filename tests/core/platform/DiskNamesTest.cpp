// What of a name some disks do not take, and that a disk taking every name
// refuses none (the FAT disk that refuses them is the sync tests').
#include "core/platform/DiskNames.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(DiskNames, TheRefusedPartOfANameAndWhetherADiskTakingEveryNameRefusesIt)
{
    struct Case {
        QByteArray name;
        QByteArray refusedPart;
    };
    const Case cases[] = {
        {"plain.txt", ""},
        {"a:b.txt", ":"},
        {"what? \"now\" <x>|y*z\\w", "?\"\"<>|*\\"},
        {"ends in a dot.", "."},
        {"ends in a blank ", " "},
        {"tab\there.", "\t."},
        {"line\nbreak", "\n"},
        {"Füße.txt", ""},
    };
    const QByteArray folder = TestFiles::scratch("disk-names");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DiskNames::refusedPart(c.name), c.refusedPart);
        EXPECT_EQ(DiskNames::hasCharactersSomeDisksRefuse(c.name), !c.refusedPart.isEmpty());
        EXPECT_FALSE(DiskNames::refuses(folder, c.name));
    }
    EXPECT_TRUE(DiskNames::takesPlainName(folder));
    EXPECT_TRUE(QDir(QFile::decodeName(folder)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        << "every probe is removed";
    EXPECT_FALSE(DiskNames::takesPlainName(folder + "/missing"));
}

} // namespace
