#pragma once
// Tests that run a part of themselves as a throwaway user (runuser) need that
// user to reach the test binary and the test's files: a checkout below a
// folder only its owner may enter (a clone inside a 0700 temporary folder)
// makes the child fail at its start. Such tests check first and skip, naming
// the folder.

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace UserReach {

// Whether the user (with only its own group) may do `test FLAG PATH`.
inline bool userMay(uid_t uid, gid_t gid, const char* flag, const QString& path)
{
    QProcess test;
    test.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                                           QStringLiteral("--clear-groups"), QStringLiteral("test"),
                                           QString::fromLatin1(flag), path});
    return test.waitForFinished(10000) && test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
}

// The first folder above `path` that the user cannot pass through, or the
// path itself when the user may not use it as `flag` says ("-x" to run, "-r"
// to read, "-w" to write); nothing when all is reachable.
inline std::optional<QString> closedTo(uid_t uid, gid_t gid, const QString& path, const char* flag = "-x")
{
    if (userMay(uid, gid, flag, path))
        return std::nullopt;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString folder;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        folder += u'/' + part;
        if (folder != absolute && !userMay(uid, gid, "-x", folder))
            return folder;
    }
    return absolute;
}

} // namespace UserReach
