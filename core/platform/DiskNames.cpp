/*
 * Judges by trial whether a folder's disk rejects a name. refuses() screens the name through
 * refusedPart() first, so an ordinary name costs no disk access. Otherwise it creates and unlinks
 * a probe ending in the suspect characters, and on EINVAL or EPERM a plain one, since a folder
 * that takes nothing proves nothing about the name.
 */
#include "DiskNames.h"

#include "BytePath.h"
#include "UniqueFd.h"

#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool diskNamesRefusedCharacter(char c)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and pass
    // for control characters.
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"\\|?*", c) != nullptr;
}

QByteArray diskNamesProbeName()
{
    return ".vorel-probe-" + QUuid::createUuid().toByteArray(QUuid::Id128);
}

// Makes and removes an entry of that name; the errno of a refusal, else 0.
int diskNamesTry(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray probe = BytePath::join(folder, name);
    UniqueFd made(::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.isOpen())
        return errno;
    made.reset();
    ::unlink(probe.constData());
    return 0;
}

} // namespace

namespace DiskNames {

bool hasCharactersSomeDisksRefuse(const QByteArray& name)
{
    return !refusedPart(name).isEmpty();
}

bool takesPlainName(const QByteArray& folder)
{
    return diskNamesTry(folder, diskNamesProbeName()) == 0;
}

QByteArray refusedPart(const QByteArray& name)
{
    QByteArray part;
    for (const char c : name)
        if (diskNamesRefusedCharacter(c))
            part += c;
    if (name.endsWith('.') || name.endsWith(' '))
        part += name.back();
    return part;
}

bool refuses(const QByteArray& folder, const QByteArray& name)
{
    if (!hasCharactersSomeDisksRefuse(name))
        return false;
    // For "a:b." the refused part is ":.", so the probe ends in "-:." with the dot still last.
    const int refusal = diskNamesTry(folder, diskNamesProbeName() + '-' + refusedPart(name));
    return (refusal == EINVAL || refusal == EPERM) && takesPlainName(folder);
}

} // namespace DiskNames
