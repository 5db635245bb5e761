#include "FileViewMode.h"

QString toString(FileViewMode mode)
{
    switch (mode) {
    case FileViewMode::details:
        return QStringLiteral("details");
    case FileViewMode::icons:
        return QStringLiteral("icons");
    case FileViewMode::columns:
        return QStringLiteral("columns");
    }
    return {};
}

std::optional<FileViewMode> fileViewModeFromString(QStringView rawValue)
{
    for (FileViewMode mode : allFileViewModes)
        if (toString(mode) == rawValue)
            return mode;
    return std::nullopt;
}
