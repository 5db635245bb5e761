/*
 * Turns the text of mountinfo into entries and answers questions about them. Parsing goes line by
 * line and drops a line that does not fit; the lookups read the table anew through current() and
 * search it in order. Nothing is kept between calls.
 */
#include "MountTable.h"

#include "BytePath.h"
#include "FileOps.h"
#include "FileStat.h"

#include <sys/sysmacros.h>

namespace {

// Far more than any mount table (a line is some 100 bytes).
constexpr qint64 mountinfoLimit = 64 << 20;

// Decodes a backslash and three octal digits into one byte: "a\040b" becomes "a b", as octal 040
// is 32. The index moves on by 3 and the loop adds the fourth. Anything else, such as "\400" (256,
// too large for a byte), stays as written.
QByteArray unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// A varying number of optional fields stands before the lone "-", so type and source are counted
// from there. In "41 29 0:52 / /mnt rw shared:7 - nfs srv:/x rw" the separator is field 7, the
// type field 8 and the source field 9. A missing separator gives -1 and fails the same check as
// one that comes too early.
std::optional<MountEntry> parseLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf(QByteArray("-"));
    if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    MountEntry entry;
    bool okId = false, okParent = false;
    entry.mountId = fields[0].toULongLong(&okId);
    entry.parentId = fields[1].toULongLong(&okParent);
    const QList<QByteArray> device = fields[2].split(':');
    if (!okId || !okParent || device.size() != 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    const unsigned major = device[0].toUInt(&okMajor);
    const unsigned minor = device[1].toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return std::nullopt;
    entry.device = makedev(major, minor);
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.fileSystemType = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    if (!entry.mountPoint.startsWith('/'))
        return std::nullopt;
    return entry;
}

} // namespace

namespace MountTable {

QList<MountEntry> parse(const QByteArray& mountinfo)
{
    QList<MountEntry> entries;
    // The empty piece after the last line break has too few fields and drops out here too.
    for (const QByteArray& line : mountinfo.split('\n'))
        if (std::optional<MountEntry> entry = parseLine(line))
            entries.append(*entry);
    return entries;
}

QList<MountEntry> current()
{
    const auto mountinfo = FileOps::readSmallFile("/proc/self/mountinfo", mountinfoLimit);
    return mountinfo ? parse(*mountinfo) : QList<MountEntry>();
}

bool isMountPoint(const QByteArray& path)
{
    for (const MountEntry& entry : current())
        if (entry.mountPoint == path)
            return true;
    return false;
}

std::optional<MountEntry> mountOf(const QByteArray& path)
{
    const std::expected<FileStat, int> stat = FileStat::of(path);
    if (!stat)
        return std::nullopt;
    const QList<MountEntry> entries = current();
    // An id of 0 counts as not reported. An id the table does not list also falls through to the
    // search by device.
    if (stat->mountId != 0) {
        for (const MountEntry& entry : entries)
            if (entry.mountId == stat->mountId)
                return entry;
    }
    std::optional<MountEntry> best;
    for (const MountEntry& entry : entries) {
        if (entry.device != stat->dev || !BytePath::isAtOrBelow(path, entry.mountPoint))
            continue;
        // The longest match wins: for "/home/x", "/home" beats "/" on the same device. With ">="
        // the later of two equal mount points is taken, the one listed last.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = entry;
    }
    return best;
}

} // namespace MountTable
