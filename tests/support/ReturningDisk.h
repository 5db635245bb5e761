#pragma once
// A disk that goes away and comes back with what it held: a small tmpfs
// (ScratchMount) mounted on a store folder beside the disk's folder and
// bound onto it. leave() detaches the disk's folder lazily, as a disk pulled
// or unmounted by force: its path shows the bare folder beneath, while files
// still open on it take writes; comeBack() binds it there again. The store
// shows what the disk holds meanwhile. Mounting needs privileges; where it
// is refused, mounted() is false and reason() says why, so the test can skip.

#include "tests/support/ScratchMount.h"

#include <QByteArray>
#include <QString>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

class ReturningDisk {
public:
    // folder: where the disk shows; made here, as is the store beside it.
    ReturningDisk(const QByteArray& folder, const QByteArray& size)
        : folder_(made(folder)), store_(made(folder + ".store"), size)
    {
        if (!store_.mounted()) {
            reason_ = store_.reason();
            return;
        }
        if (!comeBack())
            reason_ = QStringLiteral("cannot bind the disk's store onto its folder: ")
                      + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ReturningDisk() { leave(); }
    ReturningDisk(const ReturningDisk&) = delete;
    ReturningDisk& operator=(const ReturningDisk&) = delete;

    bool mounted() const { return there_; }
    QString reason() const { return reason_; }
    const QByteArray& folder() const { return folder_; }
    // The disk's contents, there or away.
    const QByteArray& store() const { return store_.folder(); }

    bool leave()
    {
        if (!there_)
            return false;
        there_ = ::umount2(folder_.constData(), MNT_DETACH) != 0;
        return !there_;
    }

    bool comeBack()
    {
        if (there_ || !store_.mounted())
            return false;
        there_ = ::mount(store_.folder().constData(), folder_.constData(), nullptr, MS_BIND, nullptr) == 0;
        return there_;
    }

private:
    static QByteArray made(const QByteArray& folder)
    {
        ::mkdir(folder.constData(), 0755);
        return folder;
    }

    QByteArray folder_;
    ScratchMount store_;
    bool there_ = false;
    QString reason_;
};
