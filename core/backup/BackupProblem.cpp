/*
 * Builds the sentence the user sees for a problem. The kind selects the text, and the payload
 * fields belonging to that kind fill its "%@" places in order; kinds without a payload pass an
 * empty list. BackupResult::Outcome::ofProblem calls this once and keeps the text beside the
 * problem.
 */
#include "BackupProblem.h"

#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QString BackupProblem::message() const
{
    // Has no default label, so a compiler can warn when a new kind lacks its text.
    switch (kind) {
    case Kind::sourceMissing:
        return localizedFormat(u"\u201C%@\u201D is not there. Is its disk connected?"_s, {path});
    case Kind::sourceEmpty:
        return localizedFormat(u"\u201C%@\u201D is empty, so nothing was backed up. If its disk is not connected, "
                               u"connect it and run again."_s,
                               {path});
    case Kind::nested:
        return localizedFormat(u"The backup cannot go inside \u201C%@\u201D, or that folder inside the backup."_s,
                               {path});
    case Kind::notEnoughSpace:
        // The order of the values matters: the needed bytes fill the first place, the free bytes
        // the second.
        return localizedFormat(u"Not enough space on the backup disk: %@ needed, %@ free."_s,
                               {ByteCount::fileStyle(needed), ByteCount::fileStyle(available)});
    case Kind::noSources:
        return localizedFormat(u"Add at least one folder to back up."_s, {});
    case Kind::noDestination:
        return localizedFormat(u"Choose a backup disk."_s, {});
    case Kind::destinationMissing:
        return localizedFormat(u"The backup disk is not there. Is it connected?"_s, {});
    case Kind::destinationReadOnly:
        return localizedFormat(u"The backup disk cannot be written to."_s, {});
    case Kind::destinationCannotLink:
        // The type is empty when the problem was made with of() instead of cannotLink(). The
        // longer text would then read "(its file system is )".
        if (fileSystem.isEmpty())
            return localizedFormat(u"This backup disk cannot hold links, which snapshots need. Format it with a Linux "
                                   u"file system such as ext4 to back up to it."_s,
                                   {});
        return localizedFormat(u"This backup disk cannot hold links (its file system is %@), which snapshots need. "
                               u"Format it with a Linux file system such as ext4 to back up to it."_s,
                               {fileSystem});
    case Kind::sharedFolder:
        return localizedFormat(u"Another backup keeps its snapshots in \u201C%@\u201D. Give this backup another name."_s,
                               {path});
    }
    // Reached only by a kind that matches no case.
    return {};
}
