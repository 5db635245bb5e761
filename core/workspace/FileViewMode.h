#pragma once
// How a pane lists its files: the details table, the icon grid or the column
// browser. Stored by its raw value in the settings ("ruduzova.viewMode") and
// in workspace files.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class FileViewMode { details, icons, columns };

inline constexpr std::array allFileViewModes{FileViewMode::details, FileViewMode::icons, FileViewMode::columns};

// Raw values "details", "icons", "columns"; exact, case-sensitive.
QString toString(FileViewMode mode);
std::optional<FileViewMode> fileViewModeFromString(QStringView rawValue);
