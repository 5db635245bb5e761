/*
 * Mounts a real folder over sshfs and follows it through NetworkVolumes::shared(), from its
 * appearance to its place among the gone shares. The test never asks for a refresh: it waits with
 * the event loop running until the record has noticed the change by itself. It skips when the
 * server, the tools, the FUSE device or the right to mount is missing. Once the mount exists, the
 * unmount has to run whatever the checks say, so the fatal assertion comes after it.
 */
#include "core/network/NetworkVolumes.h"

#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the exit code, or -1 when the program could not start, ran longer than 30 seconds or
// crashed. Both output channels are merged, so error messages land in the output; on the first two
// failures the output is left untouched.
int runTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// A real sshfs mount of the loopback sshd appears as a share with its
// source, holds the folders below it, and is remembered once unmounted.
TEST(NetworkVolumesIntegrationTest, AnSshfsShareComesAndGoes)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (QStandardPaths::findExecutable(u"sshfs"_s).isEmpty() || QStandardPaths::findExecutable(u"fusermount3"_s).isEmpty())
        GTEST_SKIP() << "sshfs or fusermount3 is missing (scripts/setup installs sshfs)";
    if (!QFile::exists(u"/dev/fuse"_s))
        GTEST_SKIP() << "no /dev/fuse here: FUSE mounts are not possible in this container";

    const auto server = [](const char* key) { return TestServers::value(u"sshd"_s, QString::fromLatin1(key)).value_or(QString()); };
    const QString mountPoint = TestHome::makeScratchFolder(u"sshfs-share"_s);
    const QString source = server("VOREL_SSHD_USER") + u"@127.0.0.1:"_s + server("VOREL_SSHD_DATA");
    NetworkVolumes& volumes = NetworkVolumes::shared();
    QString output;
    // BatchMode makes ssh fail instead of waiting for a password, and the identity options keep it
    // to the test key. The host key must already be in the test's own known hosts file, so the
    // user's ssh files play no part in that check.
    const int status = runTool(u"sshfs"_s,
                               {u"-p"_s, server("VOREL_SSHD_PORT"), u"-o"_s,
                                u"IdentityFile="_s + server("VOREL_SSHD_KEY") + u",IdentitiesOnly=yes,IdentityAgent=none"
                                    u",UserKnownHostsFile="_s + server("VOREL_SSHD_KNOWN_HOSTS")
                                    + u",GlobalKnownHostsFile=/dev/null,StrictHostKeyChecking=yes,BatchMode=yes"_s,
                                u"--"_s, source, mountPoint},
                               &output);
    if (status != 0)
        GTEST_SKIP() << "sshfs could not mount here (no FUSE permission?): " << output.toStdString();

    // A share is found by its id, which is its mount point. It is copied out, because the list
    // changes once the share is unmounted.
    const auto listed = [&] {
        for (const NetworkVolumes::Share& share : volumes.shares())
            if (share.id() == mountPoint)
                return std::optional(share);
        return std::optional<NetworkVolumes::Share>();
    };
    const bool appeared = QTest::qWaitFor([&] { return listed().has_value(); }, vorelWaitMilliseconds(10000));
    std::optional<NetworkVolumes::Share> share = listed();
    // A plain condition instead of an assertion: returning here would leave the mount behind.
    if (appeared) {
        EXPECT_EQ(share->source, source);
        EXPECT_EQ(share->fileSystem, u"fuse.sshfs"_s);
        EXPECT_EQ(share->host, u"127.0.0.1"_s);
        EXPECT_EQ(share->account, server("VOREL_SSHD_USER"));
        EXPECT_TRUE(volumes.isOnShare(QUrl::fromLocalFile(mountPoint + u"/below/file"_s)));
        EXPECT_TRUE(volumes.isMountPoint(QUrl::fromLocalFile(mountPoint)));
    }
    // A desktop service may look into a new mount for a moment (busy): try again until it lets go.
    QString unmountOutput;
    const bool unmounted =
        QTest::qWaitFor([&] { return runTool(u"fusermount3"_s, {u"-u"_s, mountPoint}, &unmountOutput) == 0; }, vorelWaitMilliseconds(15000));
    // The lazy unmount detaches a folder that is still busy, so nothing stays mounted after the
    // run. The test fails all the same, since the flag keeps the result of the ordinary attempt.
    if (!unmounted)
        runTool(u"fusermount3"_s, {u"-u"_s, u"-z"_s, mountPoint});
    EXPECT_TRUE(unmounted) << unmountOutput.toStdString();
    ASSERT_TRUE(appeared) << "the mount change was not noticed";

    EXPECT_TRUE(QTest::qWaitFor([&] { return volumes.goneShares().contains(mountPoint); }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(volumes.isOnShare(QUrl::fromLocalFile(mountPoint + u"/below"_s)));
    // The remembered entry must equal the copy taken while the share was mounted, not just carry
    // the same path.
    EXPECT_EQ(volumes.share(QUrl::fromLocalFile(mountPoint)), share);
}
