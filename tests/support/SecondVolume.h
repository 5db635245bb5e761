#pragma once
// A second file system for moves between volumes: a private tmpfs where the
// test may mount one (root), else a folder in /dev/shm when that is another
// device than `sameDeviceAs` (any user). A test rerun as a throwaway user,
// who may mount nothing, is given a tmpfs its root parent mounted for it
// (handTo, a ThrowawayUser preparation). Where none is there, `unavailable`
// says why, so the test can skip.

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/ThrowawayUser.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

struct SecondVolume {
    std::unique_ptr<ScratchMount> mount;
    QByteArray folder;
    QString unavailable; // why there is none
    bool handed = false; // the parent's, which goes with it

    // The variable that hands a child the folder of its parent's mount.
    static constexpr const char* handedVariable = "VOREL_SECOND_VOLUME";

    SecondVolume(const QByteArray& scratch, const QByteArray& sameDeviceAs)
    {
        const auto here = FileStat::of(sameDeviceAs);
        if (const QByteArray given = qgetenv(handedVariable); !given.isEmpty()) {
            const auto there = FileStat::of(given);
            if (here && there && here->dev != there->dev) {
                folder = given;
                handed = true;
                return;
            }
        }
        const QByteArray point = scratch + "/second-volume";
        ::mkdir(point.constData(), 0755);
        mount = std::make_unique<ScratchMount>(point, "16m");
        if (mount->mounted()) {
            folder = point;
            return;
        }
        char pattern[] = "/dev/shm/vorel-second-XXXXXX";
        if (::mkdtemp(pattern)) {
            const auto there = FileStat::of(pattern);
            if (here && there && here->dev != there->dev) {
                folder = pattern;
                return;
            }
            ::rmdir(pattern);
        }
        unavailable = mount->reason() + QStringLiteral("; /dev/shm is not another device");
    }
    ~SecondVolume()
    {
        if (!handed && !mounted() && !folder.isEmpty())
            (void)FileOps::removeRecursive(folder);
    }
    bool mounted() const { return mount && mount->mounted(); }

    // Mounts a tmpfs in the user's home, gives it to the user and hands it
    // to the child; unmounted when what it gives back goes. Nothing is
    // handed where it cannot be mounted: the child then finds its own or
    // says why not.
    static std::shared_ptr<void> handTo(const ThrowawayUser& user, QHash<QString, QString>& environment)
    {
        const QByteArray point = QFile::encodeName(user.home()) + "/second-volume";
        ::mkdir(point.constData(), 0755);
        auto made = std::make_shared<ScratchMount>(point, "16m");
        if (!made->mounted() || !user.chownTree(QFile::decodeName(point)))
            return nullptr;
        environment.insert(QString::fromLatin1(handedVariable), QFile::decodeName(point));
        return made;
    }
};
