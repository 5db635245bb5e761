#include "fileops/ArchiveExtractor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ArchiveExtractorTest, ExtractsByTheNineSuffixesInAnyCase)
{
    for (const QString& name : {u"a.zip"_s, u"a.tar"_s, u"a.tar.gz"_s, u"a.tgz"_s, u"a.tar.bz2"_s, u"a.tbz"_s,
                                u"a.tbz2"_s, u"a.tar.xz"_s, u"a.txz"_s, u"BACKUP.TAR.GZ"_s, u"Photos.Zip"_s})
        EXPECT_TRUE(ArchiveExtractor::canExtract(QUrl::fromLocalFile(u"/x/"_s + name))) << name.toStdString();
    for (const QString& name : {u"a.gz"_s, u"a.rar"_s, u"a.7z"_s, u"zip"_s, u"a.zip.txt"_s, u"a.bz2"_s})
        EXPECT_FALSE(ArchiveExtractor::canExtract(QUrl::fromLocalFile(u"/x/"_s + name))) << name.toStdString();
}
