#pragma once
// Names some disks do not take. FAT and exFAT (and NTFS as Windows writes
// it) refuse a name holding one of <>:"\|?* or a control character, or
// ending in a dot or a blank; the Linux file systems take them all. Whether
// a folder's disk refuses such a name is found by trying a hidden probe of
// the same characters there, made and removed at once. Any thread.

#include <QByteArray>

namespace DiskNames {

// Whether a name holds what some disks do not take.
bool hasCharactersSomeDisksRefuse(const QByteArray& name);
// What of the name some disks do not take: those characters in their order,
// then its last character when that is a dot or a blank. Two names alike
// in this are refused alike; empty for a name every disk takes.
QByteArray refusedPart(const QByteArray& name);

// Whether the folder takes a new entry of a plain name.
bool takesPlainName(const QByteArray& folder);

// Whether the folder's disk refuses `name` on every try: the name holds
// what some disks do not take, a probe holding those characters is refused
// (EINVAL, EPERM) and a plain probe is not. False when it cannot tell.
bool refuses(const QByteArray& folder, const QByteArray& name);

} // namespace DiskNames
