/*
 * Compares SHA-256 digests of files with the output of sha256sum, and digests built in parts with
 * those made in one call. File sizes are chosen around FileDigest::readSize, where reading in
 * parts could lose or repeat bytes. Anything that cannot be read to the end as a regular file must
 * give no digest instead of a partial one.
 */
#include "core/platform/Digest.h"
#include "core/platform/FileDigest.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/TestFiles.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// What sha256sum says of the file.
QByteArray sha256sumOf(const QByteArray& path)
{
    QProcess tool;
    // The "--" ends the options, so a path starting with a dash is still taken as a file. A failed
    // run returns a text that no digest can equal, so the comparison fails visibly.
    tool.start(u"sha256sum"_s, {u"--"_s, QFile::decodeName(path)});
    if (!tool.waitForFinished(60'000) || tool.exitCode() != 0)
        return "<sha256sum failed>";
    // The output starts with the 64 hex digits, followed by the name.
    return tool.readAllStandardOutput().left(64);
}

QByteArray digestTestBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1. Parts read twice or in the wrong order therefore change the digest.
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

} // namespace

TEST(FileDigest, WholeFilesAndLimitsMatchTheToolsUsersKnow)
{
    const QByteArray folder = TestFiles::scratch("digest");
    for (const int64_t size : {int64_t(0), int64_t(1), FileDigest::readSize, FileDigest::readSize + 1, 3 * FileDigest::readSize + 17}) {
        const QByteArray path = folder + "/file-" + QByteArray::number(qint64(size));
        TestFiles::writeFile(path, digestTestBytes(qint64(size)));
        EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(path)), sha256sumOf(path)) << size;
    }
    const QByteArray large = folder + "/file-" + QByteArray::number(3 * FileDigest::readSize + 17);
    // Each byte depends only on its position, so the first 65536 bytes of the large file equal a
    // freshly made array of that size.
    EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(large), 65'536), Digest::hex(Digest::sha256(digestTestBytes(65'536))));
    // A limit of 0 means no bytes at all, not the absence of a limit.
    EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(large), 0),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A limit beyond the end digests the whole file.
    EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(large), qint64(1) << 40), sha256sumOf(large));
}

// Nothing but a regular file is read, and none of these waits.
TEST(FileDigest, WhatIsNotARegularFileGivesNone)
{
    const QByteArray folder = TestFiles::scratch("digest-kinds");
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a careless
    // open would hang this test.
    ASSERT_EQ(::mkfifo(QByteArray(folder + "/fifo").constData(), 0644), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder + "/folder").constData(), 0755), 0);
    for (const QByteArray name : {"missing", "fifo", "folder"})
        EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(folder + '/' + name)), std::nullopt) << name.constData();
    EXPECT_EQ(FileDigest::sha256Hex(QUrl()), std::nullopt);
}

// Two files damaged at the same place must never compare equal: a read
// error gives no digest at all.
TEST(FileDigest, AReadErrorHalfwayGivesNone)
{
    const QByteArray path = TestFiles::scratch("digest-damaged") + "/file";
    TestFiles::writeFile(path, digestTestBytes(3 * FileDigest::readSize));
    FaultyCopyIO io;
    // The error falls in the middle of the second of three parts, when one part has already been
    // digested.
    io.readFailAfterBytes = FileDigest::readSize + FileDigest::readSize / 2;
    io.readFailCode = EIO;
    EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(path), std::nullopt, io), std::nullopt);
    EXPECT_EQ(io.failures, 1);
    // With the code at 0 the same object reads normally again, which shows that the fault alone
    // prevented the digest.
    io.readFailCode = 0;
    EXPECT_EQ(FileDigest::sha256Hex(TestFiles::url(path), std::nullopt, io), sha256sumOf(path));
}

TEST(Digest, Sha256InPartsEqualsOneShot)
{
    const QByteArray data = digestTestBytes(100'000);
    Digest::Sha256 parts;
    parts.update(QByteArrayView(data).first(1));
    // An empty part must leave the state as it is.
    parts.update(QByteArrayView());
    parts.update(QByteArrayView(data).sliced(1));
    EXPECT_EQ(parts.finish(), Digest::sha256(data));
    EXPECT_EQ(Digest::Sha256().finish(), Digest::sha256(QByteArrayView()));

    // Started over, the same object digests the next input alone, also as raw bytes.
    parts.reset();
    parts.update(data.constData(), 10);
    Digest::Sha256::Raw raw{};
    // The raw form is compared with the one-shot result directly, so both are plain bytes and not
    // hex. A second finish without a reset returns false.
    ASSERT_TRUE(parts.finish(raw));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())), Digest::sha256(data.first(10)));
    EXPECT_FALSE(parts.finish(raw)) << "finished once";
}
