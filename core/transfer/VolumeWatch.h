#pragma once
// The volumes a transfer reads from or writes to, so that a failed item can
// be recognised as "the volume has gone away" rather than an ordinary error.
// Holds the volume roots (never "/", no repeats, first-seen order) and a
// mounted test; a plain value (the test is shared between copies).

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

struct VolumeWatch {
    using MountedTest = std::function<bool(const QUrl& volumeRoot)>;

    QList<QUrl> mountPoints;
    MountedTest isMounted;

    // Watches the volumes of the given items or folders; an item whose volume
    // cannot be found is not watched.
    explicit VolumeWatch(const QList<QUrl>& urls, MountedTest isMounted = &VolumeWatch::isMountPoint);

    // The first watched volume that is no longer mounted.
    std::optional<QUrl> goneVolume() const;

    // True while the path is a mount point in the mount table.
    static bool isMountPoint(const QUrl& volumeRoot);

    // The root of the volume that holds the item (its mount point), absent
    // when the item cannot be read.
    static std::optional<QUrl> volumeURL(const QUrl& url);
};
