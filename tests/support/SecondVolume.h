#pragma once
// A second file system for moves between volumes: a private tmpfs where the
// test may mount one (root), else a folder in /dev/shm when that is another
// device than `sameDeviceAs` (any user). Where neither is there,
// `unavailable` says why, so the test can skip.

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "tests/support/ScratchMount.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

struct SecondVolume {
    std::unique_ptr<ScratchMount> mount;
    QByteArray folder;
    QString unavailable; // why there is none

    SecondVolume(const QByteArray& scratch, const QByteArray& sameDeviceAs)
    {
        const QByteArray point = scratch + "/second-volume";
        ::mkdir(point.constData(), 0755);
        mount = std::make_unique<ScratchMount>(point, "16m");
        if (mount->mounted()) {
            folder = point;
            return;
        }
        char pattern[] = "/dev/shm/vorel-second-XXXXXX";
        const auto here = FileStat::of(sameDeviceAs);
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
        if (!mount->mounted() && !folder.isEmpty())
            (void)FileOps::removeRecursive(folder);
    }
    bool mounted() const { return mount->mounted(); }
};
