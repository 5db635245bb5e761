#include "SplitMode.h"

QString toString(SplitMode mode)
{
    switch (mode) {
    case SplitMode::single:
        return QStringLiteral("single");
    case SplitMode::horizontal:
        return QStringLiteral("horizontal");
    case SplitMode::vertical:
        return QStringLiteral("vertical");
    }
    return {};
}

std::optional<SplitMode> splitModeFromString(QStringView rawValue)
{
    for (SplitMode mode : allSplitModes)
        if (toString(mode) == rawValue)
            return mode;
    return std::nullopt;
}

SplitMode toggled(SplitMode mode)
{
    return mode == SplitMode::horizontal ? SplitMode::vertical : SplitMode::horizontal;
}
