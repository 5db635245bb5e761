#include "ConflictResolution.h"

using namespace Qt::StringLiterals;

QString toString(ConflictResolution resolution)
{
    switch (resolution) {
    case ConflictResolution::skip: return u"skip"_s;
    case ConflictResolution::replace: return u"replace"_s;
    case ConflictResolution::keepBoth: return u"keepBoth"_s;
    case ConflictResolution::merge: return u"merge"_s;
    }
    return {};
}

std::optional<ConflictResolution> conflictResolutionFromString(const QString& raw)
{
    for (ConflictResolution resolution : allConflictResolutions)
        if (toString(resolution) == raw)
            return resolution;
    return std::nullopt;
}
