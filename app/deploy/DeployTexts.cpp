/*
 * Prepares text for display: an empty path becomes a dash, and other text passes through
 * oneLineText before its long words are shortened.
 */
#include "DeployTexts.h"

#include "app/fileops/ItemNames.h"
#include "app/looks/OneLineText.h"
#include "app/window/TabTitle.h"

using namespace Qt::StringLiterals;

namespace DeployTexts {

QString folderLabel(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("—") : TabTitle::abbreviatedPath(path);
}

QString shownOnLines(const QString& text)
{
    return ItemNames::withLongWordsShortened(oneLineText(text));
}

} // namespace DeployTexts
